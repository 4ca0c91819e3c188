// The users of sensor-sim serve: a file of name:password lines that only its owner may
// read. Shared by every service the server mounts (the limit on failed sign-ins is the
// server's: SignInLimit.h).
#ifndef SENSOR_SIM_USERS_H
#define SENSOR_SIM_USERS_H

#include <map>
#include <optional>
#include <string>

namespace sensorsim {

class Users {
public:
    // Reads FILE: one name:password a line, blank lines and lines starting with # left
    // out. false with error when it cannot be read, is readable or writable by anyone but
    // its owner, or holds no user or a malformed line.
    bool load(const std::string& file, std::string& error);
    bool empty() const { return m_passwords.empty(); }
    std::optional<std::string> password(const std::string& name) const;
    bool check(const std::string& name, const std::string& password) const;

private:
    std::map<std::string, std::string> m_passwords;
};

}  // namespace sensorsim

#endif
