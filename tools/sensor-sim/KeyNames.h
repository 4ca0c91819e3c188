// Names of keys and pipeline commands for display and for the shell, read from the
// key-command map table, and strict number parsing for everything a user types.
#ifndef SENSOR_SIM_KEY_NAMES_H
#define SENSOR_SIM_KEY_NAMES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sensorsim {

struct KeyInfo {
    const char* name;
    uint32_t key;
    uint32_t iaCmd;
};

// The rows of the key-command map, in map order.
const std::vector<KeyInfo>& keyTable();

// Exact lookup by key number.
const KeyInfo* findKey(uint32_t key);
// Name lookup, case-insensitive, with or without the "KEY_" prefix.
const KeyInfo* findKeyByName(const std::string& name);
// A key given as a name or as a number; nullptr when it is neither a known name nor
// a key of the map.
const KeyInfo* resolveKey(const std::string& token);

// "KEY_BRIGHTNESS (34)", or "key 4242" for a key the map lacks.
std::string keyLabel(uint32_t key);
// Name of a pipeline command number: the map row that sends it, or one of the
// commands outside the map; empty when unknown.
std::string commandName(int cmd);

// Whole-text decimal integer within [lo, hi]; no blanks, no trailing characters.
std::optional<long long> parseInteger(const std::string& text, long long lo, long long hi);
std::optional<int> parseInt(const std::string& text, int lo = INT32_MIN, int hi = INT32_MAX);

}  // namespace sensorsim

#endif
