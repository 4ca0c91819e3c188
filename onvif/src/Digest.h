// SHA-1 and Base64 for the WS-Security password digest.
#ifndef SENSOR_ONVIF_DIGEST_H
#define SENSOR_ONVIF_DIGEST_H

#include <array>
#include <cstdint>
#include <string>

namespace sensoronvif {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest sha1(const std::string& p_strData);
std::string base64Encode(const std::string& p_strBytes);
// false for anything but canonical Base64 (padding included, blanks and line ends skipped).
bool base64Decode(const std::string& p_strText, std::string& p_strBytes);
// Compares without stopping at the first difference.
bool sameBytes(const std::string& p_strA, const std::string& p_strB);

}  // namespace sensoronvif

#endif
