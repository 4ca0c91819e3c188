// Direct lens and exposure controls: command numbers, the zoom ratio, the iris window,
// the shutter ladder, the light switches and the camera version.
#include <functional>

#include "HandlersTestSupport.h"

namespace handlerstest {
namespace {

using LensTest = BareControllerTest;

// Every control runs twice: once to check the one command it sends, and once with that command
// refused, to check that the refusal reaches the caller as false.
TEST_F(LensTest, EachControlSendsItsCommand) {
    struct Row {
        const char* name;
        // std::function instead of a plain function pointer, because the reading rows capture the
        // local variables they write to.
        std::function<bool(ISensorController&)> call;
        int cmd;
        int option;
        int32_t value;  // checked for sets
    };
    // Shared targets of the reading rows. Their contents are not checked here, only the command
    // and the result.
    int i = 0;
    unsigned u = 0;
    const Row rows[] = {
        {"zoomIn", [](ISensorController& c) { return c.zoomIn(); }, 1569, IA_CMD_OPT_SET, 1},
        {"zoomOut", [](ISensorController& c) { return c.zoomOut(); }, 1570, IA_CMD_OPT_SET, 1},
        {"setZoomValue", [](ISensorController& c) { return c.setZoomValue(24000); }, 1568, IA_CMD_OPT_SET,
         24000},
        {"setPTZRunState", [](ISensorController& c) { return c.setPTZRunState(2); }, 1632, IA_CMD_OPT_SET, 2},
        {"setFocusValue", [](ISensorController& c) { return c.setFocusValue(900); }, 1552, IA_CMD_OPT_SET,
         900},
        {"setFocusMode", [](ISensorController& c) { return c.setFocusMode(2); }, 1536, IA_CMD_OPT_SET, 2},
        {"getFocusValue", [&](ISensorController& c) { return c.getFocusValue(i); }, 1552, IA_CMD_OPT_GET, 0},
        {"getFocusMode", [&](ISensorController& c) { return c.getFocusMode(i); }, 1536, IA_CMD_OPT_GET, 0},
        {"getAFStatistic", [&](ISensorController& c) { return c.getAFStatistic(u); }, 1648, IA_CMD_OPT_GET,
         0},
        {"getWDR", [&](ISensorController& c) { return c.getWDR(i); }, 2368, IA_CMD_OPT_GET, 0},
        {"getIRSwitch", [&](ISensorController& c) { return c.getIRSwitch(i); }, 160, IA_CMD_OPT_GET, 0},
        {"getWhiteSwitch", [&](ISensorController& c) { return c.getWhiteSwitch(i); }, 168, IA_CMD_OPT_GET, 0},
        {"getWhiteMode", [&](ISensorController& c) { return c.getWhiteMode(i); }, 169, IA_CMD_OPT_GET, 0},
        {"getIrisValue", [&](ISensorController& c) { return c.getIrisValue(i); }, 82, IA_CMD_OPT_GET, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Several numbers occur in two rows. A failure left on 1552 by setFocusValue would also
        // break getFocusValue further down.
        iasim::clearFailures();
        iasim::clearCallLog();
        EXPECT_TRUE(row.call(ctrl()));
        const auto calls = iasim::callLog();
        // Exactly one call: none of these controls may send a mode or helper command along, unlike
        // the focus moves and the iris commands tested below.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(row.cmd, calls[0].cmd);
        EXPECT_EQ(row.option, calls[0].option);
        if (row.option == IA_CMD_OPT_SET) {
            EXPECT_EQ(row.value, calls[0].value);
        }

        // Option -1 makes the failure apply to sets and gets alike, so one line serves every row.
        iasim::injectFailure(0, row.cmd, -1, -1);
        EXPECT_FALSE(row.call(ctrl()));
    }
}

// The statistic, 4000000000, is larger than a signed 32-bit integer can hold (2147483647), so a
// signed step on its way would change it.
TEST_F(LensTest, ReadsReportTheLibraryValue) {
    iasim::setValue(0, KEY_MF_POSITION, 777);
    iasim::setAfStatistic(0, 4000000000u);
    int focus = 0;
    unsigned statistic = 0;
    EXPECT_TRUE(ctrl().getFocusValue(focus));
    EXPECT_TRUE(ctrl().getAFStatistic(statistic));
    EXPECT_EQ(777, focus);
    EXPECT_EQ(4000000000u, statistic);
}

// Each move first sends mode 1 on 1536 and then the move, 1554 for far and 1553 for near. The
// result follows the move alone: a refused mode command neither stops it nor turns the answer into
// false.
TEST_F(LensTest, FocusMovesIgnoreAFailedModeCommand) {
    iasim::injectFailure(0, KEY_AUTO_FOCUS_MODE, IA_CMD_OPT_SET, -1);
    EXPECT_TRUE(ctrl().focusFar());
    EXPECT_TRUE(ctrl().focusNear());
    EXPECT_EQ((Cmds{{1536, 1}, {1554, 1}, {1536, 1}, {1553, 1}}), setCalls({1536, 1553, 1554}));
}

// Iris commands are stricter than focus moves. Exposure mode 3 must be accepted first; if it is
// refused, the iris command is not sent and the caller gets false.
TEST_F(LensTest, IrisCommandsStopWhenExposureModeFails) {
    struct Row {
        const char* name;
        std::function<bool(ISensorController&)> call;
        int cmd;
        int32_t value;
    };
    const Row rows[] = {
        {"irisUp", [](ISensorController& c) { return c.irisUp(); }, 83, 1},
        {"irisDown", [](ISensorController& c) { return c.irisDown(); }, 84, 1},
        {"setIrisValue", [](ISensorController& c) { return c.setIrisValue(1000); }, 82, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        iasim::clearFailures();
        iasim::clearCallLog();
        EXPECT_TRUE(row.call(ctrl()));
        EXPECT_EQ((Cmds{{KEY_EXPOSE_MODE, 3}, {row.cmd, row.value}}), setCalls({KEY_EXPOSE_MODE, row.cmd}));

        // The log is cleared again because the successful run above has already sent the iris
        // command, which would spoil the count of 0.
        iasim::clearCallLog();
        iasim::injectFailure(0, KEY_EXPOSE_MODE, IA_CMD_OPT_SET, -1);
        EXPECT_FALSE(row.call(ctrl()));
        EXPECT_EQ(0u, callCount(row.cmd));
    }
}

// Values below 256 are raised to 256, and 256 to 25600 pass unchanged. Above that the value is not
// cut to the upper edge: 25601 is sent as 1048576.
TEST_F(LensTest, IrisValueIsClampedToItsWindow) {
    const struct {
        int in;
        int32_t sent;
    } rows[] = {{-5, 256}, {100, 256}, {255, 256}, {256, 256}, {25600, 25600}, {25601, 1048576}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        // The whole list of sets is compared, so the call of the previous row must go.
        iasim::clearCallLog();
        EXPECT_TRUE(ctrl().setIrisValue(row.in));
        EXPECT_EQ((Cmds{{KEY_IRIS_POSITION, row.sent}}), setCalls({KEY_IRIS_POSITION}));
    }
}

// The ratio is in thousandths and runs from 1000 to 16000. The curve is far from straight: from
// 16384 to 20480, 4096 steps add 500, while from 31328 to 31424 just 96 steps add the same.
// Positions past the end stay at 16000, and so does -1, which lands at the top and not at the
// bottom.
TEST_F(LensTest, ZoomPositionToRatio) {
    const struct {
        int32_t position;
        int ratio;
    } rows[] = {{0, 1000},      {16384, 1000},  {20480, 1500},  {24576, 2000},  {25920, 2500},
                {31328, 15500}, {31424, 16000}, {31425, 16000}, {40000, 16000}, {-1, 16000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        iasim::setValue(0, KEY_MZ_POSITION, row.position);
        int position = 0;
        int ratio = 0;
        EXPECT_TRUE(ctrl().getZoomValue(position, ratio));
        EXPECT_EQ(row.position, position);
        EXPECT_EQ(row.ratio, ratio);
    }
}

// The 4321 is a marker that no conversion of position 0 would give, so finding it again proves
// that the ratio was not written.
TEST_F(LensTest, ZoomReadFailureLeavesTheRatio) {
    iasim::injectFailure(0, KEY_MZ_POSITION, IA_CMD_OPT_GET, -1);
    int position = 0;
    int ratio = 4321;
    EXPECT_FALSE(ctrl().getZoomValue(position, ratio));
    EXPECT_EQ(4321, ratio);
}

// A locked lens must look like a working one to callers: every call answers true, although no
// command leaves the controller.
TEST_F(LensTest, LockedLensReportsSuccessWithoutMoving) {
    // This position would convert to 16000. It differs from the one passed in below, so a
    // forbidden read of the library would show up in the ratio.
    iasim::setValue(0, KEY_MZ_POSITION, 31424);
    setLock(true);
    EXPECT_TRUE(ctrl().focusFar());
    EXPECT_TRUE(ctrl().focusNear());
    EXPECT_TRUE(ctrl().zoomIn());
    EXPECT_TRUE(ctrl().zoomOut());
    EXPECT_TRUE(ctrl().setZoomValue(20000));
    EXPECT_TRUE(ctrl().setFocusValue(10));
    EXPECT_TRUE(ctrl().setFocusMode(1));
    // The getter also answers true but leaves the 55 alone. While the lens is locked, true does
    // not mean that a value was read.
    int focus = 55;
    EXPECT_TRUE(ctrl().getFocusValue(focus));
    EXPECT_EQ(55, focus);
    // The position the caller passed in is converted.
    int position = 20480;
    int ratio = 0;
    EXPECT_TRUE(ctrl().getZoomValue(position, ratio));
    EXPECT_EQ(20480, position);
    EXPECT_EQ(1500, ratio);
    // Checked once at the end, so it covers all the calls above together.
    EXPECT_TRUE(iasim::callLog().empty());
}

TEST_F(LensTest, CameraVersionText) {
    std::string text = "old";
    iasim::SensorProfile profile = iasim::defaultProfile();
    profile.cameraVersion = "CAM V2.1";
    iasim::setProfile(0, profile);
    EXPECT_TRUE(ctrl().getCameraVerInf(text));
    EXPECT_EQ("CAM V2.1", text);

    // A text longer than the 50-byte buffer is cut inside it.
    profile.cameraVersion = std::string(80, 'v');
    iasim::setProfile(0, profile);
    EXPECT_TRUE(ctrl().getCameraVerInf(text));
    EXPECT_LT(text.size(), 50u);
    // The comparison uses the length actually returned, because the test fixes only that the text
    // is shorter than 50 and free of stray characters, not where exactly it is cut.
    EXPECT_EQ(std::string(text.size(), 'v'), text);

    // A failed read must leave the caller's previous text in place, here the cut one.
    iasim::injectFailure(0, IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, -1);
    EXPECT_FALSE(ctrl().getCameraVerInf(text));
    EXPECT_EQ(std::string(text.size(), 'v'), text);
}

// The shutter ladder comes from the range of KEY_MAX_SHUTTER and the value through the
// engine, so these run on a started controller.
class ShutterTest : public RunningControllerTest {
protected:
    // Runs before init, so the controller already starts with this three-step ladder.
    void preparePipeline() override { useLadder({100, 200, 300}); }

    // Swaps the value list of KEY_MAX_SHUTTER and keeps the rest of the default profile. It also
    // works in the middle of a test, since the controller asks for the range again when it needs
    // the ladder.
    void useLadder(const std::vector<int>& items) {
        iasim::SensorProfile profile = iasim::defaultProfile();
        for (auto& d : profile.dynamicCommands)
            if (d.cmd == KEY_MAX_SHUTTER) d.items = items;
        iasim::setProfile(0, profile);
    }
    // The shutter currently in force, as the engine applied it.
    void applyShutter(int value) {
        // Going through setParameter brings the scheme and the library to the same value. The log
        // is then cleared so that shutterSets sees only the step under test. A failed ASSERT ends
        // this helper only, not the calling test.
        ASSERT_EQ(0, ctrl().setParameter(KEY_MAX_SHUTTER, value, true));
        iasim::clearCallLog();
    }
    std::vector<int32_t> shutterSets() {
        std::vector<int32_t> out;
        for (const auto& c : iasim::callsFor(KEY_MAX_SHUTTER, IA_CMD_OPT_SET)) out.push_back(c.value);
        return out;
    }
};

// getShutterValue reports the place on the ladder, not the shutter: 200 in 100, 200, 300 gives
// index 1. One step up sends 300, one step down sends 100.
TEST_F(ShutterTest, StepsMoveAlongTheLadder) {
    applyShutter(200);
    int index = -1;
    EXPECT_TRUE(ctrl().getShutterValue(index));
    EXPECT_EQ(1, index);
    EXPECT_TRUE(ctrl().shutterUp());
    EXPECT_EQ((std::vector<int32_t>{300}), shutterSets());

    // The step up has moved the shutter to 300, so 200 must be applied again before the step down
    // is tried.
    applyShutter(200);
    EXPECT_TRUE(ctrl().shutterDown());
    EXPECT_EQ((std::vector<int32_t>{100}), shutterSets());
    EXPECT_EQ(100, stored(KEY_MAX_SHUTTER));
}

// At either end there is no further step, yet the call succeeds and the value stays: up from 300
// keeps 300, and down from 100 keeps 100.
TEST_F(ShutterTest, StepsAtTheEndsReapplyTheCurrentValue) {
    applyShutter(300);
    EXPECT_TRUE(ctrl().shutterUp());
    EXPECT_EQ(300, stored(KEY_MAX_SHUTTER));
    applyShutter(100);
    EXPECT_TRUE(ctrl().shutterDown());
    EXPECT_EQ(100, stored(KEY_MAX_SHUTTER));
}

TEST_F(ShutterTest, ValueOffTheLadderStopsEveryStep) {
    // Written straight into the library, past the engine, because 150 lies between two ladder
    // values. It is not rounded to a neighbour: without an exact match there is no index to step
    // from.
    iasim::setValue(0, KEY_MAX_SHUTTER, 150);
    int index = 9;
    EXPECT_FALSE(ctrl().shutterUp());
    EXPECT_FALSE(ctrl().shutterDown());
    EXPECT_FALSE(ctrl().getShutterValue(index));
    EXPECT_EQ(9, index);
    EXPECT_TRUE(shutterSets().empty());
}

// With three values the valid indices are 0 to 2. Both -1 and 3 are refused.
TEST_F(ShutterTest, SetByIndexStaysInsideTheLadder) {
    const struct {
        int index;
        bool ok;
    } rows[] = {{-1, false}, {0, true}, {2, true}, {3, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(row.ok, ctrl().setShutterValue(row.index));
    }
    // 300 comes from index 2, the last one accepted. The refused index 3 after it has changed
    // nothing.
    EXPECT_EQ(300, stored(KEY_MAX_SHUTTER));
}

// The values run from 10 to 310, one more than the ladder holds. Index 29 is the last usable one
// and gives 300; index 30 would be 310 and is refused, although the sensor lists it.
TEST_F(ShutterTest, LadderHoldsAtMostThirtyValues) {
    std::vector<int> items;
    for (int v = 1; v <= 31; ++v) items.push_back(v * 10);
    useLadder(items);
    EXPECT_FALSE(ctrl().setShutterValue(30));
    EXPECT_TRUE(ctrl().setShutterValue(29));
    EXPECT_EQ(300, stored(KEY_MAX_SHUTTER));
    // The 31st value is not on the ladder, so no step starts from it.
    iasim::setValue(0, KEY_MAX_SHUTTER, 310);
    EXPECT_FALSE(ctrl().shutterDown());
}

// A refused range query leaves the ladder empty, so even index 0 is out of range and no step finds
// a starting point.
TEST_F(ShutterTest, NoRangeMeansNoLadder) {
    iasim::injectFailure(0, KEY_MAX_SHUTTER, IA_CMD_OPT_GET_PARAM_RNAGE, -1);
    EXPECT_FALSE(ctrl().setShutterValue(0));
    EXPECT_FALSE(ctrl().shutterUp());
}

// Infrared and white light are stored settings: a started controller.
using LightTest = RunningControllerTest;

// The order is the point here: the other light goes off before the own one comes on, so the two
// are not lit together even for a moment. Both directions use the same steps, with the roles
// exchanged through the member pointers.
TEST_F(LightTest, SwitchingOneLightOnSwitchesTheOtherOffFirst) {
    struct Row {
        const char* name;
        bool (ISensorController::*setOther)(int);
        bool (ISensorController::*setOwn)(int);
        int otherCmd;
        int ownCmd;
    };
    const Row rows[] = {
        {"infrared on", &ISensorController::setWhiteSwitch, &ISensorController::setIRSwitch, 168, 160},
        {"white on", &ISensorController::setIRSwitch, &ISensorController::setWhiteSwitch, 160, 168},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Own light off, other light on: the only starting point from which switching on has
        // something to switch off.
        ASSERT_TRUE((ctrl().*row.setOwn)(0));
        ASSERT_TRUE((ctrl().*row.setOther)(1));
        iasim::clearCallLog();
        EXPECT_TRUE((ctrl().*row.setOwn)(1));
        EXPECT_EQ((Cmds{{row.otherCmd, 0}, {row.ownCmd, 1}}), setCalls({160, 168}));

        // Switching off never looks at the other light.
        iasim::clearCallLog();
        EXPECT_TRUE((ctrl().*row.setOwn)(0));
        EXPECT_EQ((Cmds{{row.ownCmd, 0}}), setCalls({160, 168}));
        EXPECT_EQ(0u, callCount(row.otherCmd, IA_CMD_OPT_GET));
    }
}

// Before infrared goes on, the state of white light (168) is read. If that read fails, the other
// light might still be on, so infrared is not sent and the caller gets false.
TEST_F(LightTest, FailedReadOfTheOtherLightStopsTheSwitch) {
    iasim::injectFailure(0, 168, IA_CMD_OPT_GET, -1);
    EXPECT_FALSE(ctrl().setIRSwitch(1));
    EXPECT_EQ(0u, callCount(160, IA_CMD_OPT_SET));
}

// The mode goes through the engine, so it must both reach the library, once, and be found in the
// scheme afterwards.
TEST_F(LightTest, WhiteModeIsStored) {
    EXPECT_TRUE(ctrl().setWhiteMode(2));
    EXPECT_EQ(2, stored(KEY_WHITE_MODE));
    EXPECT_EQ((Cmds{{169, 2}}), setCalls({169}));
}

}  // namespace
}  // namespace handlerstest
