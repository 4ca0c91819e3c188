/*
 * Turns sign-in failures into waiting times, using levels that fade with time rather than fixed
 * windows. A failure raises two levels, one for the pair of user name and client and one for all
 * clients together, and the wait is worked out from both. Callers first pass the address through
 * clientOf, since the other methods take the client as a plain key. One mutex guards the entries,
 * the recency list, the global level and the waiting counts.
 */
#include "SignInLimit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sensorsim {

namespace {

// A user name as long as a header may carry would make a large key.
constexpr size_t kMaxNameBytes = 256;

std::string ipv4Client(const unsigned char* bytes) {
    if (bytes[0] == 127) return "loopback";
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, bytes, text, sizeof text);
    return text;
}

}  // namespace

// Fades the stored value to now before adding. With a half-life of five minutes, a value of 4 read
// ten minutes later is 1, and adding 1 gives 2. A zero value or a clock that has not moved on
// skips the fading.
double SignInLimit::Level::add(double amount, Clock::time_point now, std::chrono::milliseconds halfLife) {
    if (value > 0 && now > at) {
        const double halves = std::chrono::duration<double>(now - at).count() /
                              std::chrono::duration<double>(halfLife).count();
        value *= std::exp2(-halves);
    }
    at = now;
    value += amount;
    return value;
}

SignInLimit::SignInLimit(SignInPolicy policy, std::function<Clock::time_point()> clock)
    : m_policy(policy), m_clock(std::move(clock)) {}

std::string SignInLimit::clientOf(const std::string& address) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return ipv4Client(bytes);
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(bytes, mapped, sizeof mapped) == 0) return ipv4Client(bytes + 12);
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (memcmp(bytes, loopback, sizeof loopback) == 0) return "loopback";
    // Clearing the lower 64 bits gives addresses of one /64 the same key.
    memset(bytes + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

// The returned handle refers back to this object and locks m_mutex when released, so it must not
// outlive the limiter or be dropped under that lock.
SignInLimit::Waiting SignInLimit::reserve(const std::string& client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_waiting.find(client);
    if (found != m_waiting.end() && found->second >= m_policy.maxWaiting) return nullptr;
    ++m_waiting[client];
    return std::make_shared<Hold>(*this, client);
}

SignInLimit::Hold::~Hold() {
    std::lock_guard<std::mutex> lock(limit.m_mutex);
    const auto found = limit.m_waiting.find(client);
    if (found != limit.m_waiting.end() && --found->second <= 0) limit.m_waiting.erase(found);
}

int SignInLimit::waiting(const std::string& client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_waiting.find(client);
    return found == m_waiting.end() ? 0 : found->second;
}

// Adding 0 fades the global level without counting a failure. It changes m_global, so the caller
// must hold m_mutex.
bool SignInLimit::overGlobalCap(Clock::time_point now) {
    return m_global.add(0, now, m_policy.globalHalfLife) >= m_policy.globalFailures;
}

std::chrono::milliseconds SignInLimit::failed(const std::string& user, const std::string& client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point t = now();
    m_global.add(1, t, m_policy.globalHalfLife);
    const std::string key = user.substr(0, kMaxNameBytes) + '\n' + client;
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        m_recent.push_front(key);
        found = m_entries.emplace(key, Entry{Level{}, m_recent.begin()}).first;
        // The new key is at the front, so with maxEntries of at least 1 this never drops the entry
        // found points to.
        while (m_entries.size() > m_policy.maxEntries) {
            m_entries.erase(m_recent.back());
            m_recent.pop_back();
        }
    } else {
        // splice moves the node without copying it, so the iterator kept in the entry stays valid.
        m_recent.splice(m_recent.begin(), m_recent, found->second.recent);
    }
    const double failures = found->second.failures.add(1, t, m_policy.halfLife);
    std::chrono::milliseconds delay{0};
    // With the defaults, a level of 6 waits 1000 ms, 7 waits 2000 and 10 reaches 16000. Rounding
    // up absorbs slight fading: 6.9 still waits 2000.
    if (failures > m_policy.freeFailures) {
        // Doubling with each failure past the free ones, up to the longest wait.
        const double doublings = std::clamp(std::ceil(failures - m_policy.freeFailures - 1), 0.0, 62.0);
        const double wait = std::min(static_cast<double>(m_policy.firstDelay.count()) * std::exp2(doublings),
                                     static_cast<double>(m_policy.maxDelay.count()));
        delay = std::chrono::milliseconds(static_cast<long long>(wait));
    }
    if (overGlobalCap(t)) delay = std::max(delay, m_policy.maxDelay);
    return delay;
}

std::chrono::milliseconds SignInLimit::accepted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return overGlobalCap(now()) ? m_policy.globalDelay : std::chrono::milliseconds(0);
}

}  // namespace sensorsim
