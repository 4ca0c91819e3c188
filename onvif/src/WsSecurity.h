// WS-Security UsernameToken with PasswordDigest: the digest, the time window of the
// Created stamp and the nonce cache that refuses replays.
#ifndef SENSOR_ONVIF_WS_SECURITY_H
#define SENSOR_ONVIF_WS_SECURITY_H

#include <tinyxml2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <sensordll/OnvifEndpoint.h>

namespace sensoronvif {

// Microseconds since 1970-01-01T00:00:00Z of an xs:dateTime with Z or an offset;
// false for anything else (a time without zone is ambiguous).
bool parseDateTime(const std::string& p_strText, int64_t& p_nMicros);

struct TokenCheck {
    enum Status { NoToken, Accepted, Refused };
    Status status = NoToken;
    std::string user;    // Accepted
    std::string reason;  // Refused
};

class UsernameTokenChecker {
public:
    UsernameTokenChecker(const OnvifUserStore* p_pUsers, int p_nSkewSeconds, int p_nWindowSeconds,
                         size_t p_nCacheSize);
    // The Security header of a request (p_pHeader may be null).
    TokenCheck check(const tinyxml2::XMLElement* p_pHeader, std::chrono::system_clock::time_point p_tNow);

private:
    // true when the nonce is new; it is remembered then.
    bool remember(const std::string& p_strNonce, int64_t p_nCreated, int64_t p_nNow,
                  std::string& p_strReason);

    const OnvifUserStore* m_pUsers;
    const int64_t m_nSkew;
    const int64_t m_nWindow;
    const size_t m_nCacheSize;
    std::mutex m_objMutex;
    std::map<std::string, int64_t> m_mapNonces;          // nonce -> created
    std::multimap<int64_t, std::string> m_mapByCreated;  // created -> nonce, oldest first
    int64_t m_nForgottenUpTo = INT64_MIN;                // created of the newest nonce evicted early
};

}  // namespace sensoronvif

#endif
