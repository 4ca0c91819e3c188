// How failed sign-ins slow a guesser down without keeping the real user out. The
// credentials are checked first: the right ones are let in at once. A wrong password or
// an unknown user counts against the user name and the client; past a few, the client's
// wrong answers for that name wait longer and longer. A client is an IPv4 address, an
// IPv6 /64, or the whole loopback (127.0.0.0/8 and ::1), so that changing the address
// within what one machine holds does not start afresh. A client may have only so many
// answers waiting at once: beyond that an attempt is refused before its credentials are
// looked at, so that waiting bounds the guesses. When the failures over all clients
// pass a cap, every sign-in waits.
#ifndef SENSOR_SIM_SIGN_IN_LIMIT_H
#define SENSOR_SIM_SIGN_IN_LIMIT_H

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sensorsim {

struct SignInPolicy {
    // Failures of one user name from one client before its wrong answers wait; then
    // they wait firstDelay, twice that after the next failure, and so on up to maxDelay.
    double freeFailures = 5;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds maxDelay{16000};
    // Failures fade: after this time a failure counts half.
    std::chrono::milliseconds halfLife{std::chrono::minutes(5)};
    // Answers one client may have waiting at once.
    int maxWaiting = 32;
    // Failures over all clients (fading with globalHalfLife) from which every sign-in
    // waits: the right credentials globalDelay, wrong ones maxDelay.
    double globalFailures = 100;
    std::chrono::milliseconds globalHalfLife{std::chrono::minutes(1)};
    std::chrono::milliseconds globalDelay{1000};
    // User names and clients remembered (the least recently failed is forgotten first).
    size_t maxEntries = 4096;
};

class SignInLimit {
public:
    using Clock = std::chrono::steady_clock;
    using Waiting = std::shared_ptr<void>;

    explicit SignInLimit(SignInPolicy policy = {}, std::function<Clock::time_point()> clock = nullptr);

    // The client an address belongs to: "loopback", the IPv4 address (an IPv4-mapped
    // IPv6 address as IPv4), or the IPv6 /64 ("2001:db8:1:2::/64").
    static std::string clientOf(const std::string& address);

    // A place among the client's waiting answers, held as long as the returned handle
    // lives; null when the client has maxWaiting already.
    Waiting reserve(const std::string& client);
    // A wrong password or an unknown user: counted; how long its answer waits.
    std::chrono::milliseconds failed(const std::string& user, const std::string& client);
    // The right credentials: how long the answer waits (only over the global cap).
    std::chrono::milliseconds accepted();

    // The client's answers waiting now.
    int waiting(const std::string& client);

    const SignInPolicy& policy() const { return m_policy; }

private:
    struct Level {
        double value = 0;
        Clock::time_point at;
        // The level at now, faded; then adds what is given.
        double add(double amount, Clock::time_point now, std::chrono::milliseconds halfLife);
    };
    struct Entry {
        Level failures;
        std::list<std::string>::iterator recent;
    };
    // One place among a client's waiting answers.
    struct Hold {
        Hold(SignInLimit& owner, std::string of) : limit(owner), client(std::move(of)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        SignInLimit& limit;
        const std::string client;
    };
    Clock::time_point now() const { return m_clock ? m_clock() : Clock::now(); }
    bool overGlobalCap(Clock::time_point now);

    const SignInPolicy m_policy;
    const std::function<Clock::time_point()> m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;  // user name and client
    std::list<std::string> m_recent;                   // most recently failed first
    Level m_global;
    std::unordered_map<std::string, int> m_waiting;  // per client
};

}  // namespace sensorsim

#endif
