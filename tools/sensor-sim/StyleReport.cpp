/*
 * Reads style XML into flat lists and reports how two styles differ. readStyle parses a text into
 * a StyleContent; compareTabs and compareSettings each take two of those and return the
 * differences, and printSensorChanges writes out those of compareSettings. The lists hold copied
 * strings, so no XML document has to outlive readStyle. canonicalXml stands apart and serves to
 * compare whole documents as text.
 */
#include "StyleReport.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "KeyNames.h"

namespace sensorsim {

namespace {

using tinyxml2::XMLElement;

std::string printed(const tinyxml2::XMLNode& node) {
    tinyxml2::XMLPrinter printer;
    node.Accept(&printer);
    return printer.CStr();
}

// Walks the tree depth first and keeps document order. It also descends into settings, so a nested
// element with an id gets its own entry after its parent. An id that does not start with a number
// becomes 0, as strtoul returns.
void collectSettings(const XMLElement* element, std::vector<StyleSetting>& settings) {
    for (; element != nullptr; element = element->NextSiblingElement()) {
        if (const char* id = element->Attribute("id")) {
            StyleSetting setting;
            setting.id = static_cast<uint32_t>(std::strtoul(id, nullptr, 10));
            if (const char* value = element->Attribute("value")) setting.value = value;
            for (const XMLElement* option = element->FirstChildElement(); option != nullptr;
                 option = option->NextSiblingElement())
                if (const char* index = option->Attribute("index")) setting.options.push_back(index);
            settings.push_back(setting);
        }
        collectSettings(element->FirstChildElement(), settings);
    }
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The n-th setting with this id (settings may repeat an id).
const StyleSetting* nthWithId(const std::vector<StyleSetting>& settings, uint32_t id, int n) {
    // n counts down on matching ids only, because && skips the decrement otherwise: n = 1 passes
    // over the first match and returns the second.
    for (const StyleSetting& s : settings)
        if (s.id == id && n-- == 0) return &s;
    return nullptr;
}

}  // namespace

size_t StyleContent::optionCount() const {
    size_t count = 0;
    for (const StyleSetting& s : settings) count += s.options.size();
    return count;
}

std::optional<StyleContent> readStyle(const std::string& xml, std::string& error) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        error = std::string("not a valid XML document: ") + doc.ErrorStr();
        return std::nullopt;
    }
    const XMLElement* root = doc.RootElement();
    if (root == nullptr) {
        error = "the document has no root element";
        return std::nullopt;
    }
    StyleContent content;
    for (const XMLElement* tab = root->FirstChildElement(); tab != nullptr; tab = tab->NextSiblingElement()) {
        const char* key = tab->Attribute("key");
        // An element without a key is stored under an empty one, which keeps tabKeys and tabTexts
        // the same length; compareTabs uses an index found in one list for the other.
        content.tabKeys.push_back(key ? key : "");
        content.tabTexts.push_back(printed(*tab));
    }
    collectSettings(root->FirstChildElement(), content.settings);
    return content;
}

// Two texts that do not parse both give an empty string, so a caller has to rule that out before
// taking equal results as equal documents.
std::string canonicalXml(const std::string& xml) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return {};
    return printed(doc);
}

SensorChanges compareSettings(const StyleContent& merged, const StyleContent& dynamic) {
    SensorChanges changes;
    std::map<uint32_t, int> seen;
    for (const StyleSetting& before : merged.settings) {
        // seen pairs the k-th occurrence of an id in merged with the k-th in dynamic. If id 7
        // occurs twice in merged and once in dynamic, the first is paired and the second finds
        // nothing, so 7 is reported as removed. Settings found only in dynamic are not reported.
        const StyleSetting* after = nthWithId(dynamic.settings, before.id, seen[before.id]++);
        if (after == nullptr) {
            changes.removedSettings.push_back(before.id);
            continue;
        }
        SensorChanges::Options options{before.id, {}};
        for (const std::string& index : before.options)
            if (!contains(after->options, index)) options.removed.push_back(index);
        if (!options.removed.empty()) changes.removedOptions.push_back(options);
        if (before.value != after->value)
            changes.changedValues.push_back({before.id, before.value, after->value});
    }
    return changes;
}

void printSensorChanges(std::ostream& out, const StyleContent& merged, const StyleContent& dynamic,
                        const SensorChanges& changes) {
    out << "  tabs: " << dynamic.tabKeys.size() << " (";
    for (size_t i = 0; i < dynamic.tabKeys.size(); ++i) out << (i ? " " : "") << dynamic.tabKeys[i];
    out << ")\n";
    out << "  settings: " << merged.settings.size() << " in the merged style, " << dynamic.settings.size()
        << " offered\n";
    out << "  options: " << merged.optionCount() << " in the merged style, " << dynamic.optionCount()
        << " offered\n";
    for (uint32_t id : changes.removedSettings) out << "  setting removed: " << keyLabel(id) << "\n";
    for (const SensorChanges::Options& o : changes.removedOptions) {
        out << "  options removed by the sensor: " << keyLabel(o.id) << ":";
        for (const std::string& index : o.removed) out << " " << index;
        out << "\n";
    }
    for (const SensorChanges::Value& v : changes.changedValues)
        out << "  default from the sensor: " << keyLabel(v.id) << " " << v.before << " -> " << v.after
            << "\n";
}

// Each tab is matched with the first one of the same key in after; position plays no part, so a
// tab that merely moved is not reported. With A, B before and B, C after, A is removed, C is
// added, and B is replaced if its printed text differs.
TabChanges compareTabs(const StyleContent& before, const StyleContent& after) {
    TabChanges changes;
    for (size_t i = 0; i < before.tabKeys.size(); ++i) {
        auto it = std::find(after.tabKeys.begin(), after.tabKeys.end(), before.tabKeys[i]);
        if (it == after.tabKeys.end())
            changes.removed.push_back(before.tabKeys[i]);
        else if (after.tabTexts[static_cast<size_t>(it - after.tabKeys.begin())] != before.tabTexts[i])
            changes.replaced.push_back(before.tabKeys[i]);
    }
    for (const std::string& key : after.tabKeys)
        if (!contains(before.tabKeys, key)) changes.added.push_back(key);
    return changes;
}

}  // namespace sensorsim
