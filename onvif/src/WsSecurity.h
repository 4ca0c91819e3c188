// WS-Security UsernameToken with PasswordDigest: the digest, the time window of the
// Created stamp and the cache of nonces and Created times that refuses replays. The
// digest covers nonce and Created together, so a replay is the same pair: a client may
// sign several requests with one nonce.
#ifndef SENSOR_ONVIF_WS_SECURITY_H
#define SENSOR_ONVIF_WS_SECURITY_H

#include <tinyxml2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <sensordll/OnvifEndpoint.h>

namespace sensoronvif {

// Microseconds since 1970-01-01T00:00:00Z of an xs:dateTime with Z or an offset;
// false for anything else (a time without zone is ambiguous).
bool parseDateTime(const std::string& p_strText, int64_t& p_nMicros);

struct TokenCheck {
    enum Status { NoToken, Accepted, Refused };
    Status status = NoToken;
    std::string user;    // the token's user, once its fields are read
    std::string reason;  // Refused
    // Refused for an unknown user or a wrong password: what a guess of a password makes.
    bool wrongCredentials = false;
};

class UsernameTokenChecker {
public:
    UsernameTokenChecker(const OnvifUserStore* p_pUsers, int p_nSkewSeconds, int p_nWindowSeconds,
                         size_t p_nCacheSize);
    // The Security header of a request (p_pHeader may be null).
    TokenCheck check(const tinyxml2::XMLElement* p_pHeader, std::chrono::system_clock::time_point p_tNow);

private:
    // Entries in the order they are forgotten: by Created, a Created ahead of the clock
    // taken as the time of arrival (so that tokens made ahead are not kept longest), then
    // by arrival.
    using Order = std::pair<int64_t, uint64_t>;
    struct Entry {
        std::string user;
        int64_t created = 0;
        Order order;
    };
    struct UserShare {
        std::set<Order> orders;
        int64_t forgottenUpTo = INT64_MIN;  // Created of the newest of its entries pushed out
    };

    // true when the nonce and Created pair is new; it is remembered then.
    bool remember(const std::string& p_strUser, const std::string& p_strNonce, int64_t p_nCreated,
                  int64_t p_nNow, std::string& p_strReason);
    void forget(std::map<Order, std::string>::iterator p_itEntry);

    const OnvifUserStore* m_pUsers;
    const int64_t m_nSkew;
    const int64_t m_nWindow;
    const size_t m_nCacheSize;
    std::mutex m_objMutex;
    std::map<std::string, Entry> m_mapEntries;  // Created and nonce -> entry
    std::map<Order, std::string> m_mapByOrder;  // oldest first
    std::map<std::string, UserShare> m_mapUsers;
    uint64_t m_nArrivals = 0;
    // Created of the newest entry that aged out: should the clock step back, a token
    // as old could be a replay of one no longer remembered.
    int64_t m_nForgottenUpTo = INT64_MIN;
};

}  // namespace sensoronvif

#endif
