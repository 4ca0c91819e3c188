/*
 * Puts the directory in SENSOR_ROOT, if set, before device paths, giving a string, a filled
 * caller's buffer, or the root alone quoted for a shell.
 */
#include <stdlib.h>
#include <string.h>

#include <sensordll/DevicePath.h>

namespace {

// Read at every call, so a test or the simulator may move the root at run time.
const char* deviceRoot() {
    const char* root = getenv("SENSOR_ROOT");
    return root != nullptr ? root : "";
}

}  // namespace

std::string devicePath(const char* absolutePath) {
    std::string path = deviceRoot();
    if (absolutePath != nullptr) path += absolutePath;
    return path;
}

bool devicePathInto(char* buffer, size_t size, const char* absolutePath) {
    if (buffer == nullptr || size == 0) return false;
    const char* root = deviceRoot();
    const char* tail = absolutePath != nullptr ? absolutePath : "";
    const size_t rootLen = strlen(root);
    const size_t tailLen = strlen(tail);
    // Equality fails too, since the terminator needs a byte: "/tmp" plus "/a" takes 7, so size 6
    // yields an empty string and false.
    if (rootLen + tailLen >= size) {
        buffer[0] = '\0';
        return false;
    }
    memcpy(buffer, root, rootLen);
    memcpy(buffer + rootLen, tail, tailLen + 1);
    return true;
}

std::string deviceRootShellQuoted() {
    const char* root = deviceRoot();
    if (*root == '\0') return std::string();
    std::string quoted = "'";
    for (const char* c = root; *c != '\0'; ++c) {
        // Nothing can be escaped inside single quotes, so the string is closed, given an escaped
        // quote and reopened: a'b becomes 'a'\''b'.
        if (*c == '\'')
            quoted += "'\\''";
        else
            quoted += *c;
    }
    quoted += '\'';
    return quoted;
}
