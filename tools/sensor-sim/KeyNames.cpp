/*
 * Answers lookups between key numbers, names and pipeline commands by scanning one table that is
 * built on first use, and parses typed numbers strictly. resolveKey() ties these together: text
 * that parses as a number is looked up by number, anything else by name. The returned pointers
 * point into the static table and stay valid.
 */
#include "KeyNames.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <sensordll/SensorKeyTable.h>
#include <sensordll/platform/ia_ioctrl.h>

namespace sensorsim {

const std::vector<KeyInfo>& keyTable() {
// Each map row becomes one KeyInfo whose name is the row's identifier as text; the handler column
// is dropped.
#define SIM_KEY_ROW(name, key, cmd, handler) KeyInfo{#name, key, cmd},
    static const std::vector<KeyInfo> table = {SENSOR_KEY_CMD_TABLE(SIM_KEY_ROW)};
#undef SIM_KEY_ROW
    return table;
}

const KeyInfo* findKey(uint32_t key) {
    for (const KeyInfo& row : keyTable())
        if (row.key == key) return &row;
    return nullptr;
}

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

const KeyInfo* findKeyByName(const std::string& name) {
    const std::string wanted = upper(name);
    for (const KeyInfo& row : keyTable()) {
        const std::string rowName = row.name;
        // Only the wanted text is upper-cased, so "brightness" finds KEY_BRIGHTNESS through the
        // second comparison.
        if (rowName == wanted || rowName == "KEY_" + wanted) return &row;
    }
    return nullptr;
}

const KeyInfo* resolveKey(const std::string& token) {
    // A number the map lacks gives nullptr here and is not tried as a name.
    if (auto number = parseInteger(token, 0, UINT32_MAX)) return findKey(static_cast<uint32_t>(*number));
    return findKeyByName(token);
}

std::string keyLabel(uint32_t key) {
    if (const KeyInfo* row = findKey(key)) return std::string(row->name) + " (" + std::to_string(key) + ")";
    return "key " + std::to_string(key);
}

std::string commandName(int cmd) {
    static const struct {
        int cmd;
        const char* name;
    } kOutsideMap[] = {
        {IA_CMD_DN_STATE, "IA_CMD_DN_STATE"},
        {IA_CMD_WDR_CHANGE_STATE, "IA_CMD_WDR_CHANGE_STATE"},
        {IA_CMD_PTZ_RUN_STATE, "IA_CMD_PTZ_RUN_STATE"},
        {IA_CMD_AF_STATISTIC, "IA_CMD_AF_STATISTIC"},
        {IA_CMD_CAMERA_VERSION, "IA_CMD_CAMERA_VERSION"},
        {IA_CMD_SENSOR_CHECK, "IA_CMD_SENSOR_CHECK"},
        {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "IA_CMD_DYNAMIC_PARAMS_CMDS_GET"},
    };
    // Rows with command 0 are skipped, and of several rows with the same command the first one
    // gives the name.
    for (const KeyInfo& row : keyTable())
        if (row.iaCmd != 0 && static_cast<int>(row.iaCmd) == cmd) return row.name;
    for (const auto& extra : kOutsideMap)
        if (extra.cmd == cmd) return extra.name;
    return {};
}

std::optional<long long> parseInteger(const std::string& text, long long lo, long long hi) {
    long long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // Checking end against last refuses "12x"; ec covers overflow and text that does not start
    // with a number, such as " 5" or "+5".
    if (text.empty() || ec != std::errc() || end != last || value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<int> parseInt(const std::string& text, int lo, int hi) {
    if (auto value = parseInteger(text, lo, hi)) return static_cast<int>(*value);
    return std::nullopt;
}

}  // namespace sensorsim
