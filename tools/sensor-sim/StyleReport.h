// What a style document holds and how two of them differ, read with TinyXML-2:
// tabs (children of the root with "key"), settings (elements with "id") and options
// (children of a setting with "index").
#ifndef SENSOR_SIM_STYLE_REPORT_H
#define SENSOR_SIM_STYLE_REPORT_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sensorsim {

struct StyleSetting {
    uint32_t id = 0;
    std::string value;                 // empty when the setting has none
    std::vector<std::string> options;  // "index" texts in order
};

struct StyleContent {
    std::vector<std::string> tabKeys;
    std::vector<std::string> tabTexts;   // each tab printed, to tell a changed tab
    std::vector<StyleSetting> settings;  // document order
    size_t optionCount() const;
};

// nullopt with error set when the text does not parse or has no root element.
std::optional<StyleContent> readStyle(const std::string& xml, std::string& error);
// The document as TinyXML-2 prints it after parsing: equal for equal documents
// whatever their layout. Empty when the text does not parse.
std::string canonicalXml(const std::string& xml);

// What the sensor changed between the merged style and the dynamic style.
struct SensorChanges {
    std::vector<uint32_t> removedSettings;
    struct Options {
        uint32_t id;
        std::vector<std::string> removed;
    };
    std::vector<Options> removedOptions;
    struct Value {
        uint32_t id;
        std::string before;
        std::string after;
    };
    std::vector<Value> changedValues;
};
SensorChanges compareSettings(const StyleContent& merged, const StyleContent& dynamic);
void printSensorChanges(std::ostream& out, const StyleContent& merged, const StyleContent& dynamic,
                        const SensorChanges& changes);

// What the diversity rules changed between two tab lists.
struct TabChanges {
    std::vector<std::string> removed;
    std::vector<std::string> added;
    std::vector<std::string> replaced;  // same key, other content
    bool empty() const { return removed.empty() && added.empty() && replaced.empty(); }
};
TabChanges compareTabs(const StyleContent& before, const StyleContent& after);

}  // namespace sensorsim

#endif
