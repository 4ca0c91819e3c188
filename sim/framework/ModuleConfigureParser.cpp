// Module configuration file, XML:
//
//   <moduleConfig>
//     <module id="3" hardwareModel="Hi3516AV200" hardwareCode="IPC-B2">
//       <parameters>...</parameters>
//       <detail>(max_scheme=4)(isInfrared=1)</detail>
//     </module>
//     ...
//   </moduleConfig>
//
// A module fits a unit when each of its hardwareModel and hardwareCode attributes is
// absent or equal to the unit's. Fitting modules are taken in file order. A missing or
// non-numeric id is 0, a missing <parameters> or <detail> an empty text; the texts lose
// the white space around them, which an indented file adds.

#include <tinyxml2.h>

#include <string>

#include <sensordll/platform/ModuleConfigure.h>

#include "FaultPoint.h"

namespace {

const char kRoot[] = "moduleConfig";
const char kModule[] = "module";

bool attributeFits(const tinyxml2::XMLElement& module, const char* name, const std::string& wanted) {
    const char* value = module.Attribute(name);
    return value == nullptr || wanted == value;
}

std::string trimmed(const char* text) {
    if (text == nullptr) return std::string();
    const std::string s(text);
    const char* blanks = " \t\r\n";
    const std::string::size_type first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string childText(const tinyxml2::XMLElement& module, const char* name) {
    const tinyxml2::XMLElement* child = module.FirstChildElement(name);
    return child == nullptr ? std::string() : trimmed(child->GetText());
}

}  // namespace

bool ModuleConfigureParser::parse(const std::string& path, const std::string& hardwareModel,
                                  const std::string& hardwareCode, std::vector<ModuleConfigure>& list) {
    if (simfaults::faultFor(simfaults::Op::ParseModules, path.c_str()).silent) return true;
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr || std::string(root->Name()) != kRoot) return false;

    std::vector<ModuleConfigure> found;
    for (const tinyxml2::XMLElement* module = root->FirstChildElement(kModule); module != nullptr;
         module = module->NextSiblingElement(kModule)) {
        if (!attributeFits(*module, "hardwareModel", hardwareModel) ||
            !attributeFits(*module, "hardwareCode", hardwareCode)) {
            continue;
        }
        ModuleConfigure config;
        config.setModuleId(module->IntAttribute("id", 0));
        config.setParameters(childText(*module, "parameters"));
        config.setDetail(childText(*module, "detail"));
        found.push_back(config);
    }
    list.insert(list.end(), found.begin(), found.end());
    return true;
}
