// Restoring one key, reloading the current scheme, the factory reset.

#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;
using sensortest::countOf;

namespace {

// These tests compare the values a controller sends to the simulated engine with those it holds in
// memory and in its files. Setting a parameter either only sends it or also stores it in the
// current scheme, and flush then writes the scheme to its file. Restore resends one stored value,
// the reload goes back to the file, and the factory reset rebuilds the files from the factory set.
// The engine's call log is the main evidence, so it is cleared wherever earlier calls would blur
// the result.
class RestoreTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start();
    }
};

TEST_F(RestoreTest, RestoreBringsBackTheStoredValue) {
    // With false as the last argument the value reaches the engine but not the scheme, so 50 is
    // still there to be restored.
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 80, false));
    EXPECT_EQ(0, ctrl().restore(KEY_BRIGHTNESS));
    EXPECT_EQ((Cmds{{KEY_BRIGHTNESS, 80}, {KEY_BRIGHTNESS, 50}}), setCalls());
    // A value in force is sent again all the same.
    EXPECT_EQ(0, ctrl().restore(KEY_BRIGHTNESS));
    // The three calls are the 80 from setParameter and the 50 from each restore.
    EXPECT_EQ(3u, setCount(KEY_BRIGHTNESS));
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
}

TEST_F(RestoreTest, RestorePassesTheEngineFailureOn) {
    iasim::injectFailure(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, -4);
    // The engine's own code of -4 is not what comes back: a failure is reported as the negated
    // key.
    EXPECT_EQ(-static_cast<int>(KEY_BRIGHTNESS), ctrl().restore(KEY_BRIGHTNESS));
}

TEST_F(RestoreTest, KeyNotInTheSchemeIsReported) {
    const std::string out = captureStdout([&] { EXPECT_EQ(-1, ctrl().restore(4242)); });
    EXPECT_EQ(1, countOf(out, "-1 != nPos   ~~~Assertion failed.\n"));
    EXPECT_EQ(1, countOf(out, "restore key(4242) failed! make sure it is sensor ui key \n"));
}

// After shut-down the current scheme is -1, so the key search fails before anything is sent to the
// engine.
TEST_F(RestoreTest, RestoreWithoutACurrentSchemeFindsNothing) {
    ctrl().uinit();
    const std::string out = captureStdout([&] { EXPECT_EQ(-1, ctrl().restore(KEY_BRIGHTNESS)); });
    EXPECT_EQ(1, countOf(out, "-1 != nPos   ~~~Assertion failed.\n"));
    EXPECT_TRUE(setCalls().empty());
}

TEST_F(RestoreTest, AeModeStopsAtAMissingExposureMode) {
    // The focus settings come with a motorised lens, in a layout of their own.
    ctrl().uinit();
    // The files were written for the fixed-lens layout. Without removing them, the next start
    // would load those instead of writing a set that includes the focus settings.
    for (int i = 0; i < 4; ++i) root().remove(paramFile(i));
    start(kMotorisedDetail);
    EXPECT_TRUE(ctrl().restoreAeMode());
    EXPECT_EQ((Cmds{{KEY_EXPOSE_MODE, stored(0, KEY_EXPOSE_MODE)},
                    {KEY_AUTO_FOCUS_MODE, stored(0, KEY_AUTO_FOCUS_MODE)}}),
              setCalls());
    iasim::clearCallLog();
    // Renaming the stored key makes the search for the exposure mode miss. As it is restored
    // first, the focus mode must not be sent either.
    ControllerTestAccess::renameKey(ctrl(), 0, KEY_EXPOSE_MODE, 4242);
    const std::string out = captureStdout([&] { EXPECT_FALSE(ctrl().restoreAeMode()); });
    EXPECT_EQ(1, countOf(out, "~~~Assertion failed."));
    EXPECT_TRUE(setCalls().empty());
}

// After the flush the file and the scheme both hold 66, so the reload finds no difference and
// sends nothing.
TEST_F(RestoreTest, ReloadAfterFlushAppliesNothing) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 66, true));
    ASSERT_EQ(0, ctrl().flush());
    iasim::clearCallLog();
    EXPECT_TRUE(ctrl().resetToLastParameters());
    EXPECT_TRUE(setCalls().empty());
    EXPECT_EQ(66, stored(0, KEY_BRIGHTNESS));
}

// Both changes are only in memory while the file still holds 50 for each. The reload must send
// just these two keys, which shows that unchanged values are skipped.
TEST_F(RestoreTest, ReloadUndoesWhatWasNotFlushed) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 66, true));
    ASSERT_EQ(0, ctrl().setParameter(KEY_CONTRAST, 33, true));
    iasim::clearCallLog();
    EXPECT_TRUE(ctrl().resetToLastParameters());
    EXPECT_EQ((Cmds{{KEY_BRIGHTNESS, 50}, {KEY_CONTRAST, 50}}), setCalls());
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(50, stored(0, KEY_CONTRAST));
}

TEST_F(RestoreTest, ReloadWithoutAUserSchemeDoesNothing) {
    // Scheme 4 is the factory set and has no parameter file to reload from. The call still counts
    // as a success, as it does after shut-down when no scheme is current.
    ASSERT_TRUE(ctrl().setParamScheme(4));
    iasim::clearCallLog();
    EXPECT_TRUE(ctrl().resetToLastParameters());
    EXPECT_TRUE(setCalls().empty());
    ctrl().uinit();
    EXPECT_TRUE(ctrl().resetToLastParameters());
}

class ResetTest : public ControllerTest {};

TEST_F(ResetTest, FactoryResetRemovesEveryChannelsFilesAndKeepsTheVersion) {
    start();
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 66, true));
    ASSERT_EQ(0, ctrl().flush());
    // Leaving scheme 0 first gives the later check for scheme 0 something to prove.
    ASSERT_TRUE(ctrl().setParamScheme(2));
    root().writeFile(paramFile(0, true), "thermal");
    // The removal covers other config directories and the other channel's files, but only names
    // beginning with sensor. That is why other.cfg and snsversion.cfg stay.
    root().writeFile("/mnt/mtd/code/config_backup/sensor9.cfg", "old");
    root().writeFile("/mnt/mtd/code/config_file/other.cfg", "kept");
    // The size is taken before the reset, at 8 bytes a record, so the rebuilt files are measured
    // against the earlier layout.
    const size_t size = 8u * ControllerTestAccess::keyValSum(ctrl());

    EXPECT_TRUE(ctrl().resetParameters());
    EXPECT_EQ(0, current());
    EXPECT_FALSE(root().exists(paramFile(0, true)));
    EXPECT_FALSE(root().exists("/mnt/mtd/code/config_backup/sensor9.cfg"));
    EXPECT_TRUE(root().exists("/mnt/mtd/code/config_file/other.cfg"));
    EXPECT_EQ(versionBytes(8), root().readFile("/mnt/mtd/code/config_file/snsversion.cfg"));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string bytes = root().readFile(paramFile(i));
        EXPECT_EQ(size, bytes.size());
        EXPECT_EQ(50, valueOf(recordsOf(bytes), KEY_BRIGHTNESS));
    }
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    int mode = 0;
    ctrl().getParamMode(mode);
    EXPECT_EQ(1, mode);
    EXPECT_EQ(1, ctrl().getSensorStatus());
}

TEST_F(ResetTest, ResetAppliesTheFactorySetFirst) {
    start();
    // Scheme 2 puts 70 in force while the factory set holds 50, so the first call of the reset
    // must bring brightness back to 50.
    poke(2, KEY_BRIGHTNESS, 70);
    ASSERT_TRUE(ctrl().setParamScheme(2));
    // Clearing the log here drops the calls made by the switch to scheme 2.
    iasim::clearCallLog();
    ASSERT_TRUE(ctrl().resetParameters());
    const Cmds calls = setCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ((std::pair<int, int32_t>(KEY_BRIGHTNESS, 50)), calls.front());
}

TEST_F(ResetTest, RestartTakesTheModuleFileOnlyAboveLevelFive) {
    // The stored copy says two schemes; the sample file's module for this unit says four.
    struct Row {
        int level;
        bool emptyFile;
        u32 schemes;
    };
    // Level 5 still uses the stored copy with two schemes, and level 6 is the first to take the
    // file's four. When the file has no module, level 6 falls back to the stored two.
    const Row rows[] = {{1, false, 2}, {5, false, 2}, {6, false, 4}, {6, true, 2}};
    const std::string sample = root().readFile("/hd1/moduleConfig/moduleConfig.xml");
    for (const Row& row : rows) {
        SCOPED_TRACE("level " + std::to_string(row.level) + (row.emptyFile ? ", no module in the file" : ""));
        // The start runs at level 1 and the row's level is set only afterwards, so any effect of
        // that level comes from the reset.
        root().setDebugLevel(1);
        root().writeFile("/hd1/moduleConfig/moduleConfig.xml", row.emptyFile ? "<moduleConfig/>" : sample);
        renew();
        start("(max_scheme=2)(lens=F2.8)(isInfrared=1)(model=B2)");
        root().setDebugLevel(row.level);
        captureStdout([&] { EXPECT_TRUE(ctrl().resetParameters()); });
        EXPECT_EQ(row.schemes, ControllerTestAccess::schemeSum(ctrl()));
        EXPECT_EQ(3, ctrl().getSensorType());
        EXPECT_EQ(0, current());
        ctrl().uinit();
    }
}

}  // namespace
