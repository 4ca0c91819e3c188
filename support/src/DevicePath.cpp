#include "DevicePath.h"

#include <stdlib.h>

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

std::string deviceRootShellQuoted() {
    const char* root = deviceRoot();
    if (*root == '\0') return std::string();
    std::string quoted = "'";
    for (const char* c = root; *c != '\0'; ++c) {
        if (*c == '\'')
            quoted += "'\\''";
        else
            quoted += *c;
    }
    quoted += '\'';
    return quoted;
}
