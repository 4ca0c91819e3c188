// Ranges of the exposure and lens settings, the style file and the language files.
#include "HandlersTestSupport.h"

namespace handlerstest {
namespace {

using sensortest::countOf;

// Gives the sensor a short command list of its own, so each test knows which commands are listed,
// with which default and values. KEY_IRIS_POSITION is left out on purpose, for the test of an
// unlisted command.
class RangeTest : public BareControllerTest {
protected:
    void SetUp() override {
        BareControllerTest::SetUp();
        iasim::SensorProfile profile = iasim::defaultProfile();
        profile.dynamicCommands = {
            {KEY_MAX_SHUTTER, 0, 3, {1, 3, 5}},
            {KEY_FIX_SHUTTER, 1, 9, {2, 4}},  // no value list
            {KEY_BRIGHTNESS, 0, 50, {0, 50, 100}},
            {KEY_AUTO_FOCUS_NEAR_LIMIT, 0, 2, {1, 2, 3}},
        };
        iasim::setProfile(0, profile);
    }
};

// The items are appended to the caller's string, separated by single spaces, so "pre:" survives. A
// caller who wants the range alone must pass an empty string. The printed line shows the combined
// text too.
TEST_F(RangeTest, ListsDefaultAndItemsOfARangeCommand) {
    int def = -1;
    std::string range = "pre:";
    std::string printed =
        captureStdout([&] { EXPECT_TRUE(ctrl().getSensorParamRange(KEY_MAX_SHUTTER, def, range)); });
    EXPECT_EQ(3, def);
    EXPECT_EQ("pre:1 3 5", range);
    EXPECT_EQ(1, countOf(printed, "cmd=49 DefaltParam=3 strParamRange=pre:1 3 5\n"));
}

// In all three rows the outputs keep their old contents. The last row still answers true, so true
// alone does not mean that a default or a range was written.
TEST_F(RangeTest, OtherCommandsReportNothing) {
    const struct {
        const char* name;
        int cmd;
        bool result;
    } rows[] = {
        {"dynamic but not a range command", KEY_BRIGHTNESS, false},
        {"range command the sensor does not list", KEY_IRIS_POSITION, false},
        {"record without a value list", KEY_FIX_SHUTTER, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int def = -7;
        std::string range = "keep";
        EXPECT_EQ(row.result, ctrl().getSensorParamRange(row.cmd, def, range));
        EXPECT_EQ(-7, def);
        EXPECT_EQ("keep", range);
    }
    // The brightness row is turned down before the sensor is asked for a range.
    EXPECT_TRUE(iasim::callsFor(KEY_BRIGHTNESS, IA_CMD_OPT_GET_PARAM_RNAGE).empty());
}

TEST_F(RangeTest, DroppedOrFailedQueryReadsAsEmpty) {
    // The zoom/focus lock drops the query of 1537; a refused query of 49 fails. Neither
    // may report what happened to lie in memory.
    setLock(true);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int def = -1;
    std::string range;
    EXPECT_TRUE(ctrl().getSensorParamRange(KEY_AUTO_FOCUS_NEAR_LIMIT, def, range));
    EXPECT_EQ(0, def);
    EXPECT_EQ("", range);

    iasim::injectFailure(0, KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, -1);
    // Set back to -1 because the first half left a 0, which would hide a missing write.
    def = -1;
    const std::string printed =
        captureStdout([&] { EXPECT_TRUE(ctrl().getSensorParamRange(KEY_MAX_SHUTTER, def, range)); });
    EXPECT_EQ(0, def);
    EXPECT_EQ("", range);
    // The refused query is only printed. The caller still gets true, with 0 and an empty range.
    EXPECT_EQ(1, countOf(printed,
                         "SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, "
                         "(void*)(&stDynamicParam))   ~~~Assertion failed."));
}

// Without the command list it cannot be told whether the sensor knows the command, so this failure
// is returned as false, unlike a refused range query.
TEST_F(RangeTest, CommandListFailureIsReported) {
    iasim::injectFailure(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -1);
    int def = -1;
    std::string range;
    const std::string printed =
        captureStdout([&] { EXPECT_FALSE(ctrl().getSensorParamRange(KEY_MAX_SHUTTER, def, range)); });
    EXPECT_EQ(1, countOf(printed,
                         "SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                         "IA_CMD_OPT_GET, (void*)(&dnaCmdList))   ~~~Assertion failed."));
}

TEST_F(RangeTest, CountsBeyondTheRecordsAreBounded) {
    // A sensor that claims more commands and items than the records hold.
    iasim::SensorProfile profile = iasim::defaultProfile();
    profile.dynamicCommands.clear();
    // Sixteen fillers, 3000 to 3015, take up all the places of the list and push the shutter out
    // of reach.
    for (int i = 0; i < 16; ++i) profile.dynamicCommands.push_back({3000 + i, 0, 0, {}});
    iasim::DynamicCommand shutter{KEY_MAX_SHUTTER, 0, 1, {}};
    for (int v = 1; v <= 70; ++v) shutter.items.push_back(v);
    profile.dynamicCommands.push_back(shutter);  // 17th: beyond the list's room
    iasim::setProfile(0, profile);
    int def = -1;
    std::string range;
    EXPECT_FALSE(ctrl().getSensorParamRange(KEY_MAX_SHUTTER, def, range));

    // Replaces the first filler with the shutter. The sensor still claims 17 commands, but the one
    // asked for now lies within the list.
    profile.dynamicCommands.erase(profile.dynamicCommands.begin());
    profile.dynamicCommands.insert(profile.dynamicCommands.begin(), shutter);
    iasim::setProfile(0, profile);
    EXPECT_TRUE(ctrl().getSensorParamRange(KEY_MAX_SHUTTER, def, range));
    // 64 of the 70 items fit, which makes 63 spaces between them. The next two checks pin the
    // start and the end of the text.
    EXPECT_EQ(63, countOf(range, " "));
    EXPECT_EQ(0u, range.find("1 2 3 "));
    EXPECT_EQ(range.size() - 2, range.rfind("64"));
}

using UIStyleTest = RunningControllerTest;

// The file is built from the stored style and the show flag: id="10" is absent while the setting
// is shown and present once it is hidden. The stored style contains it from the start, so the
// shown version must be an edited copy.
TEST_F(UIStyleTest, StyleFileFollowsTheShowFlagsAndLeavesTheStoredStyle) {
    const std::string storedStyle = ControllerTestAccess::uiStyle(ctrl());
    ASSERT_NE(std::string::npos, storedStyle.find("id=\"10\""));

    const std::string shown = ctrl().getUIStyleFile();
    EXPECT_EQ(std::string::npos, shown.find("id=\"10\""));
    ctrl().setShowWDRFalg(false);
    const std::string hidden = ctrl().getUIStyleFile();
    EXPECT_NE(std::string::npos, hidden.find("id=\"10\""));
    EXPECT_NE(shown, hidden);

    // Repeated calls would pile up any edit made in the stored style itself. After twenty of them
    // both it and the result must be unchanged.
    for (int i = 0; i < 20; ++i) ctrl().getUIStyleFile();
    EXPECT_EQ(storedStyle, ControllerTestAccess::uiStyle(ctrl()));
    EXPECT_EQ(hidden, ctrl().getUIStyleFile());
}

TEST_F(UIStyleTest, StyleFileIsAnInfoLine) {
    // The level is raised so that the info line is printed and can be captured.
    root().setDebugLevel(7);
    std::string text;
    const std::string printed = captureStdout([&] { text = ctrl().getUIStyleFile(); });
    EXPECT_EQ(1, countOf(printed, text));
}

class LanguageTest : public BareControllerTest {
protected:
    // The controller keeps only a pointer to the table, which is a local of the test body and gone
    // by now. It is detached before the base deletes the controller.
    void TearDown() override {
        ControllerTestAccess::setLanguages(ctrl(), nullptr, 0);
        BareControllerTest::TearDown();
    }
    char m_szLang1[8] = "lang-1";
    char m_szCommon1[10] = "common-1";
    char m_szLang2[8] = "lang-2";
    char m_szCommon2[10] = "common-2";
};

// Entries are matched by their id and not by position: 2 finds the second entry. The unknown id 7
// falls back to the first.
TEST_F(LanguageTest, ChosenByIdElseTheFirst) {
    LanguageConfig table[2] = {{1, {}, m_szLang1, m_szCommon1}, {2, {}, m_szLang2, m_szCommon2}};
    ControllerTestAccess::setLanguages(ctrl(), table, 2);
    const struct {
        int id;
        const char* language;
        const char* common;
    } rows[] = {{2, "lang-2", "common-2"}, {1, "lang-1", "common-1"}, {7, "lang-1", "common-1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.language, ctrl().getUILanguageFile(row.id));
        EXPECT_EQ(row.common, ctrl().getUICommonFile(row.id));
    }
}

// Two ways to have no text: no table at all, and an entry whose language pointer is null. Each
// text is looked up by itself, so the missing language file does not affect the common one.
TEST_F(LanguageTest, MissingTextsGiveEmptyFiles) {
    EXPECT_EQ("", ctrl().getUILanguageFile(1));
    EXPECT_EQ("", ctrl().getUICommonFile(1));

    LanguageConfig table[1] = {{3, {}, nullptr, m_szCommon1}};
    ControllerTestAccess::setLanguages(ctrl(), table, 1);
    EXPECT_EQ("", ctrl().getUILanguageFile(3));
    EXPECT_EQ("common-1", ctrl().getUICommonFile(3));
}

}  // namespace
}  // namespace handlerstest
