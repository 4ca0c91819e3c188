#include "WsSecurity.h"

#include <cstdio>
#include <cstring>

#include "Digest.h"
#include "Soap.h"

namespace sensoronvif {

namespace {

constexpr const char kPasswordDigest[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char kBase64Binary[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
// Accepted nonces are stored twice, as key and as value, so this bounds the memory per cache
// entry.
constexpr size_t kMaxNonceBytes = 128;
constexpr int64_t kMicros = 1000000;

// Days since 1970-01-01. Years are counted from March, so the leap day falls at the end of a year;
// an era is 400 years, or 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and
// doe 135080; 584388 + 135080 - 719468 gives 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Stops at the first non-digit, the terminating NUL included, so it never reads past the end of a
// short string.
bool digits(const char* p_sz, int p_nCount, int& p_nValue) {
    p_nValue = 0;
    for (int i = 0; i < p_nCount; ++i) {
        if (p_sz[i] < '0' || p_sz[i] > '9') return false;
        p_nValue = p_nValue * 10 + (p_sz[i] - '0');
    }
    return true;
}

const char* kRefused = "the user name or password is wrong";

}  // namespace

bool parseDateTime(const std::string& p_strText, int64_t& p_nMicros) {
    const char* s = p_strText.c_str();
    int year, month, day, hour, minute, second;
    // 20 is the 19 characters up to the seconds plus at least a zone letter, so s[19] below
    // exists.
    if (p_strText.size() < 20 || !digits(s, 4, year) || s[4] != '-' || !digits(s + 5, 2, month) ||
        s[7] != '-' || !digits(s + 8, 2, day) || s[10] != 'T' || !digits(s + 11, 2, hour) || s[13] != ':' ||
        !digits(s + 14, 2, minute) || s[16] != ':' || !digits(s + 17, 2, second))
        return false;
    // Second 60 admits a leap second, which counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    size_t i = 19;
    int64_t fraction = 0;
    if (s[i] == '.') {
        ++i;
        int64_t scale = 100000;
        const size_t start = i;
        while (s[i] >= '0' && s[i] <= '9') {
            // ".25" gives 2 * 100000 + 5 * 10000 = 250000 microseconds. After six digits scale is
            // 0, so further digits are read but dropped.
            if (scale > 0) fraction += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return false;
    }
    int64_t offset = 0;
    if (s[i] == 'Z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        int oh, om;
        if (!digits(s + i + 1, 2, oh) || s[i + 3] != ':' || !digits(s + i + 4, 2, om) || oh > 14 || om > 59)
            return false;
        // Local time minus offset is UTC: 12:00:00+02:00 has offset 7200 and becomes 10:00:00Z.
        offset = (oh * 3600 + om * 60) * (s[i] == '+' ? 1 : -1);
        i += 6;
    } else {
        return false;
    }
    // Refuses trailing text after the zone.
    if (i != p_strText.size()) return false;
    const int64_t secs =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second - offset;
    p_nMicros = secs * kMicros + fraction;
    return true;
}

// A cache size of 0 is raised to 1, as remember() would otherwise evict each nonce it had just
// stored.
UsernameTokenChecker::UsernameTokenChecker(const OnvifUserStore* p_pUsers, int p_nSkewSeconds,
                                           int p_nWindowSeconds, size_t p_nCacheSize)
    : m_pUsers(p_pUsers),
      m_nSkew(static_cast<int64_t>(p_nSkewSeconds) * kMicros),
      m_nWindow(static_cast<int64_t>(p_nWindowSeconds) * kMicros),
      m_nCacheSize(p_nCacheSize > 0 ? p_nCacheSize : 1) {}

TokenCheck UsernameTokenChecker::check(const tinyxml2::XMLElement* p_pHeader,
                                       std::chrono::system_clock::time_point p_tNow) {
    TokenCheck out;
    const tinyxml2::XMLElement* security = childNamed(p_pHeader, "Security", ns::kWsse);
    if (security == nullptr) return out;
    out.status = TokenCheck::Refused;
    const tinyxml2::XMLElement* token = childNamed(security, "UsernameToken", ns::kWsse);
    if (token == nullptr) {
        out.reason = "the security header holds no UsernameToken";
        return out;
    }
    const tinyxml2::XMLElement* password = childNamed(token, "Password", ns::kWsse);
    const tinyxml2::XMLElement* nonceElement = childNamed(token, "Nonce", ns::kWsse);
    const tinyxml2::XMLElement* created = childNamed(token, "Created", ns::kWsu);
    const std::string user = textOf(childNamed(token, "Username", ns::kWsse));
    out.user = user;
    if (user.empty() || password == nullptr) {
        out.reason = "the UsernameToken names no user or password";
        return out;
    }
    const char* type = password->Attribute("Type");
    if (type == nullptr || std::strcmp(type, kPasswordDigest) != 0) {
        // A clear-text password over plain HTTP would give it away.
        out.reason = "only PasswordDigest is accepted";
        return out;
    }
    std::string nonce;
    const char* encoding = nonceElement != nullptr ? nonceElement->Attribute("EncodingType") : nullptr;
    if (nonceElement == nullptr || (encoding != nullptr && std::strcmp(encoding, kBase64Binary) != 0) ||
        !base64Decode(textOf(nonceElement), nonce) || nonce.empty() || nonce.size() > kMaxNonceBytes) {
        out.reason = "the UsernameToken has no valid Base64 nonce";
        return out;
    }
    const std::string createdText = textOf(created);
    int64_t createdAt = 0;
    if (!parseDateTime(createdText, createdAt)) {
        out.reason = "the UsernameToken has no valid Created time";
        return out;
    }
    const int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(p_tNow.time_since_epoch()).count();
    if (createdAt > now + m_nSkew) {
        out.reason = "the UsernameToken was created in the future (check the clocks)";
        return out;
    }
    if (createdAt < now - m_nWindow) {
        out.reason = "the UsernameToken is too old";
        return out;
    }
    std::string secret;
    std::string given;
    const bool known = m_pUsers != nullptr && m_pUsers->findPassword(user, secret);
    const Sha1Digest digest = sha1(nonce + createdText + secret);
    const std::string expected(reinterpret_cast<const char*>(digest.data()), digest.size());
    if (!base64Decode(textOf(password), given) || !sameBytes(given, expected) || !known) {
        out.reason = kRefused;
        out.wrongCredentials = true;
        return out;
    }
    if (!remember(user, nonce, createdAt, now, out.reason)) return out;
    out.status = TokenCheck::Accepted;
    return out;
}

void UsernameTokenChecker::forget(std::map<Order, std::string>::iterator p_itEntry) {
    const auto entry = m_mapEntries.find(p_itEntry->second);
    const auto share = m_mapUsers.find(entry->second.user);
    share->second.orders.erase(p_itEntry->first);
    if (share->second.orders.empty() && share->second.forgottenUpTo == INT64_MIN) m_mapUsers.erase(share);
    m_mapEntries.erase(entry);
    m_mapByOrder.erase(p_itEntry);
}

bool UsernameTokenChecker::remember(const std::string& p_strUser, const std::string& p_strNonce,
                                    int64_t p_nCreated, int64_t p_nNow, std::string& p_strReason) {
    std::lock_guard<std::mutex> lock(m_objMutex);
    // Entries the time window refuses anyway need no keeping; what they were is kept
    // in the mark, for a clock that steps back.
    while (!m_mapByOrder.empty() && m_mapByOrder.begin()->first.first < p_nNow - m_nWindow) {
        const auto oldest = m_mapByOrder.begin();
        m_nForgottenUpTo = std::max(m_nForgottenUpTo, m_mapEntries.at(oldest->second).created);
        forget(oldest);
    }
    const std::string key = std::to_string(p_nCreated) + ':' + p_strNonce;
    if (m_mapEntries.count(key) != 0) {
        p_strReason = "the UsernameToken's nonce was used before with this Created time";
        return false;
    }
    UserShare& share = m_mapUsers[p_strUser];
    if (p_nCreated <= std::max(m_nForgottenUpTo, share.forgottenUpTo)) {
        p_strReason = "the UsernameToken is older than the nonces still remembered";
        return false;
    }
    const Order order(std::min(p_nCreated, p_nNow), ++m_nArrivals);
    m_mapEntries[key] = Entry{p_strUser, p_nCreated, order};
    m_mapByOrder.emplace(order, key);
    share.orders.insert(order);
    while (m_mapEntries.size() > m_nCacheSize) {
        // The user holding most entries gives up its oldest: one user's busy traffic
        // or flood cannot push out another's.
        auto largest = m_mapUsers.begin();
        for (auto it = m_mapUsers.begin(); it != m_mapUsers.end(); ++it)
            if (it->second.orders.size() > largest->second.orders.size()) largest = it;
        const auto oldest = m_mapByOrder.find(*largest->second.orders.begin());
        largest->second.forgottenUpTo =
            std::max(largest->second.forgottenUpTo, m_mapEntries.at(oldest->second).created);
        forget(oldest);
    }
    return true;
}

}  // namespace sensoronvif
