// The users of sensor-sim serve: a file of name:password lines that only its owner may
// read, and a limit on failed sign-ins per client address. Shared by every service the
// server mounts.
#ifndef SENSOR_SIM_USERS_H
#define SENSOR_SIM_USERS_H

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sensorsim {

class Users {
public:
    // Failed attempts of one address within kFailureWindow before it is refused for
    // the rest of that window.
    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::seconds kFailureWindow{60};

    // Reads FILE: one name:password a line, blank lines and lines starting with # left
    // out. false with error when it cannot be read, is readable or writable by anyone but
    // its owner, or holds no user or a malformed line.
    bool load(const std::string& file, std::string& error);
    bool empty() const { return m_passwords.empty(); }
    std::optional<std::string> password(const std::string& name) const;
    bool check(const std::string& name, const std::string& password) const;

    // Seconds until the address may try again; 0 when it may now.
    long long blockedFor(const std::string& address);
    void noteFailure(const std::string& address);

private:
    std::map<std::string, std::string> m_passwords;
    std::mutex m_mutex;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> m_failures;
};

}  // namespace sensorsim

#endif
