// The command bridge: channel addressing, the zoom/focus lock, the busy gate of the
// one-shot user commands, and the video-stream notifications.
#include "ControllerPrivate.h"
#include "HandlersTestSupport.h"

namespace handlerstest {
namespace {

using sensortest::countOf;

using BridgeTest = BareControllerTest;

// The library decides from its command table which commands it may send with one value;
// the table must know every command to which the pipeline hands a record.
TEST(CommandArgumentTest, LibraryAndPipelineAgreeOnEveryArgumentSize) {
    // The count covers each differing pair, while only the first five are printed, so one
    // systematic difference does not flood the output.
    int mismatches = 0;
    for (u32 cmd = 0; cmd <= 10000; ++cmd) {
        for (u32 option = IA_CMD_OPT_SET; option <= IA_CMD_OPT_GET_EXEC_STATUS; ++option) {
            const size_t library = sensorctl::commandArgSize(cmd, option);
            const size_t pipeline = iasim::argumentSize(static_cast<int>(cmd), static_cast<int>(option));
            // The increment sits behind the comparison, so it runs for mismatches alone.
            if (library != pipeline && ++mismatches <= 5)
                ADD_FAILURE() << "cmd " << cmd << " option " << option << ": library " << library
                              << ", pipeline " << pipeline;
        }
    }
    EXPECT_EQ(0, mismatches);
}

TEST_F(BridgeTest, LockDropsExactlyTheFocusAndZoomCommands) {
    // The rows probe the edges: 1535 and 1617 lie just outside the dropped commands and must still
    // go out, while 1536 and 1616 must not.
    setLock(true);
    const struct {
        u32 cmd;
        bool sent;
    } rows[] = {{1535, true}, {1536, false}, {1568, false}, {1616, false}, {1617, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cmd);
        // The log is emptied per row, so the count below belongs to this row alone.
        iasim::clearCallLog();
        s32 value = 7;
        // A dropped command reports success too, so only the call log shows whether it was sent.
        EXPECT_EQ(SNS_SUCCESS, ctrl().doIaCmd(row.cmd, IA_CMD_OPT_SET, &value));
        EXPECT_EQ(row.sent ? 1u : 0u, callCount(static_cast<int>(row.cmd)));
    }
}

TEST_F(BridgeTest, LockedReadLeavesTheCallersVariable) {
    // The pipeline holds a value different from the caller's 4242, so a read that slipped through
    // the lock would show.
    iasim::setValue(0, KEY_MZ_POSITION, 20000);
    setLock(true);
    s32 value = 4242;
    EXPECT_EQ(SNS_SUCCESS, ctrl().doIaCmd(KEY_MZ_POSITION, IA_CMD_OPT_GET, &value));
    EXPECT_EQ(4242, value);

    setLock(false);
    // The same read without the lock fetches 20000, which proves that the lock alone held back the
    // first one.
    EXPECT_EQ(SNS_SUCCESS, ctrl().doIaCmd(KEY_MZ_POSITION, IA_CMD_OPT_GET, &value));
    EXPECT_EQ(20000, value);
}

TEST_F(BridgeTest, ZoomFocusParamRoundTrips) {
    SensorZoomFocusParam in;
    in.setLockZoomFocusEnable(true);
    // The two speeds differ, so a mix-up between them would be noticed.
    in.setZoomSpeed(3);
    in.setFocusSpeed(5);
    EXPECT_EQ(0, ctrl().setSensorZoomFocusParam(in));
    SensorZoomFocusParam out;
    EXPECT_EQ(0, ctrl().getSensorZoomFocusParam(out));
    EXPECT_TRUE(out.getLockZoomFocusEnable());
    EXPECT_EQ(3, out.getZoomSpeed());
    EXPECT_EQ(5, out.getFocusSpeed());
}

TEST_F(BridgeTest, LibraryResultAndChannelPassThrough) {
    // Pipeline channels count from 0 and controller channels from 1, so the failure for controller
    // channel 2 is planted on channel 1.
    iasim::injectFailure(1, KEY_BRIGHTNESS, IA_CMD_OPT_SET, -4);
    ctrl().setChannelID(2);
    s32 value = 50;
    EXPECT_EQ(-4, ctrl().doIaCmd(KEY_BRIGHTNESS, IA_CMD_OPT_SET, &value));
    const auto calls = iasim::callsFor(KEY_BRIGHTNESS);
    ASSERT_EQ(1u, calls.size());
    // The failed call is logged as well, which lets the test check the channel and value that were
    // passed.
    EXPECT_EQ(1, calls[0].channel);
    EXPECT_EQ(50, calls[0].value);
}

TEST_F(BridgeTest, UserCommandsWaitOutEveryBusyFlag) {
    root().setDebugLevel(6);
    // Each flag is raised alone. Four of them hold a user command back; uninitializing and
    // initialized let it through.
    const struct {
        const char* name;
        u32 flag;
        bool dropped;
    } rows[] = {
        {"initializing", SensorStateFlags::initializing_flag, true},
        {"uninitializing", SensorStateFlags::uninitializing_flag, false},
        {"initialized", SensorStateFlags::initialized_flag, false},
        {"resetting", SensorStateFlags::resetting_flag, true},
        {"restoring", SensorStateFlags::restoring_flag, true},
        {"switching", SensorStateFlags::switching_flag, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        iasim::clearCallLog();
        ControllerTestAccess::setFlags(ctrl(), row.flag);
        s32 value = 1;
        // A held-back command returns success just like a sent one, so the test relies on the
        // message on stdout and on the call log to tell them apart.
        const std::string out = captureStdout(
            [&] { EXPECT_EQ(SNS_SUCCESS, ctrl().doIaCmd_User(KEY_ZOOM_IN, IA_CMD_OPT_SET, &value)); });
        EXPECT_EQ(row.dropped ? 0u : 1u, callCount(KEY_ZOOM_IN));
        EXPECT_EQ(row.dropped ? 1 : 0, countOf(out, "ignored auto focus once !!!"));

        // Once the flag clears the same command goes out.
        ControllerTestAccess::clearFlags(ctrl(), row.flag);
        iasim::clearCallLog();
        EXPECT_EQ(SNS_SUCCESS, ctrl().doIaCmd_User(KEY_ZOOM_IN, IA_CMD_OPT_SET, &value));
        EXPECT_EQ(1u, callCount(KEY_ZOOM_IN));
    }
}

TEST_F(BridgeTest, UserCommandPassesLibraryFailureWhenIdle) {
    // With no busy flag raised the library's code comes back unchanged, unlike a held-back
    // command, which reports success.
    iasim::injectFailure(0, KEY_LENS_RESET, IA_CMD_OPT_SET, -5);
    s32 value = 1;
    EXPECT_EQ(-5, ctrl().doIaCmd_User(KEY_LENS_RESET, IA_CMD_OPT_SET, &value));
}

TEST_F(BridgeTest, NotifyWithoutModuleSucceeds) {
    // This controller never gets a video module, so there is nobody to notify, and that counts as
    // success.
    ISensorController* lone = new ISensorController;
    EXPECT_EQ(SNS_SUCCESS, lone->notifyToVideo(IA_CMD_UI_MIRROR, 1));
    delete lone;
}

TEST_F(BridgeTest, NotifyPassesModuleResult) {
    // The failure is tied to one key; the second notification uses another key and succeeds
    // through the same module.
    video().failKey(IA_CMD_UI_MIRROR, -7);
    EXPECT_EQ(-7, ctrl().notifyToVideo(IA_CMD_UI_MIRROR, 1));
    EXPECT_EQ(SNS_SUCCESS, ctrl().notifyToVideo(KEY_BEAWAY, 1));
}

TEST_F(BridgeTest, VideoChannelFollowsDeviceType) {
    // The same controller channel appears under two numberings. For device type 1, channel 2 is 2
    // to the video module and 1 to the pipeline; for type 13, channel 1 stays 1 to the video
    // module but is also 1 to the pipeline.
    const struct {
        int deviceType;
        int channel;
        int videoChannel;
        int iaChannel;
    } rows[] = {
        {1, 1, 1, 0},
        {1, 2, 2, 1},
        // The thermal unit: the controller is forced to channel 2, its video module
        // still knows the sensor as channel 1.
        {13, 1, 1, 1},
    };
    for (const auto& row : rows) {
        // Joins both inputs into one label: type 13 with channel 1 reads as 131.
        SCOPED_TRACE(row.deviceType * 10 + row.channel);
        // The device type is written before the controller is built, so the new controller finds
        // this row's type whenever it looks it up.
        root().writeMachineInfo(row.deviceType);
        iasim::clearCallLog();
        sensortest::FakeVideoModule* module = new sensortest::FakeVideoModule;
        ISensorController* c = new ISensorController;
        c->setChannelID(row.channel);
        c->setVideoStreamModule(module);
        EXPECT_EQ(SNS_SUCCESS, c->notifyToVideo(IA_CMD_UI_MIRROR, 2));
        s32 value = 2;
        // The same command is also sent to the library, so that both channel numbers can be
        // compared for one controller.
        c->doIaCmd(IA_CMD_UI_MIRROR, IA_CMD_OPT_SET, &value);
        const auto notes = module->notes();
        // Asserted before the first entry is read, since indexing an empty list would be
        // undefined.
        ASSERT_EQ(1u, notes.size());
        EXPECT_EQ(row.videoChannel, notes[0].channel);
        EXPECT_EQ(IA_CMD_UI_MIRROR, notes[0].key);
        EXPECT_EQ(2, notes[0].value);
        const auto calls = iasim::callsFor(IA_CMD_UI_MIRROR);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(row.iaChannel, calls[0].channel);
        // The controller holds a pointer to the module, so it goes first; the test owns both and
        // deletes each itself.
        delete c;
        delete module;
    }
}

}  // namespace
}  // namespace handlerstest
