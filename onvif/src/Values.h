// Numbers and durations as the schemas write them (xs:float, xs:duration).
#ifndef SENSOR_ONVIF_VALUES_H
#define SENSOR_ONVIF_VALUES_H

#include <chrono>
#include <string>

namespace sensoronvif {

// Shortest text that reads back as the same value to nine digits; "50", "0.2".
std::string formatNumber(double p_dValue);
// A finite xs:float/xs:double and nothing else.
bool parseNumber(const std::string& p_strText, double& p_dValue);
// "PT5S"
std::string formatSeconds(int p_nSeconds);
// xs:duration without years or months ("PT1M30S", "P1DT2H", "PT0.5S"), in seconds.
bool parseDuration(const std::string& p_strText, double& p_dSeconds);

// xs:dateTime in UTC to the second: "2026-03-01T10:00:00Z".
std::string formatDateTime(std::chrono::system_clock::time_point p_tTime);
// An xs:dateTime with a Z or numeric offset, fractions of a second dropped.
bool parseDateTime(const std::string& p_strText, std::chrono::system_clock::time_point& p_tTime);

}  // namespace sensoronvif

#endif
