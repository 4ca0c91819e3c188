// System configuration: detail fields, device types and style documents, release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "SensorFile.h"
#include "SensorTestFixture.h"
#include "StyleTestSupport.h"
#include "sensor.h"

using sensortest::assertionCount;
using sensortest::assertionPair;
using ::testing::HasSubstr;

namespace {

// A result of -1 goes with an untouched output, which 77 makes visible. A field that is found but
// holds no number gives 0 with the value 0, as "(max_scheme=abc)" does.
TEST(DetailFieldTest, NumericField) {
    struct Case {
        const char* detail;
        int result;
        u32 value;  // 77: left alone
    };
    // In " -1x" the leading blank is skipped and reading stops at the x; -1 stored in a u32 is
    // 0xffffffff. "0x10" is read as decimal and stops at its x, which leaves 0. The nine
    // characters kept of the long number, 123456789, still fit a u32.
    const Case cases[] = {
        {"(isInfrared=1)", -1, 77},
        {"(max_scheme=2)(isInfrared=1)", 0, 2},
        {"(isInfrared=1)(max_scheme=6)", 0, 6},
        {"(max_scheme=abc)", 0, 0},
        {"(max_scheme=3", -1, 77},                   // no ")" after the "="
        {"(max_scheme)", -1, 77},                    // no "=" after the name
        {"(max_scheme)(lens=5)", 0, 5},              // the next group's "=" is taken
        {"(old_max_scheme=9)(max_scheme=2)", 0, 9},  // plain substring search
        {"(max_scheme= -1x)", 0, 0xffffffffu},
        {"(max_scheme=0x10)", 0, 0},
        {"(max_scheme=1234567890123)", 0, 123456789},  // cut to 9 characters
        {"(max_scheme=)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        u32 value = 77;
        EXPECT_EQ(getDetailFieldTou32(c.detail, "max_scheme", &value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

// The output needs ten bytes: nine characters and the terminator. "ABCDEFGHIJKLMNOP" therefore
// comes back as "ABCDEFGHI".
TEST(DetailFieldTest, TextFieldIsCutToNineCharacters) {
    struct Case {
        const char* detail;
        int result;
        const char* value;
    };
    const Case cases[] = {
        {"(lens=12345A)", 0, "12345A"},
        {"(lens=)", 0, ""},
        {"(model=B3)", -1, ""},
        {"(lens=ABCDEFGHIJKLMNOP)", 0, "ABCDEFGHI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        char buf[16];
        // Zeroed because a missing field, as in "(model=B3)", must still compare equal to "".
        memset(buf, 0, 10);
        // Guard bytes behind the ten allowed; the last check of the loop fails if the copy runs
        // past them.
        memset(buf + 10, '#', 6);
        EXPECT_EQ(getDetailFieldToStr(c.detail, "lens", buf), c.result);
        EXPECT_STREQ(buf, c.value);
        EXPECT_EQ(std::string(buf + 10, 6), "######");
    }
}

// Holds one configuration record for each test. A test that loads it again calls uinitSysConf
// first, since the record owns the style text.
class SysConfTest : public sensortest::SensorTest {
protected:
    // Documents that say which of the three choices was loaded.
    void writeMarkedDocuments() {
        const struct {
            const char* suffix;
            const char* name;
        } choices[] = {{"", "general"}, {"_dome", "dome"}, {"_Thermal", "Thermal"}};
        for (const auto& choice : choices) {
            // The tab key names the choice, so a search in the loaded style tells which file was
            // taken.
            root().writeFile(std::string(SNS_STYLE_DIR "style/Style") + choice.suffix + ".xml",
                             std::string("<style><tab key=\"") + choice.name + "\"/></style>");
            // A document without rules gives the merge nothing to apply, so the marking key
            // survives it.
            root().writeFile(
                std::string(SNS_STYLE_DIR "styleDiversity/StyleDiversity") + choice.suffix + ".xml",
                "<rules/>");
        }
    }
    // Loads m_conf and returns what was printed meanwhile. Success is expected even where files
    // are missing or the device type is rejected: those cases show only in the returned text.
    std::string init(int channel, const ModuleConfigure& module = ModuleConfigure()) {
        return captureStdout([&] { EXPECT_EQ(initSysConf(channel, module, &m_conf), SNS_SUCCESS); });
    }
    // Also runs after a test that has already released the record, so it relies on repeated
    // release being harmless.
    void TearDown() override {
        uinitSysConf(&m_conf);
        sensortest::SensorTest::TearDown();
    }
    // Cleared by the braces, because some tests release the record before their first init.
    SysConfig m_conf{};
};

// Rebuilds the condition as the failed assertion prints it, so the order and spelling of the names
// must match the checked expression: "DeviceType::IPCAMERA == p_stSysConf->nDeviceType ||
// DeviceType::FACE_DETECT == ..." and so on.
std::string deviceTypeCheckText() {
    const char* names[] = {"IPCAMERA",
                           "FACE_DETECT",
                           "VEHICLE_DETECT",
                           "AIMULTI_OBJECT_DETECT",
                           "IPDOME",
                           "LPR",
                           "IPP",
                           "HUMAN_TEMPERATURE",
                           "THERMAL_DEVICE",
                           "THERMAL_DOUBLE_SENSOR_DEVICE",
                           "FISHEYE",
                           "DOMECORE",
                           "THERMAL_DOUBLE_SENSOR_DOME_DEVICE",
                           "DOMECORE_THERMAL_DEVICE"};
    std::string text;
    for (const char* name : names) {
        if (!text.empty()) text += " || ";
        text += std::string("DeviceType::") + name + " == p_stSysConf->nDeviceType";
    }
    return text;
}

TEST_F(SysConfTest, DeviceTypeAndChannelChooseTheDocuments) {
    writeMarkedDocuments();
    struct Case {
        int deviceType;
        int channel;
        const char* documents;
        bool rejected;
    };
    // The channel matters only for some types: 13 takes the general documents on channel 1 and the
    // thermal ones on 2, 19 goes from dome to thermal, and 1 stays general on both. The rejected
    // type 2 is reported but still loads the dome documents.
    const Case cases[] = {
        {1, 1, "general", false},  {1, 2, "general", false},  {15, 2, "general", false},
        {13, 1, "general", false}, {13, 2, "Thermal", false}, {17, 2, "Thermal", false},
        {19, 1, "dome", false},    {19, 2, "Thermal", false}, {4, 2, "dome", false},
        {104, 1, "dome", false},   {2, 1, "dome", true},      {2, 2, "dome", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("device type " + std::to_string(c.deviceType) + " channel " + std::to_string(c.channel));
        uinitSysConf(&m_conf);
        root().writeMachineInfo(c.deviceType);
        const std::string out = init(c.channel);
        EXPECT_EQ(m_conf.nDeviceType, static_cast<u32>(c.deviceType));
        // Fatal, because the substring match below needs a real string.
        ASSERT_NE(m_conf.szUIStyle, nullptr);
        EXPECT_THAT(m_conf.szUIStyle, HasSubstr(std::string("key=\"") + c.documents + "\""));
        if (c.rejected) {
            EXPECT_THAT(out,
                        HasSubstr(assertionPair(deviceTypeCheckText(),
                                                "machineinfo, devicetype(" + std::to_string(c.deviceType) +
                                                    ") error, must be 1 or 4 or 8 or 9 or 13\n")));
            EXPECT_EQ(assertionCount(out), 1);
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(SysConfTest, RecordHoldsTheModuleCopyAndTheMergedStyle) {
    writeMarkedDocuments();
    root().writeMachineInfo(1);
    ModuleConfigure module;
    module.setModuleId(42);
    // The scheme field stands first so that it survives the cut: 14 + 600 characters are stored as
    // 511. The 300 parameter characters likewise end at 255.
    module.setDetail("(max_scheme=2)" + std::string(600, 'd'));
    module.setParameters(std::string(300, 'p'));
    EXPECT_EQ(init(1, module), "");

    EXPECT_EQ(m_conf.moduleConfig.nModuleId, 42);
    EXPECT_STREQ(m_conf.moduleConfig.szReserved1, "xxx");
    EXPECT_STREQ(m_conf.moduleConfig.szReserved2, "xxx");
    EXPECT_EQ(strlen(m_conf.moduleConfig.szDetail), 511u);
    EXPECT_EQ(strlen(m_conf.moduleConfig.szParameters), 255u);
    EXPECT_EQ(m_conf.nSchemeSum, 2u);
    EXPECT_EQ(m_conf.nLanguageSum, 0u);
    EXPECT_EQ(m_conf.pLanguage, nullptr);
    // The style in memory and the merged file on disk must be the same text.
    EXPECT_EQ(std::string(m_conf.szUIStyle), root().readFile(SNS_MERGE_STYLE_FILE));

    uinitSysConf(&m_conf);
    EXPECT_EQ(m_conf.szUIStyle, nullptr);
    uinitSysConf(&m_conf);  // a second release frees nothing twice
}

// The detail text lacks max_scheme, so the field lookup fails and the count falls back to 4.
TEST_F(SysConfTest, SchemeCountDefaultsToFour) {
    writeMarkedDocuments();
    root().writeMachineInfo(1);
    ModuleConfigure module;
    module.setDetail("(isInfrared=1)");
    init(1, module);
    EXPECT_EQ(m_conf.nSchemeSum, 4u);
}

// A scheme count beyond what the flash and the memory can hold is reported and capped.
TEST_F(SysConfTest, SchemeCountIsCapped) {
    writeMarkedDocuments();
    root().writeMachineInfo(1);
    struct Case {
        const char* detail;
        u32 schemes;
        bool reported;
    };
    // 32 is the last count accepted silently. " -1x" becomes 0xffffffff, an unsigned value, so it
    // is capped from above like the large numbers.
    const Case cases[] = {
        {"(max_scheme=32)", 32, false},
        {"(max_scheme=33)", 32, true},
        {"(max_scheme=99999999)", 32, true},
        {"(max_scheme= -1x)", 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        uinitSysConf(&m_conf);
        ModuleConfigure module;
        module.setDetail(c.detail);
        const std::string out = init(1, module);
        EXPECT_EQ(m_conf.nSchemeSum, c.schemes);
        EXPECT_EQ(c.reported, out.find("p_stSysConf->nSchemeSum <= kMaxSchemeSum") != std::string::npos)
            << out;
    }
}

// With no machine info to give a device type, the dome pair is looked up, so these are the
// documents removed.
TEST_F(SysConfTest, MissingFilesAreReportedAndLeaveAnEmptyStyle) {
    root().remove("/mnt/mtd/code/factory_setting/machineinfo.ini");
    root().remove(SNS_STYLE_DIR "style/Style_dome.xml");
    root().remove(SNS_STYLE_DIR "styleDiversity/StyleDiversity_dome.xml");
    const std::string out = init(1);
    // The last condition follows from the second: with no style loaded, the parser is handed empty
    // text.
    for (const char* condition : {"SystemInfoParser::parseMachineInfo(\"/mnt/mtd/code/factory_setting/"
                                  "machineinfo.ini\", machineInfo)",
                                  "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                                  "getFileLen(strStyleFileName.c_str())) > 0",
                                  "loadFromFile(strStyleDivFileName.c_str(), ui_styleDiversity, "
                                  "getFileLen(strStyleDivFileName.c_str())) > 0",
                                  "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"}) {
        EXPECT_THAT(out, HasSubstr(std::string(condition) + "   ~~~Assertion failed.\n"));
    }
    // The buffer exists even though nothing was loaded, so readers of the style get an empty
    // string and not a null pointer.
    ASSERT_NE(m_conf.szUIStyle, nullptr);
    EXPECT_STREQ(m_conf.szUIStyle, "");
}

}  // namespace
