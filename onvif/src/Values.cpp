#include "Values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace sensoronvif {

std::string formatNumber(double p_dValue) {
    if (p_dValue == 0) p_dValue = 0;  // no "-0"
    char buf[32];
    // Nine significant digits are enough to carry an xs:float unchanged: 1e6 / 3 becomes
    // 333333.333.
    std::snprintf(buf, sizeof buf, "%.9g", p_dValue);
    return buf;
}

bool parseNumber(const std::string& p_strText, double& p_dValue) {
    if (p_strText.empty() || p_strText.size() > 64) return false;
    // xs:float has no hexadecimal form, no blanks, no "inf" or "nan".
    for (char c : p_strText)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    // strtod sets errno only on error, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(p_strText.c_str(), &end);
    // The end test refuses leftovers, as in 1.5e or 1-2, where strtod stops early; 1e999 fails by
    // ERANGE.
    if (end != p_strText.c_str() + p_strText.size() || errno == ERANGE || !std::isfinite(value)) return false;
    p_dValue = value;
    return true;
}

std::string formatSeconds(int p_nSeconds) { return "PT" + std::to_string(p_nSeconds) + "S"; }

// P1DT2H30M adds 86400 + 7200 + 1800 and gives 95400. Years, months and negative durations are
// refused.
bool parseDuration(const std::string& p_strText, double& p_dSeconds) {
    const char* s = p_strText.c_str();
    if (p_strText.size() > 64 || *s != 'P') return false;
    ++s;
    bool inTime = false;
    bool any = false;
    double total = 0;
    while (*s != '\0') {
        if (*s == 'T') {
            if (inTime) return false;
            inTime = true;
            ++s;
            if (*s == '\0') return false;
            continue;
        }
        const char* start = s;
        while ((*s >= '0' && *s <= '9') || *s == '.') ++s;
        // A unit without digits or a number starting with a dot is refused; 1.2.3 passes here but
        // fails in parseNumber.
        if (s == start || std::strchr(start, '.') == start) return false;
        const std::string number(start, s);
        double value = 0;
        if (!parseNumber(number, value)) return false;
        switch (*s) {
            case 'D':
                if (inTime) return false;
                total += value * 86400;
                break;
            case 'H':
                if (!inTime) return false;
                total += value * 3600;
                break;
            case 'M':
                if (!inTime) return false;  // months have no fixed length
                total += value * 60;
                break;
            case 'S':
                if (!inTime) return false;
                total += value;
                break;
            default:
                return false;
        }
        any = true;
        ++s;
    }
    // Catches a lone P, which never enters the loop.
    if (!any) return false;
    p_dSeconds = total;
    return true;
}

std::string formatDateTime(std::chrono::system_clock::time_point p_tTime) {
    const std::time_t t = std::chrono::system_clock::to_time_t(p_tTime);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

bool parseDateTime(const std::string& p_strText, std::chrono::system_clock::time_point& p_tTime) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    if (p_strText.size() > 40 ||
        std::sscanf(p_strText.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &used) != 6 ||
        used != 19 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    const char* rest = p_strText.c_str() + used;
    if (*rest == '.') {
        ++rest;
        if (*rest < '0' || *rest > '9') return false;
        while (*rest >= '0' && *rest <= '9') ++rest;
    }
    long offset = 0;
    if (*rest == 'Z') {
        ++rest;
    } else if (*rest == '+' || *rest == '-') {
        int oh = 0, om = 0, n = 0;
        if (std::sscanf(rest + 1, "%2d:%2d%n", &oh, &om, &n) != 2 || n != 5 || oh > 14 || om > 59) return false;
        offset = (*rest == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
        rest += 6;
    } else {
        return false;
    }
    if (*rest != '\0') return false;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    p_tTime = std::chrono::system_clock::from_time_t(timegm(&utc) - offset);
    return true;
}

}  // namespace sensoronvif
