// The controller object: channel, status, window check, key-command map.

#include <string.h>

#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;
using sensortest::countOf;

namespace {

// These tests check the controller object itself: the channel it settles on, its status, its
// judgement of a time window and its lookup of keys in the command map. The channel test needs no
// start. The others call start first where they depend on the current scheme or the map, because
// the map exists only between start-up and shut-down. The status behaves differently, as it keeps
// its value after uinit. Lookups report a row index and fill a caller's record, or return -1 and
// leave it alone.
class ObjectTest : public ControllerTest {};

TEST_F(ObjectTest, ThermalDeviceForcesChannelTwo) {
    struct Row {
        int deviceType;
        int channel;
        int expected;
    };
    // Only device type 13 overrides the request: channels 1 and 3 both become 2. Type 14 shows
    // that the neighbouring number is not affected, and type 8 that a requested channel 2 is kept
    // as it is.
    const Row rows[] = {{13, 1, 2}, {13, 3, 2}, {1, 1, 1}, {14, 1, 1}, {8, 2, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE("device type " + std::to_string(row.deviceType) + " channel " +
                     std::to_string(row.channel));
        // The device type is written before renew, so the controller that receives the channel
        // cannot have seen the previous row's type.
        root().writeMachineInfo(row.deviceType);
        renew();
        ctrl().setChannelID(row.channel);
        EXPECT_EQ(row.expected, ControllerTestAccess::cameraId(ctrl()));
    }
}

// Reports the controller's status at the moment start-up asks for the streams.
class StatusProbeModule : public sensortest::FakeVideoModule {
public:
    // After noting the status it hands over to the base class, so the start still gets its
    // streams.
    void getStreamParams(std::vector<AVStreamParam>& streams) const override {
        if (m_pCtrl != nullptr) m_nStatusDuringInit = m_pCtrl->getSensorStatus();
        sensortest::FakeVideoModule::getStreamParams(streams);
    }
    ISensorController* m_pCtrl = nullptr;
    // It is mutable because the override is const. The initial -1 is not a status the test
    // expects, so a start that never asks for the streams fails the check.
    mutable int m_nStatusDuringInit = -1;
};

// The status is 0 before and during start-up, turns to 1 once start-up is done, and is not reset
// by shut-down. A status of 1 therefore does not prove that the controller is still running.
TEST_F(ObjectTest, StatusFollowsStartUpAndStaysAfterShutDown) {
    StatusProbeModule module;
    // The pointer must be set before start, because the probe records nothing while it is null.
    module.m_pCtrl = &ctrl();
    EXPECT_EQ(0, ctrl().getSensorStatus());
    start(kBulletDetail, 1, &module);
    EXPECT_EQ(0, module.m_nStatusDuringInit);
    EXPECT_EQ(1, ctrl().getSensorStatus());
    EXPECT_EQ(3, ctrl().getSensorType());
    ctrl().uinit();
    EXPECT_EQ(1, ctrl().getSensorStatus());
}

TEST_F(ObjectTest, ParamCheckJudgesTheCurrentWindow) {
    start();
    struct Row {
        int startHour, startMin, endHour, endMin;
        int expected;
    };
    // Times are compared as hour * 100 + minute, so 24:01 is 2401 and exceeds the limit of 2400.
    // An hour of -1 gives -100, which becomes huge as an unsigned number and so fails as a start.
    // For 22:00 to 6:00 the start of 2200 is not below the end of 600, which gives 507 just as
    // equal times do.
    const Row rows[] = {
        {0, 0, 24, 0, 0},     // the whole day
        {8, 0, 18, 0, 0},     //
        {24, 1, 24, 0, 505},  // start past 24:00
        {-1, 0, 24, 0, 505},  // a negative hour is a huge start
        {8, 0, 25, 0, 506},   // end past 24:00
        {25, 0, 26, 0, 505},  // the start is examined first
        {8, 0, 8, 0, 507},    // empty window
        {22, 0, 6, 0, 507},   // over midnight
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.startHour) + ":" + std::to_string(row.startMin) + "-" +
                     std::to_string(row.endHour) + ":" + std::to_string(row.endMin));
        // Scheme 0 is the current one after the start, and each row sets the four fields anew, so
        // no row depends on the one before.
        setWindow(0, row.startHour, row.startMin, row.endHour, row.endMin);
        EXPECT_EQ(row.expected, ctrl().paramCheck());
    }
}

TEST_F(ObjectTest, ParamCheckLogsTheRejectedTimes) {
    start();
    root().setDebugLevel(6);
    // Equal times pass both range checks and reach the comparison of start with end, whose message
    // shows 8:00 as 800.
    setWindow(0, 8, 0, 8, 0);
    const std::string out = captureStdout([&] { ctrl().paramCheck(); });
    EXPECT_NE(std::string::npos,
              out.find("failed!!!! nParamSchemeStartTime(800) nParamSchemeEndTime(800)\n"));
}

// The map as init builds it, against the rows the system names.
class KeyMapTest : public ControllerTest {
protected:
    keycmd lookup(u32 key, int expectedRow) {
        keycmd row;
        // Zeroing gives the names a defined null value, so after a failed lookup the string checks
        // report a mismatch instead of following a stray pointer.
        memset(&row, 0, sizeof(row));
        EXPECT_EQ(expectedRow, ctrl().findFromKeyCmdMap(ControllerTestAccess::keyCmdMap(ctrl()), key, row));
        return row;
    }
};

// The expected values are written out here and not taken from the table, so a change to the table
// itself shows up. The rows for KEY_SCHEME_MODE and KEY_EMPTY2 have no handler and command 0, yet
// their function name is the text NULL and not a null pointer.
TEST_F(KeyMapTest, RowsResolveCommandsHandlersAndNames) {
    start();
    struct Row {
        u32 key;
        int row;
        u32 iaCmd;
        KeyCmdHandler func;
        const char* keyName;
        const char* funcName;
    };
    const Row rows[] = {
        {KEY_IRIS_UP, 14, 83, &ISensorController::doIaCmd_User, "KEY_IRIS_UP",
         "&ISensorController::doIaCmd_User"},
        {KEY_IRIS_SIZE, 13, 85, &ISensorController::doIaCmd, "KEY_IRIS_SIZE", "&ISensorController::doIaCmd"},
        {KEY_SENSOR_FPS, 91, 2464, &ISensorController::doIaCmd_User, "KEY_SENSOR_FPS",
         "&ISensorController::doIaCmd_User"},
        {KEY_WHITE_SWITCH, 29, 168, &ISensorController::doIaCmd, "KEY_WHITE_SWITCH",
         "&ISensorController::doIaCmd"},
        {KEY_WHITE_MANUAL_STRG_FAR, 33, 172, &ISensorController::doIaCmd, "KEY_WHITE_MANUAL_STRG_FAR",
         "&ISensorController::doIaCmd"},
        {KEY_SCHEME_MODE, 74, 0, nullptr, "KEY_SCHEME_MODE", "NULL"},
        {KEY_EMPTY2, 80, 0, nullptr, "KEY_EMPTY2", "NULL"},
        {8231, 107, 8231, &ISensorController::doIaCmd_User, "IA_CMD_UI_SHUTTER_RESET",
         "&ISensorController::doIaCmd_User"},
        {KEY_PANO_STITCH_DIST, 108, 9000, &ISensorController::doIaCmd_PanoTuning, "KEY_PANO_STITCH_DIST",
         "&ISensorController::doIaCmd_PanoTuning"},
        {KEY_MIRROR, 54, 2384, &ISensorController::doMirror, "KEY_MIRROR", "&ISensorController::doMirror"},
        {KEY_PANO_OFFSETY_4, 137, 9406, &ISensorController::doIaCmd_PanoTuning, "KEY_PANO_OFFSETY_4",
         "&ISensorController::doIaCmd_PanoTuning"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keyName);
        const keycmd found = lookup(r.key, r.row);
        EXPECT_EQ(r.key, found.key);
        EXPECT_EQ(r.iaCmd, found.ia_cmd);
        EXPECT_TRUE(r.func == found.func);
        EXPECT_STREQ(r.keyName, found.key_name);
        EXPECT_STREQ(r.funcName, found.func_name);
    }
}

// This compares the built map with the source table row by row. Two rows sharing a key could not
// both pass, since a lookup returns one index for a key.
TEST_F(KeyMapTest, EveryTableRowIsFoundAtItsIndex) {
    start();
    EXPECT_EQ(138u, ControllerTestAccess::keyCmdNum(ctrl()));
    for (u32 i = 0; i < sensorctl::kKeyCmdRowCount; ++i) {
        const sensorctl::KeyCmdRow& row = sensorctl::kKeyCmdRows[i];
        SCOPED_TRACE(row.key_name);
        const keycmd found = lookup(row.key, static_cast<int>(i));
        EXPECT_STREQ(row.key_name, found.key_name);
        EXPECT_STREQ(row.func_name, found.func_name);
    }
}

TEST_F(KeyMapTest, AbsentKeyLeavesTheRecordAndLogsOnce) {
    start();
    root().setDebugLevel(6);
    for (u32 key : {0u, 4242u}) {
        SCOPED_TRACE(key);
        keycmd row;
        // A non-zero pattern reveals a lookup that clears the record on a miss, which a zeroed
        // record would hide.
        memset(&row, 0x5a, sizeof(row));
        keycmd before = row;
        const std::string out = captureStdout([&] {
            EXPECT_EQ(-1, ctrl().findFromKeyCmdMap(ControllerTestAccess::keyCmdMap(ctrl()), key, row));
        });
        EXPECT_EQ(0, memcmp(&before, &row, sizeof(row)));
        EXPECT_EQ(1, countOf(out, "cand not find key-cmd while key=" + std::to_string(key) + "\n"));
        EXPECT_EQ(0, countOf(out, "[sensor dbg]"));  // a plain line: no header
    }
}

TEST_F(KeyMapTest, NoMapBeforeStartUpOrAfterShutDown) {
    // The record can stay uninitialised because a miss does not write to it and the test does not
    // read it.
    keycmd row;
    EXPECT_EQ(-1, ctrl().findFromKeyCmdMap(ControllerTestAccess::keyCmdMap(ctrl()), KEY_BRIGHTNESS, row));
    start();
    ctrl().uinit();
    EXPECT_EQ(nullptr, ControllerTestAccess::keyCmdMap(ctrl()));
    EXPECT_EQ(-1, ctrl().findFromKeyCmdMap(ControllerTestAccess::keyCmdMap(ctrl()), KEY_BRIGHTNESS, row));
}

}  // namespace
