// The shared library exports exactly the controller class, its free functions and its
// three globals; everything else (support layer, std template instances) stays hidden.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>

namespace {

// Names of the dynamic symbols the library defines, demangled, without parameter lists.
std::set<std::string> exportedNames() {
    std::set<std::string> names;
    const std::string cmd = std::string("nm -D --defined-only -C '") + SENSORDLL_PATH + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // "<address> <type> <name>"
        size_t first = text.find(' ');
        size_t second = text.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string name = text.substr(second + 1);
        name = name.substr(0, name.find_first_of("([\n"));  // no parameters, no "[abi:cxx11]"
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

const std::set<std::string> kFreeFunctionsAndGlobals = {
    "getFileLen",
    "loadFromFile",
    "saveToFile",
    "keyValFromFile",
    "keyValToFile",
    "getVersion",
    "setVersion",
    "initSysConf",
    "uinitSysConf",
    "getDetailFieldTou32",
    "getDetailFieldToStr",
    "mergeStyle",
    "updateStyleTab",
    "getDnaStyle",
    "doDnaStyle",
    "getDnaValbyCmdId",
    "getNodebyCmdId",
    "DeleteNode",
    "ModifyNodebyCmdId",
    "getFctData",
    "style2KeyVal",
    "keyval_correct",
    "keyval_str2st",
    "keyval_st2str",
    "updateDebugLevel",
    "setshowBeawayFalg",
    "getshowBeawayFalg",
    "g_nDebugLevel",
    "g_bEnAssert",
    "g_bShoWBeawayFalg",
    // The texts of change events.
    "sensorEventKindName",
    "switchReasonName",
    "valueSourceName",
    "sensorEventText",
};

TEST(ExportTest, OnlyThePublicApiIsExported) {
    const std::set<std::string> names = exportedNames();
    ASSERT_FALSE(names.empty()) << "nm gave no symbols";
    for (const std::string& name : names) {
        const bool member = name.rfind("ISensorController::", 0) == 0 || name == "typeinfo for ISensorController" ||
                            name == "typeinfo name for ISensorController";
        EXPECT_TRUE(member || kFreeFunctionsAndGlobals.count(name)) << "unexpected export: " << name;
    }
    for (const std::string& name : kFreeFunctionsAndGlobals) EXPECT_TRUE(names.count(name)) << "missing: " << name;
    for (const char* method : {"ISensorController::ISensorController", "ISensorController::init",
                               "ISensorController::setParameters", "ISensorController::getUIStyleFile",
                               "ISensorController::resetParameters", "ISensorController::getZoomValue"})
        EXPECT_TRUE(names.count(method)) << "missing: " << method;
}

}  // namespace
