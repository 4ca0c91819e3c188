/*
 * Feeds short XML, INI and separated texts to ModuleConfigureParser, SystemInfoParser and
 * StringHandler::split and checks what they take, skip and reject. The parser tests on the fixture
 * write their text into a temporary directory and pass the parser its path. Output objects are
 * filled beforehand, which shows that parsed modules and pieces are appended and that a failed
 * parse changes nothing. The sample test chains the two parsers: the model and code read from the
 * machine file choose the modules taken from the XML.
 */
#include <string>
#include <vector>

#include <sensordll/platform/MachineInfo.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/platform/StringHandler.h>

#include "FrameworkTestUtil.h"
#include "SensorTestFixture.h"

namespace {

using fwtest::writeAll;

// The modules differ in which attributes they carry: 3 and 8 name a model and a code, 6 and 7 a
// model alone, 5 neither. Entry 9 has another element name and must not be taken for a module.
const char kModules[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<moduleConfig>
  <module id="3" hardwareModel="Hi3516AV200" hardwareCode="IPC-B2">
    <parameters>lens=motor</parameters>
    <detail>
      (max_scheme=4)(isInfrared=1)
    </detail>
  </module>
  <module id="5"><detail>(max_scheme=2)</detail></module>
  <module id="6" hardwareModel="Hi3519"/>
  <module id="7" hardwareModel="Hi3516AV200"/>
  <module id="8" hardwareModel="Hi3516AV200" hardwareCode="IPC-X"/>
  <other id="9"/>
</moduleConfig>
)";

class ConfigTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = m_root.dir() + "/" + name;
        writeAll(path, content);
        return path;
    }

    // Made anew for each test along with the fixture, so files written by one test are not there
    // in the next.
    sensortest::TempRoot m_root{false};
};

// Keeps the order of the list, so comparing the result checks the order of the modules as well as
// the choice.
std::vector<int> ids(const std::vector<ModuleConfigure>& list) {
    std::vector<int> out;
    for (const ModuleConfigure& m : list) out.push_back(m.getModuleId());
    return out;
}

TEST_F(ConfigTest, ModulesThatFitTheUnitAreAppendedInFileOrder) {
    const std::string file = write("moduleConfig.xml", kModules);
    // An attribute that is absent fits any unit, and one that is present must match. For
    // Hi3516AV200 with IPC-B2, module 3 matches both, 5 asks for nothing and 7 names just the
    // model, while 6 has another model and 8 another code. A unit with empty texts gets module 5
    // alone.
    const struct {
        const char* model;
        const char* code;
        std::vector<int> ids;
    } cases[] = {
        {"Hi3516AV200", "IPC-B2", {3, 5, 7}},
        {"Hi3516AV200", "IPC-X", {5, 7, 8}},
        {"Hi3519", "IPC-B2", {5, 6}},
        {"", "", {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + "/" + c.code);
        std::vector<ModuleConfigure> list(1);  // what the caller had stays in front
        // An id that the file does not use, so the caller's entry can be told from the parsed
        // ones.
        list[0].setModuleId(100);
        ASSERT_TRUE(ModuleConfigureParser::parse(file, c.model, c.code, list));
        std::vector<int> expected = {100};
        expected.insert(expected.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(expected, ids(list));
    }
}

TEST_F(ConfigTest, ModuleTextsAreTakenWithoutSurroundingBlanks) {
    const std::string file = write("moduleConfig.xml", kModules);
    std::vector<ModuleConfigure> list;
    ASSERT_TRUE(ModuleConfigureParser::parse(file, "Hi3516AV200", "IPC-B2", list));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ("lens=motor", list[0].getParameters());
    // In the file this text stands on a line of its own, with line breaks and indentation around
    // it, which must be gone here.
    EXPECT_EQ("(max_scheme=4)(isInfrared=1)", list[0].getDetail());
    // Module 5 has no parameters element; that reads as an empty text and is no error.
    EXPECT_EQ("", list[1].getParameters());
    EXPECT_EQ("(max_scheme=2)", list[1].getDetail());
    EXPECT_EQ("", list[2].getDetail());
}

TEST_F(ConfigTest, UnusableModuleFilesAreRejectedAndLeaveTheList) {
    // "unclosed" breaks off after a complete module tag, so a parser that appended while reading
    // would leave that module in the list. "other root" is well-formed XML and is rejected for the
    // name of its root alone.
    const struct {
        const char* name;
        const char* content;  // null: no file
    } cases[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"unclosed", "<moduleConfig><module id=\"1\">"},
        {"not xml", "(max_scheme=4)"},
        {"other root", "<config><module id=\"1\"/></config>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            c.content != nullptr ? write("bad.xml", c.content) : m_root.dir() + "/absent.xml";
        // Two entries to start with, so that both a cleared list and an added module would change
        // the size.
        std::vector<ModuleConfigure> list(2);
        EXPECT_FALSE(ModuleConfigureParser::parse(file, "Hi3516AV200", "IPC-B2", list));
        EXPECT_EQ(2u, list.size());
    }
    std::vector<ModuleConfigure> list;
    // A document with the right root and no modules is valid: the parse succeeds and adds nothing.
    EXPECT_TRUE(ModuleConfigureParser::parse(write("none.xml", "<moduleConfig/>"), "m", "c", list));
    EXPECT_TRUE(list.empty());
}

// None of these values occurs in the files below, so a field that still holds one was not set by
// the parser.
MachineInfo presetInfo() {
    MachineInfo info;
    info.setDeviceType(99);
    info.setHardwareModel("preset-model");
    info.setHardwareCode("preset-code");
    return info;
}

TEST_F(ConfigTest, MachineInfoIsReadFromTheMachineSection) {
    // The other section comes first with its own deviceType, so a parser that ignored section
    // names could take the 4. The blanks around the equals sign are dropped, and the comment line
    // and the unknown key serial are passed over.
    const std::string file = write("machineinfo.ini",
                                   "; factory data\n[other]\ndeviceType=4\n"
                                   "[machine]\ndeviceType = 13\nhardwareModel=Hi3516AV200\n"
                                   "hardwareCode=IPC-B2\nserial=123\n");
    MachineInfo info = presetInfo();
    ASSERT_TRUE(SystemInfoParser::parseMachineInfo(file, info));
    EXPECT_EQ(13, info.getDeviceType());
    EXPECT_EQ("Hi3516AV200", info.getHardwareModel());
    EXPECT_EQ("IPC-B2", info.getHardwareCode());
}

TEST_F(ConfigTest, MachineInfoKeysTheFileLacksKeepTheirValues) {
    MachineInfo info = presetInfo();
    ASSERT_TRUE(SystemInfoParser::parseMachineInfo(write("m.ini", "[machine]\nhardwareModel=X\n"), info));
    EXPECT_EQ(99, info.getDeviceType());
    EXPECT_EQ("X", info.getHardwareModel());
    EXPECT_EQ("preset-code", info.getHardwareCode());
}

TEST_F(ConfigTest, UnusableMachineInfoIsRejectedAndChangesNothing) {
    // Some rows hold a good hardwareModel=X before the bad line. The checks after the parse expect
    // the preset model even then, so values may be handed over just when the whole file has proved
    // usable.
    const struct {
        const char* name;
        const char* content;  // null: no file
    } cases[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"no machine section", "[other]\ndeviceType=1\n"},
        {"line without equals", "[machine]\nhardwareModel=X\ngarbage\n"},
        {"unclosed section", "[machine\ndeviceType=1\n"},
        {"deviceType not a number", "[machine]\nhardwareModel=X\ndeviceType=abc\n"},
        {"deviceType with trailing text", "[machine]\ndeviceType=1x\n"},
        {"deviceType out of range", "[machine]\ndeviceType=99999999999\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            c.content != nullptr ? write("bad.ini", c.content) : m_root.dir() + "/absent.ini";
        MachineInfo info = presetInfo();
        EXPECT_FALSE(SystemInfoParser::parseMachineInfo(file, info));
        EXPECT_EQ(99, info.getDeviceType());
        EXPECT_EQ("preset-model", info.getHardwareModel());
        EXPECT_EQ("preset-code", info.getHardwareCode());
    }
}

// The sample camera file system is written in the formats this parser reads.
TEST(SampleFilesTest, MachineInfoAndModuleConfigurationParse) {
    const std::string rootfs = std::string(SENSOR_SOURCE_DIR) + "/data/rootfs";
    MachineInfo info;
    ASSERT_TRUE(
        SystemInfoParser::parseMachineInfo(rootfs + "/mnt/mtd/code/factory_setting/machineinfo.ini", info));
    EXPECT_NE(0, info.getDeviceType());
    EXPECT_FALSE(info.getHardwareModel().empty());

    std::vector<ModuleConfigure> list;
    // Both arguments come from the machine file parsed above, so this also checks that the two
    // sample files fit each other.
    ASSERT_TRUE(ModuleConfigureParser::parse(rootfs + "/hd1/moduleConfig/moduleConfig.xml",
                                             info.getHardwareModel(), info.getHardwareCode(), list));
    ASSERT_FALSE(list.empty());
    EXPECT_NE(std::string::npos, list[0].getDetail().find("(max_scheme="));
}

TEST(StringHandlerTest, SplitAppendsEveryPieceInOrder) {
    // A text with n separators gives n + 1 pieces, empty ones included: ",a,,b" has three commas
    // and becomes "", "a", "", "b". An empty text is one empty piece, and an empty separator
    // leaves the text whole.
    const struct {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"1,2,3", ",", {"1", "2", "3"}},
        {",a,,b", ",", {"", "a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {"", ",", {""}},
        {"no separator", ",", {"no separator"}},
        {" a , b ", ",", {" a ", " b "}},  // blanks are kept
        {"a::b", "::", {"a", "b"}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Shows that split adds to the list and does not clear it.
        std::vector<std::string> list = {"kept"};
        StringHandler::split(c.text, list, c.separator);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(expected, list);
    }
}

}  // namespace
