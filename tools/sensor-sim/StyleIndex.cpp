/*
 * Turns the XML text of a style into a lookup from setting key to label, limits and options, and
 * puts those limits into words. StyleIndex::parse walks the element tree with the recursive index
 * function, which fills a single map; find answers from that map, and limitsInWords works on one
 * setting found there. Text that does not parse gives an empty index instead of an error, so every
 * later find returns nullptr.
 */
#include "StyleIndex.h"

#include <tinyxml2.h>

#include <cctype>

#include "KeyNames.h"

namespace sensorsim {

namespace {

std::optional<long long> integerAttribute(const tinyxml2::XMLElement* e, const char* name) {
    const char* text = e->Attribute(name);
    if (text == nullptr) return std::nullopt;
    return parseInteger(text, INT64_MIN, INT64_MAX);
}

// Any text other than exactly "0" or "false" switches the flag on, including an empty one; a
// missing attribute means off.
bool flagAttribute(const tinyxml2::XMLElement* e, const char* name) {
    const char* text = e->Attribute(name);
    return text != nullptr && std::string(text) != "0" && std::string(text) != "false";
}

// Handles e and its following siblings. An element without an id in the 32-bit range is treated as
// a container and searched deeper; 4294967296, for instance, is one too large. An element with a
// valid id is a setting, and its children are read only as options, so a setting nested inside
// another is not indexed.
void index(const tinyxml2::XMLElement* e, std::map<uint32_t, SettingInfo>& settings) {
    for (; e != nullptr; e = e->NextSiblingElement()) {
        const auto id = integerAttribute(e, "id");
        if (!id || *id < 0 || *id > UINT32_MAX) {
            index(e->FirstChildElement(), settings);
            continue;
        }
        SettingInfo setting;
        setting.key = static_cast<uint32_t>(*id);
        const char* label = e->Attribute("label");
        setting.label = label != nullptr ? label : keyLabel(setting.key);
        setting.type = e->Attribute("type") ? e->Attribute("type") : "";
        std::string kind = setting.type;
        // Lower-cases a copy, so "Button" counts as an action while type keeps the style's
        // spelling. The cast to unsigned char is needed because tolower is undefined for negative
        // char values.
        for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        setting.action = kind == "button";
        setting.min = integerAttribute(e, "min");
        setting.max = integerAttribute(e, "max");
        setting.readonly = flagAttribute(e, "readonly");
        setting.unit = e->Attribute("unit") ? e->Attribute("unit") : "";
        for (const tinyxml2::XMLElement* o = e->FirstChildElement(); o != nullptr;
             o = o->NextSiblingElement()) {
            const auto option = integerAttribute(o, "index");
            // Children without a readable index are not options and are passed over. An option
            // without a label shows its number, so index 3 becomes "3".
            if (!option) continue;
            const char* text = o->Attribute("label");
            setting.options.emplace_back(static_cast<int>(*option),
                                         text != nullptr ? text : std::to_string(*option));
        }
        settings.emplace(setting.key, std::move(setting));  // the first of a key counts, as in the library
    }
}

}  // namespace

StyleIndex StyleIndex::parse(const std::string& style) {
    StyleIndex result;
    tinyxml2::XMLDocument doc;
    if (style.empty() || doc.Parse(style.c_str(), style.size()) != tinyxml2::XML_SUCCESS ||
        !doc.RootElement())
        return result;
    const tinyxml2::XMLElement* root = doc.RootElement();
    const char* lang = root->Attribute("lang") ? root->Attribute("lang") : root->Attribute("xml:lang");
    if (lang != nullptr) result.m_language = lang;
    index(root->FirstChildElement(), result.m_settings);
    return result;
}

// The pointer leads into this index's own map, so it must not be used after the index is destroyed
// or assigned anew.
const SettingInfo* StyleIndex::find(uint32_t key) const {
    const auto found = m_settings.find(key);
    return found == m_settings.end() ? nullptr : &found->second;
}

// Options take precedence over min and max. Auto (0), Manual (1) and Iris (2) are joined as "Auto
// (0), Manual (1) or Iris (2)". A range needs both limits; with just one of them the wording falls
// back to a whole number.
std::string limitsInWords(const SettingInfo& setting) {
    if (!setting.options.empty()) {
        std::string words = setting.label + " is one of ";
        for (size_t i = 0; i < setting.options.size(); ++i) {
            if (i > 0) words += i + 1 == setting.options.size() ? " or " : ", ";
            words += setting.options[i].second + " (" + std::to_string(setting.options[i].first) + ")";
        }
        return words;
    }
    if (setting.min && setting.max)
        return setting.label + " goes from " + std::to_string(*setting.min) + " to " +
               std::to_string(*setting.max) + (setting.unit.empty() ? "" : " " + setting.unit);
    return setting.label + " takes a whole number";
}

}  // namespace sensorsim
