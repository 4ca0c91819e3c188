/*
 * Reads from a controller's style document which values each key accepts, and from its parameter
 * text which values are set now. parseStyleLimits walks the XML through collect and fills a map by
 * key; KeyLimits::allows then judges a value against one entry.
 */
#include "StyleLimits.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorKeyVal.h>

namespace sensoronvif {

namespace {

void collect(const tinyxml2::XMLElement* p_pParent, StyleLimits& p_objOut) {
    for (const tinyxml2::XMLElement* e = p_pParent->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        // Any other element is treated as a grouping and searched to any depth; a setting itself
        // is not searched for nested settings.
        if (std::strcmp(e->Name(), "setting") != 0) {
            collect(e, p_objOut);
            continue;
        }
        unsigned id = 0;
        if (e->QueryUnsignedAttribute("id", &id) != tinyxml2::XML_SUCCESS) continue;
        // Read-only settings get no entry, so find returns null for them unless a writable setting
        // has the same key.
        if (e->IntAttribute("readonly", 0) != 0) continue;
        KeyLimits limits;
        // A slider needs both bounds in order; with one missing or min above max, only the options
        // count.
        limits.slider = e->QueryIntAttribute("min", &limits.min) == tinyxml2::XML_SUCCESS &&
                        e->QueryIntAttribute("max", &limits.max) == tinyxml2::XML_SUCCESS &&
                        limits.min <= limits.max;
        for (const tinyxml2::XMLElement* o = e->FirstChildElement("option"); o != nullptr;
             o = o->NextSiblingElement("option")) {
            int index = 0;
            if (o->QueryIntAttribute("index", &index) == tinyxml2::XML_SUCCESS)
                limits.options.push_back(index);
        }
        // The first setting of a key is the one the page shows.
        p_objOut.keys.emplace(id, limits);
    }
}

}  // namespace

bool KeyLimits::allows(int p_nValue) const {
    if (slider) return p_nValue >= min && p_nValue <= max;
    // A key with neither range nor options, such as a button, allows no value.
    return std::find(options.begin(), options.end(), p_nValue) != options.end();
}

const KeyLimits* StyleLimits::find(u32 p_nKey) const {
    const auto it = keys.find(p_nKey);
    return it == keys.end() ? nullptr : &it->second;
}

StyleLimits parseStyleLimits(const std::string& p_strStyle) {
    StyleLimits out;
    tinyxml2::XMLDocument doc;
    // Unreadable text gives empty limits, so no key is found.
    if (doc.Parse(p_strStyle.data(), p_strStyle.size()) != tinyxml2::XML_SUCCESS ||
        doc.RootElement() == nullptr)
        return out;
    collect(doc.RootElement(), out);
    return out;
}

StyleLimits styleLimitsOf(ISensorController& p_objController) {
    return parseStyleLimits(p_objController.getUIStyleFile());
}

std::map<u32, int> currentValues(ISensorController& p_objController) {
    std::string text;
    p_objController.getAllParameters(text);
    // The number of opening brackets sets the room for records; the extra one keeps the buffer
    // from being empty when there are none.
    const size_t groups = static_cast<size_t>(std::count(text.begin(), text.end(), '('));
    std::vector<KeyVal> records(groups + 1);
    u32 count = 0;
    keyval_str2st(text, records.data(), static_cast<u32>(records.size()), count);
    std::map<u32, int> out;
    // emplace keeps the first record if a key comes twice.
    for (u32 i = 0; i < count; ++i) out.emplace(records[i].key, records[i].value);
    return out;
}

}  // namespace sensoronvif
