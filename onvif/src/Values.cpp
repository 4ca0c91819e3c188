/*
 * Converts numbers and durations between C++ values and the text forms of XML Schema. The parsers
 * return false on bad input and write their result only on success, and parseDuration relies on
 * parseNumber for its digits.
 */
#include "Values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace sensoronvif
