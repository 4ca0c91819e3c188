// The settings of a dynamic style as the page shows them: label, kind, limits, options,
// unit and mode link, by key. What the tool says about a value ("Brightness goes from
// 0 to 100") comes from here.
#ifndef SENSOR_SIM_STYLE_INDEX_H
#define SENSOR_SIM_STYLE_INDEX_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sensorsim {

struct SettingInfo {
    uint32_t key = 0;
    std::string label;  // the style's label, or the key's name
    std::string type;
    std::optional<long long> min, max;
    std::vector<std::pair<int, std::string>> options;  // index, label
    bool readonly = false;
    bool action = false;  // a button: a command sent once, with no value the scheme keeps
    std::string unit;     // "%", "ms", ...: empty when the style names none
};

class StyleIndex {
public:
    // Empty when the text does not parse.
    static StyleIndex parse(const std::string& style);
    const SettingInfo* find(uint32_t key) const;
    bool empty() const { return m_settings.empty(); }
    // The language the style's texts are in (its root's lang or xml:lang); may be empty.
    const std::string& language() const { return m_language; }

private:
    std::map<uint32_t, SettingInfo> m_settings;
    std::string m_language;
};

// "Brightness goes from 0 to 100 %", "Exposure mode is one of Auto (0), Manual (1)".
std::string limitsInWords(const SettingInfo& setting);

}  // namespace sensorsim

#endif
