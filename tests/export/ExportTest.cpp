// The shared library exports exactly the controller class's public members, its free
// functions and its three globals, as the headers declare them; everything else (the
// implementation's classes, support layer, std template instances) stays hidden.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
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

// A list of paths as CMake passes it, separated by |.
std::set<std::string> split(const std::string& list) {
    std::set<std::string> items;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, '|'))
        if (!item.empty()) items.insert(item);
    return items;
}

// A header without its comments.
std::string headerCode(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::regex_replace(std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), " "),
                              std::regex(R"(//[^\n]*)"), " ");
}

// The member functions the class declares under an access label ("public" or "private").
std::set<std::string> members(const std::string& code, const std::string& cls, const std::string& access) {
    std::set<std::string> names;
    const size_t body = code.find("class SENSOR_API " + cls + " {");
    if (body == std::string::npos) return names;
    const std::string text = code.substr(body, code.find("\n};", body) - body);
    static const std::regex kLabel(R"(\b(public|protected|private):)");
    static const std::regex kFunction(R"((~?[A-Za-z_]\w*)\s*\()");
    std::sregex_iterator label(text.begin(), text.end(), kLabel), none;
    while (label != none) {
        const bool wanted = (*label)[1] == access;
        const size_t from = static_cast<size_t>(label->position() + label->length());
        ++label;
        const size_t to = label == none ? text.size() : static_cast<size_t>(label->position());
        if (!wanted) continue;
        const std::string section = text.substr(from, to - from);
        for (std::sregex_iterator it(section.begin(), section.end(), kFunction); it != none; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

// The free functions and globals that headers mark with SENSOR_API.
std::set<std::string> declaredApi(const std::set<std::string>& headers) {
    std::set<std::string> names;
    static const std::regex kDeclaration(R"(SENSOR_API\s+(?!class)[^;{(]*?\b([A-Za-z_]\w*)\s*[;(])");
    for (const std::string& header : headers) {
        const std::string code = headerCode(header);
        for (std::sregex_iterator it(code.begin(), code.end(), kDeclaration), none; it != none; ++it)
            names.insert((*it)[1]);
    }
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

    // The class as the installed header declares it.
    std::string controllerHeader;
    for (const std::string& header : split(SENSOR_PUBLIC_HEADERS))
        if (header.size() >= 19 && header.compare(header.size() - 19, 19, "ISensorController.h") == 0)
            controllerHeader = header;
    ASSERT_FALSE(controllerHeader.empty()) << "ISensorController.h is not among the installed headers";
    const std::string code = headerCode(controllerHeader);
    const std::set<std::string> publicMembers = members(code, "ISensorController", "public");
    ASSERT_TRUE(publicMembers.count("setParameters") && publicMembers.count("ISensorController") &&
                publicMembers.count("~ISensorController"))
        << "the header's public section was not read";
    // The one private member is the pointer to the implementation, no function.
    EXPECT_EQ(std::set<std::string>(), members(code, "ISensorController", "private"));

    const std::string prefix = "ISensorController::";
    for (const std::string& name : names) {
        if (name == "typeinfo for ISensorController" || name == "typeinfo name for ISensorController")
            continue;
        if (name.rfind(prefix, 0) == 0) {
            EXPECT_TRUE(publicMembers.count(name.substr(prefix.size())))
                << "exported, but not a public member in the installed header: " << name;
            continue;
        }
        EXPECT_TRUE(kFreeFunctionsAndGlobals.count(name)) << "unexpected export: " << name;
    }
    for (const std::string& member : publicMembers)
        EXPECT_TRUE(names.count(prefix + member)) << "missing: " << prefix << member;

    // Every free function and global is declared for export by a header of the library,
    // and exported.
    std::set<std::string> headers = split(SENSOR_PUBLIC_HEADERS);
    const std::set<std::string> declaring = split(SENSOR_DECLARING_HEADERS);
    headers.insert(declaring.begin(), declaring.end());
    const std::set<std::string> declared = declaredApi(headers);
    for (const std::string& name : kFreeFunctionsAndGlobals) {
        EXPECT_TRUE(names.count(name)) << "missing: " << name;
        EXPECT_TRUE(declared.count(name))
            << "exported without a SENSOR_API declaration in a header: " << name;
    }
}

}  // namespace
