// HTTP digest sign-in (MD5 with qop=auth: what every browser and curl answer) on this
// server's own nonces. Each challenge hands out a fresh random nonce, and the count a
// client sends with a nonce must rise with every answer: a header seen once is worth
// nothing, from any address. Nonce and count problems are answered with a stale
// challenge, which a client answers again at once without asking its user; only a
// response computed for a known nonce and a fresh count is checked against the password.
#ifndef SENSOR_SIM_DIGEST_AUTH_H
#define SENSOR_SIM_DIGEST_AUTH_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sensorsim {
namespace http {

// The MD5 of text as 32 lower-case hex digits.
std::string md5Hex(const std::string& text);

// The fields of an "Authorization: Digest ..." header, names in lower case; nullopt
// when the header is not a well-formed digest answer.
std::optional<std::vector<std::pair<std::string, std::string>>> parseDigestFields(const std::string& header);

class DigestAuth {
public:
    using Clock = std::chrono::steady_clock;

    // capacity: nonces remembered at most (the oldest is forgotten first); lifetime:
    // how long a nonce is taken.
    DigestAuth(std::string realm, size_t capacity, std::chrono::seconds lifetime,
               std::function<Clock::time_point()> clock = nullptr);

    // Random bytes that make the nonces unforeseeable; before the first challenge.
    void seed(const std::string& secret);
    // The value of a WWW-Authenticate header with a fresh nonce.
    std::string challenge(bool stale);

    enum class Kind {
        None,     // no digest answer: challenge
        Invalid,  // not an answer this server takes (another realm, algorithm or URI)
        Stale,    // unknown or expired nonce, or a count not above the last one seen
        Ready,    // to be checked against the password (check())
    };
    struct Answer {
        Kind kind = Kind::None;
        std::string user;
        std::string reason;  // Invalid, Stale: why, for the log of a test
        // Ready: what check() needs.
        std::string nonce, nc, cnonce, qop, uri, response;
        uint64_t count = 0;
    };
    // The answer of a request, before any password is looked at: path and query as
    // the server decoded them from the request line.
    Answer read(const std::optional<std::string>& header, const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& query);

    enum class Verdict { Accepted, Wrong, Stale };
    // Checks a Ready answer: Accepted moves the nonce's count to the answer's; Stale when
    // a request with the same nonce and a count as high came in between. password:
    // nullopt for an unknown user (Wrong, after the same work).
    Verdict check(const Answer& answer, const std::string& method, const std::optional<std::string>& password);

private:
    struct Nonce {
        Clock::time_point issued;
        uint64_t count = 0;  // the highest count accepted
    };
    Clock::time_point now() const { return m_clock ? m_clock() : Clock::now(); }
    // Forgets expired nonces and, past the capacity, the oldest; lock held.
    void prune(Clock::time_point now);

    const std::string m_realm;
    const size_t m_capacity;
    const std::chrono::seconds m_lifetime;
    const std::function<Clock::time_point()> m_clock;
    std::string m_secret;  // random: nonces cannot be foretold
    std::mutex m_mutex;
    uint64_t m_issued = 0;
    std::unordered_map<std::string, Nonce> m_nonces;
    std::deque<std::string> m_order;  // oldest first
};

}  // namespace http
}  // namespace sensorsim

#endif
