/*
 * Reads name:password lines into a map and compares sign-ins with it. load accepts only a regular
 * file that belongs to the effective user and gives group and others no permission, and it must
 * succeed before password or check can find anyone.
 */
#include "Users.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace sensorsim {

namespace {

// The mask drops the file type bits: 0100644 becomes "0644".
std::string octal(mode_t mode) {
    char text[8];
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// error must be empty on entry, because after reading, its being empty is what tells success from
// failure.
bool Users::load(const std::string& file, std::string& error) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use the descriptor, so they apply to the very file that is read.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "cannot read the users file " + file + ": " + strerror(errno);
        return false;
    }
    struct stat info;
    std::string text;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "the users file " + file + " is not a regular file";
    } else if (info.st_uid != geteuid()) {
        error = "the users file " + file + " belongs to another user";
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "the users file " + file + " can be read or changed by others (mode " + octal(info.st_mode) +
                "): chmod 600 " + file;
    } else {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        if (n < 0) error = "cannot read the users file " + file + ": " + strerror(errno);
    }
    // Every branch above records its error and falls through to here, so the descriptor is closed
    // on success and failure alike.
    close(fd);
    if (!error.empty()) return false;

    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // Lines ending in CR LF would otherwise carry the CR into the password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        // The first colon separates, so a password may contain more: "cam:a:b" is user cam with
        // password "a:b". An empty name or password is refused.
        if (colon == 0 || colon == std::string::npos || colon + 1 == line.size()) {
            error = file + " line " + std::to_string(number) + ": give name:password";
            return false;
        }
        // When a name appears twice, the later line wins.
        m_passwords[line.substr(0, colon)] = line.substr(colon + 1);
    }
    if (m_passwords.empty()) {
        error = "the users file " + file + " names no user";
        return false;
    }
    return true;
}

std::optional<std::string> Users::password(const std::string& name) const {
    const auto found = m_passwords.find(name);
    if (found == m_passwords.end()) return std::nullopt;
    return found->second;
}

bool Users::check(const std::string& name, const std::string& password) const {
    const auto known = this->password(name);
    // Equal lengths also keep the index into the stored password in range below.
    if (!known || known->size() != password.size()) return false;
    unsigned char differ = 0;  // the same time for every password of that length
    for (size_t i = 0; i < password.size(); ++i)
        differ |= static_cast<unsigned char>((*known)[i] ^ password[i]);
    return differ == 0;
}

}  // namespace sensorsim
