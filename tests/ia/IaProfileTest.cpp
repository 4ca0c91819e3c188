// Sensor profile files of the simulated image-algorithm library.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <sensordll/sim/IaSim.h>

namespace {

// Ends in a slash, so callers append a bare file name. SENSOR_SOURCE_DIR comes from the build as a
// string, and wrapping it in std::string is what makes the + compile.
std::string profilesDir() { return std::string(SENSOR_SOURCE_DIR) + "/data/profiles/"; }

TEST(IaProfile, ParsesEveryDirective) {
    // The layout is part of the test: a blank line, runs of spaces, a leading tab, a trailing
    // comment, and hex next to decimal. 0x64 must read as 100 and 0x1000 as 4096, while 4294967295
    // is the largest value an unsigned 32-bit field holds.
    const char* text =
        "# a zoom block\n"
        "\n"
        "name  motor zoom  \n"
        "version IPC-ZOOM-30X V2.1   # trailing comment\n"
        "daynight 1\n"
        "af_statistic 4294967295\n"
        "zoom_step 512\n"
        "focus_step 0x64\n"
        "imager thermal\n"
        "aspect 4:3\n"
        "dynamic 49 default 5 items 1 3 5 -7\n"
        "dynamic 8000 attr 1 default 0\n"
        "\tdynamic 0x1000 items\n"
        "value 1568 16384\n"
        "value 34 -50\n";
    iasim::SensorProfile p;
    std::string error;
    ASSERT_TRUE(iasim::parseProfile(text, p, error)) << error;
    EXPECT_EQ("motor zoom", p.name);
    EXPECT_EQ("IPC-ZOOM-30X V2.1", p.cameraVersion);
    EXPECT_EQ(1, p.dayNightState);
    EXPECT_EQ(4294967295u, p.afStatistic);
    EXPECT_EQ(512, p.zoomStep);
    EXPECT_EQ(100, p.focusStep);
    EXPECT_TRUE(p.thermal);
    EXPECT_EQ(4, p.aspectWidth);
    EXPECT_EQ(3, p.aspectHeight);
    // Has to be an ASSERT, because the next three lines index the vector without a check of their
    // own.
    ASSERT_EQ(3u, p.dynamicCommands.size());
    // Fields run command, attr, default, items; an attr or default left out of the line reads as
    // 0. The inner parentheses keep the commas between the braces from splitting the macro's
    // argument.
    EXPECT_TRUE(p.dynamicCommands[0] == (iasim::DynamicCommand{49, 0, 5, {1, 3, 5, -7}}));
    EXPECT_TRUE(p.dynamicCommands[1] == (iasim::DynamicCommand{8000, 1, 0, {}}));
    EXPECT_TRUE(p.dynamicCommands[2] == (iasim::DynamicCommand{4096, 0, 0, {}}));
    // A vector comparison, so the pairs must also come back in file order.
    EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{1568, 16384}, {34, -50}}), p.initialValues);
}

TEST(IaProfile, EmptyTextGivesBareDefaultProfile) {
    iasim::SensorProfile p;
    // A leftover value, to prove that a successful parse replaces the whole profile and does not
    // merge into it.
    p.name = "old";
    std::string error;
    ASSERT_TRUE(iasim::parseProfile("# nothing\n", p, error));
    EXPECT_TRUE(p == iasim::SensorProfile());
}

// Each text is wrong in one place, and the message is compared word for word, so rewording an
// error in the parser means changing this table too.
TEST(IaProfile, MalformedLineFailsWithItsNumberAndLeavesProfileAlone) {
    std::string seventeen, many;
    // Commands 100 to 116, one more than the 16 allowed. They differ because a repeated command
    // would fail earlier as listed twice.
    for (int i = 0; i < 17; ++i) seventeen += "dynamic " + std::to_string(100 + i) + "\n";
    // Items 0 to 64 make 65, one over the limit.
    for (int i = 0; i < 65; ++i) many += " " + std::to_string(i);
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"name x\nbogus 1\n", "line 2: unknown directive 'bogus'"},
        {"daynight one\n", "line 1: bad number 'one'"},
        {"daynight 1x\n", "line 1: bad number '1x'"},
        {"daynight 0x\n", "line 1: bad number '0x'"},
        {"daynight\n", "line 1: 'daynight' takes one number"},
        {"daynight 1 2\n", "line 1: 'daynight' takes one number"},
        {"af_statistic -1\n", "line 1: number -1 out of range"},
        {"value 34 4294967296\n", "line 1: number 4294967296 out of range"},
        {"value 34\n", "line 1: 'value' takes a command and a value"},
        {"version\n", "line 1: 'version' needs a text"},
        {"name   # only a comment\n", "line 1: 'name' needs a text"},
        {"dynamic\n", "line 1: 'dynamic' needs a command"},
        {"dynamic 49 default\n", "line 1: 'default' needs a number"},
        {"dynamic 49 default 1 default 2\n", "line 1: 'default' given twice"},
        {"dynamic 49 range 1\n", "line 1: expected attr, default or items, got 'range'"},
        {"dynamic 49 items 1 two\n", "line 1: bad number 'two'"},
        {"dynamic 49\n\ndynamic 49\n", "line 3: command 49 listed twice"},
        {seventeen, "line 17: more than 16 dynamic commands"},
        {"dynamic 49 items" + many + "\n", "line 1: more than 64 items"},
        {"zoom_step -5\n", "line 1: number -5 out of range"},
        {"imager infrared\n", "line 1: 'imager' takes visible or thermal"},
        {"imager\n", "line 1: 'imager' takes visible or thermal"},
        {"aspect 16\n", "line 1: 'aspect' takes W:H, e.g. 16:9"},
        {"aspect 16:0\n", "line 1: number 0 out of range"},
        {"aspect :9\n", "line 1: bad number ''"},
        {"aspect 4:3 1\n", "line 1: 'aspect' takes W:H, e.g. 16:9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        iasim::SensorProfile p = iasim::defaultProfile();
        std::string error;
        EXPECT_FALSE(iasim::parseProfile(c.text, p, error));
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(p == iasim::defaultProfile());
    }
}

// Ties the writer to the parser: a field added to one of them has to be added to the other.
TEST(IaProfile, ProfileTextParsesBackToTheSameProfile) {
    iasim::SensorProfile rich;
    rich.name = "rich sensor";
    rich.cameraVersion = "V 2";
    rich.dayNightState = 1;
    rich.afStatistic = 77;
    rich.zoomStep = 10;
    rich.focusStep = 20;
    rich.thermal = true;
    rich.aspectWidth = 5;
    rich.aspectHeight = 4;
    // Covers an attr without items, a negative default and negative items, which the text form has
    // to carry unchanged.
    rich.dynamicCommands = {{82, 1, 256, {}}, {49, 0, -3, {-3, 0, 3}}, {50, 2, 1, {1, 2}}};
    // Command 1568 appears twice on purpose: initial values keep duplicates and their order,
    // whereas a repeated dynamic command is an error.
    rich.initialValues = {{1568, 16384}, {1568, 20000}};
    for (const iasim::SensorProfile& p : {iasim::defaultProfile(), rich}) {
        SCOPED_TRACE(p.name);
        iasim::SensorProfile back;
        std::string error;
        ASSERT_TRUE(iasim::parseProfile(iasim::profileText(p), back, error)) << error;
        EXPECT_TRUE(back == p) << iasim::profileText(back);
    }
}

TEST(IaProfile, SampleProfilesLoadAndFixedLensIsTheDefaultSensor) {
    for (const char* name : {"fixed-lens", "motor-zoom", "thermal"}) {
        SCOPED_TRACE(name);
        iasim::SensorProfile p;
        std::string error;
        ASSERT_TRUE(iasim::loadProfileFile(profilesDir() + name + ".profile", p, error)) << error;
        EXPECT_EQ(name, p.name);
        EXPECT_FALSE(p.dynamicCommands.empty());
        if (std::string(name) == "fixed-lens") {
            // Ties the built-in default to the fixed-lens file; a change to either needs the same
            // change in the other.
            EXPECT_TRUE(p == iasim::defaultProfile()) << iasim::profileText(p);
        }
    }
}

TEST(IaProfile, FilesSaveLoadAndNameThemselvesAfterTheFile) {
    std::string path = ::testing::TempDir() + "iasim-bare.profile";
    {
        // The enclosing block closes the stream, so the text is on disk before the file is loaded.
        std::ofstream out(path);
        out << "daynight 1\n";
    }
    iasim::SensorProfile p;
    std::string error;
    ASSERT_TRUE(iasim::loadProfileFile(path, p, error)) << error;
    // The file has no name line, so the name comes from the path without its directory and
    // extension.
    EXPECT_EQ("iasim-bare", p.name);
    EXPECT_EQ(1, p.dayNightState);

    ASSERT_TRUE(iasim::saveProfileFile(path, iasim::defaultProfile(), error)) << error;
    ASSERT_TRUE(iasim::loadProfileFile(path, p, error)) << error;
    EXPECT_TRUE(p == iasim::defaultProfile());
    // Removing the file sets up the next check, which needs the same path to be missing.
    std::remove(path.c_str());

    EXPECT_FALSE(iasim::loadProfileFile(path, p, error));
    EXPECT_EQ("cannot open " + path, error);
    EXPECT_FALSE(iasim::saveProfileFile("/nonexistent-dir/x.profile", p, error));
    // The same string held the previous failure, so an exact match also shows that a new error
    // replaces the old text.
    EXPECT_EQ("cannot write /nonexistent-dir/x.profile", error);
}

TEST(IaProfile, LoadedProfileDrivesThePipeline) {
    // The simulated pipelines are shared state, so the test resets them before and after its own
    // use.
    iasim::reset();
    iasim::SensorProfile p;
    std::string error;
    ASSERT_TRUE(iasim::loadProfileFile(profilesDir() + "motor-zoom.profile", p, error)) << error;
    iasim::setProfile(1, p);
    int32_t zoom = 0;
    ASSERT_EQ(0, ia_ioctrl_v2(1, static_cast<ia_cmd_e>(1568), IA_CMD_OPT_GET, &zoom));
    EXPECT_EQ(16384, zoom);
    int32_t one = 1;
    // Setting 1569 to 1 moves the value read through 1568 up by 512, from 16384 to 16896.
    ia_ioctrl_v2(1, static_cast<ia_cmd_e>(1569), IA_CMD_OPT_SET, &one);
    ia_ioctrl_v2(1, static_cast<ia_cmd_e>(1568), IA_CMD_OPT_GET, &zoom);
    EXPECT_EQ(16384 + 512, zoom);
    // What the last argument points to depends on the command: an int32_t for the zoom commands
    // above, a character buffer of this length for the version.
    char version[IA_CAMERA_VERSION_LEN];
    ASSERT_EQ(0, ia_ioctrl_v2(1, IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, version));
    EXPECT_STREQ("IPC-ZOOM-30X V2.1", version);
    iasim::reset();
}

}  // namespace
