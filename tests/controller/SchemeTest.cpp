// Scheme switching, the host's scheme and mode choice, automatic selection.

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;
using sensortest::countOf;

namespace {

class SchemeTest : public StartedControllerTest {
protected:
    void TearDown() override {
        // The gated module must outlive the worker that calls it.
        ctrl().uinit();
        delete m_pGate;
        ControllerTest::TearDown();
    }
    void expectHostCallWaitsForWorkerSwitch(
        const std::function<void()>& hostCall, const std::function<void()>& prepare = [] {});
    GatedVideoModule* m_pGate = nullptr;
};

TEST_F(SchemeTest, NoSchemeBeforeStartUp) {
    ISensorController* bare = new ISensorController;
    int scheme = 7;
    EXPECT_TRUE(bare->getParamScheme(scheme));
    EXPECT_EQ(-1, scheme);
    int mode = 7;
    EXPECT_TRUE(bare->getParamMode(mode));
    EXPECT_EQ(1, mode);
    delete bare;
}

TEST_F(SchemeTest, SwitchAppliesOnlyChangedValuesInArrayOrder) {
    // Scheme 2 differs from scheme 0 in contrast and brightness; contrast is set first
    // but brightness comes first in the array.
    poke(2, KEY_CONTRAST, 20);
    poke(2, KEY_BRIGHTNESS, 70);
    ASSERT_TRUE(ctrl().setParamScheme(2));
    EXPECT_EQ((Cmds{{KEY_BRIGHTNESS, 70}, {KEY_CONTRAST, 20}}), setCalls());
    EXPECT_EQ(2, current());
    EXPECT_EQ(0, ControllerTestAccess::lastScheme(ctrl()));
    EXPECT_EQ(70, stored(2, KEY_BRIGHTNESS));

    iasim::clearCallLog();
    ASSERT_TRUE(ctrl().setParamScheme(2));
    EXPECT_TRUE(setCalls().empty());
    EXPECT_EQ(2, ControllerTestAccess::lastScheme(ctrl()));
}

// A handler that keeps an option off writes 0 into the record it was given. The scheme's
// own records are what a forced switch and a restore apply, so the scheme keeps the 0,
// as a switch that stores its values does.
TEST_F(SchemeTest, SchemeKeepsWhatItsHandlerWroteIntoItsRecord) {
    const struct {
        const char* name;
        std::function<void(ISensorController&)> apply;
    } rows[] = {
        {"forced switch", [](ISensorController& c) { EXPECT_EQ(SNS_SUCCESS, c.switch_to(1, true)); }},
        {"switch", [](ISensorController& c) { EXPECT_EQ(SNS_SUCCESS, c.switch_to(1, false)); }},
        {"restore",
         [](ISensorController& c) {
             ASSERT_EQ(SNS_SUCCESS, c.switch_to(1, false));
             c.setKeyValToCache(1, KEY_WDR_MODE, 3, true);
             EXPECT_EQ(SNS_SUCCESS, c.restore(KEY_WDR_MODE));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(ctrl().setParamScheme(0));
        ctrl().setShowWDRFalg(false);
        poke(1, KEY_WDR_MODE, 3);
        iasim::clearCallLog();
        row.apply(ctrl());
        EXPECT_EQ(0, stored(1, KEY_WDR_MODE));
        EXPECT_EQ(0u, setCount(KEY_WDR_MODE));
    }
}

TEST_F(SchemeTest, FirstSwitchAfterStartUpAppliesEveryRecord) {
    ISensorController* fresh = new ISensorController;
    fresh->setVideoStreamModule(&video());
    iasim::clearCallLog();
    ASSERT_TRUE(fresh->init(moduleWith(kBulletDetail)));
    // Every mapped setting of scheme 0 reached the library once, equal to itself or not.
    for (u32 key : {KEY_BRIGHTNESS, KEY_SATURATION, KEY_CONTRAST, KEY_EXPOSE_MODE}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(1u, setCount(static_cast<int>(key)));
    }
    fresh->uinit();
    delete fresh;
}

TEST_F(SchemeTest, IndexOutsideTheStoreIsRefused) {
    for (int index : {5, -1, 1000}) {
        SCOPED_TRACE(index);
        const std::string out = captureStdout([&] { EXPECT_FALSE(ctrl().setParamScheme(index)); });
        EXPECT_EQ(1, countOf(out,
                             "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum   ~~~Assertion "
                             "failed.\n"));
        EXPECT_EQ(1, countOf(out, "p_nScheme(" + std::to_string(index) + ")\n"));
        EXPECT_EQ(0, current());
    }
    EXPECT_TRUE(setCalls().empty());
}

// With aborting switched on, the report names the controller's function the check
// belongs to, whichever of the implementation's objects makes it.
TEST_F(SchemeTest, AbortReportsNameTheControllersFunction) {
    struct Row {
        const char* name;
        std::function<void()> fail;
        const char* signature;
    };
    const Row rows[] = {
        {"LPR switch outside the store", [this] { ctrl().LPR_switch_to(1000); },
         "int ISensorController::LPR_switch_to\\(int\\)"},
        {"host scheme outside the store", [this] { ctrl().setParamScheme(1000); },
         "bool ISensorController::setParamScheme\\(int\\)"},
        {"mode outside 0 and 1", [this] { ctrl().setParamMode(7); },
         "bool ISensorController::setParamMode\\(int\\)"},
        {"key without a map row",
         [this] {
             KeyVal rec = {4242, 9};
             ctrl().setParameters(&rec, 1, true);
         },
         "int ISensorController::setParameters\\(KeyVal\\*, u32, bool\\)"},
        {"switch whose handler fails",
         [this] {
             ctrl().setKeyValToCache(1, KEY_BRIGHTNESS, 77, true);
             iasim::injectFailure(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, -1);
             ctrl().switch_to(1);
         },
         "int ISensorController::switch_to\\(int, bool\\)"},
        {"image adjustment refused",
         [this] {
             s32 value = 50;
             iasim::injectFailure(0, KEY_CONTRAST, IA_CMD_OPT_SET, -1);
             ctrl().doImageAdjust(KEY_CONTRAST, IA_CMD_OPT_SET, &value);
         },
         "int ISensorController::doImageAdjust\\(u32, u32, void\\*\\)"},
        {"more schemes than the store holds",
         [] {
             ISensorController fresh;
             fresh.init(moduleWith("(max_scheme=1000)"));
         },
         "int initSysConf\\(int, const ModuleConfigure&, SysConfig\\*\\)"},
    };
    root().setDebugLevel(1, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DEATH(
            {
                if (std::freopen("/dev/null", "w", stdout) != nullptr) row.fail();
            },
            std::string(": ") + row.signature + ": Assertion `bRet' failed");
    }
}

TEST_F(SchemeTest, ModeOutsideZeroAndOneIsReportedAndKept) {
    const std::string out = captureStdout([&] { EXPECT_TRUE(ctrl().setParamMode(7)); });
    EXPECT_EQ(1, countOf(out, "0 == p_nMode || 1 == p_nMode   ~~~Assertion failed.\n"));
    int mode = 0;
    ctrl().getParamMode(mode);
    EXPECT_EQ(7, mode);
}

// Runs hostCall on a host thread while a worker switch from day to night is held at the
// mirror's video notification; expects the call to wait until the switch is released.
void SchemeTest::expectHostCallWaitsForWorkerSwitch(const std::function<void()>& hostCall,
                                                    const std::function<void()>& prepare) {
    m_pGate = new GatedVideoModule(KEY_MIRROR);
    GatedVideoModule* gate = m_pGate;
    ctrl().uinit();
    start(kBulletDetail, 1, gate);
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    poke(1, KEY_MIRROR, 1);
    prepare();
    gate->arm();
    iasim::setDayNightState(0, 1);
    simclock::advance(1000000);
    if (!gate->waitEntered()) {
        gate->open();
        FAIL() << "the worker did not switch";
    }

    std::atomic<bool> returned{false};
    std::thread host([&] {
        hostCall();
        returned = true;
    });
    // A host that polls runs the virtual clock on while the switch is held; one that
    // waits for the engine, which the worker's pass holds, marks its lock.
    const long long start = simclock::secondsOfDay();
    awaitState([&] {
        return returned || ControllerTestAccess::engineLockWaited(ctrl()) ||
               simclock::secondsOfDay() >= start + 5;
    });
    EXPECT_FALSE(returned.load());
    gate->open();
    host.join();
}

TEST_F(SchemeTest, SetParamModeWaitsForASwitchInProgress) {
    expectHostCallWaitsForWorkerSwitch([this] { ctrl().setParamMode(0); });
    EXPECT_EQ(1, current());
    int mode = 1;
    ctrl().getParamMode(mode);
    EXPECT_EQ(0, mode);
}

TEST_F(SchemeTest, DirectSwitchWaitsForASwitchInProgress) {
    // Scheme 2 differs from the night scheme in brightness: the direct switch runs after
    // the worker's, compares with night and sends that value.
    expectHostCallWaitsForWorkerSwitch([this] { ctrl().switch_to(2, false); },
                                       [this] { poke(2, KEY_BRIGHTNESS, 11); });
    // The worker may switch back to night afterwards; the direct switch's value went out.
    const std::vector<iasim::Call> sets = iasim::callsFor(KEY_BRIGHTNESS, IA_CMD_OPT_SET);
    EXPECT_TRUE(std::any_of(sets.begin(), sets.end(), [](const iasim::Call& c) { return c.value == 11; }));
}

class SelectionTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start();
    }
};

TEST_F(SelectionTest, DayNightStateChoosesWithinOnePass) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    passes(1);
    EXPECT_EQ(0, current());
    iasim::setDayNightState(0, 1);
    passes(1);
    EXPECT_EQ(1, current());
    EXPECT_EQ(0, ControllerTestAccess::lastScheme(ctrl()));
    // A host choice the rule does not pick is undone at the next pass.
    ASSERT_TRUE(ctrl().setParamScheme(2));
    passes(1);
    EXPECT_EQ(1, current());
    iasim::setDayNightState(0, 0);
    passes(1);
    EXPECT_EQ(0, current());
}

TEST_F(SelectionTest, PassesOnlyPauseWithoutAnAutomaticRule) {
    iasim::setDayNightState(0, 1);
    // Scheme mode 0: no rule.
    passes(2);
    EXPECT_EQ(0, current());
    // Day/night rule, but manual mode.
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    ASSERT_TRUE(ctrl().setParamMode(0));
    iasim::clearCallLog();
    passes(2);
    EXPECT_EQ(0, current());
    EXPECT_TRUE(iasim::callsFor(IA_CMD_DN_STATE).empty());
}

TEST_F(SelectionTest, WindowsChooseTheScheme) {
    struct Row {
        const char* name;
        int window[4][4];  // start h, m, end h, m of schemes 0 to 3
        int hour, minute;
        int scheme, schedule;
    };
    const Row rows[] = {
        {"before", {{0, 0, 0, 0}, {0, 0, 0, 0}, {8, 0, 18, 0}, {0, 0, 0, 0}}, 7, 59, 0, 0},
        {"start minute", {{0, 0, 0, 0}, {0, 0, 0, 0}, {8, 0, 18, 0}, {0, 0, 0, 0}}, 8, 0, 2, 1},
        {"last minute", {{0, 0, 0, 0}, {0, 0, 0, 0}, {8, 0, 18, 0}, {0, 0, 0, 0}}, 17, 59, 2, 1},
        {"end minute", {{0, 0, 0, 0}, {0, 0, 0, 0}, {8, 0, 18, 0}, {0, 0, 0, 0}}, 18, 0, 0, 0},
        {"overlap", {{0, 0, 0, 0}, {9, 0, 12, 0}, {8, 0, 18, 0}, {7, 0, 19, 0}}, 10, 0, 1, 1},
        {"over midnight", {{0, 0, 0, 0}, {22, 0, 6, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 23, 0, 0, 0},
        {"empty", {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 8, 0, 0, 0},
        {"whole day", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 24, 0}}, 23, 59, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (u32 i = 0; i < 4; ++i)
            setWindow(i, row.window[i][0], row.window[i][1], row.window[i][2], row.window[i][3]);
        simclock::setTimeOfDay(row.hour, row.minute);
        int scheme = -5;
        int schedule = -5;
        EXPECT_EQ(0, ctrl().judgeCurScheme(scheme, schedule));
        EXPECT_EQ(row.scheme, scheme);
        EXPECT_EQ(row.schedule, schedule);
    }
}

TEST_F(SelectionTest, WorkerFollowsTheScheduleAcrossTheDay) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 1, true));
    for (u32 i = 0; i < 4; ++i) setWindow(i, 0, 0, 0, 0);
    setWindow(2, 8, 0, 18, 0);
    struct Row {
        int hour, minute, scheme;
    };
    const Row rows[] = {{7, 59, 0}, {8, 0, 2}, {17, 59, 2}, {18, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.hour) + ":" + std::to_string(row.minute));
        simclock::setTimeOfDay(row.hour, row.minute);
        passes(1);
        EXPECT_EQ(row.scheme, current());
    }
}

// The camera's clock passes January 2038 within its service life; the schedule must still
// see the right time of day then.
TEST_F(SelectionTest, ScheduleHoldsPastTheEndOfA32BitTimeT) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 1, true));
    for (u32 i = 0; i < 4; ++i) setWindow(i, 0, 0, 0, 0);
    setWindow(2, 8, 0, 18, 0);
    struct Row {
        int year, month, day, hour, minute, scheme;
    };
    const Row rows[] = {
        {2038, 1, 19, 8, 0, 2},  {2038, 1, 19, 18, 0, 0}, {2040, 6, 1, 7, 59, 0},
        {2040, 6, 1, 13, 30, 2}, {2106, 2, 7, 17, 59, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.year) + " " + std::to_string(row.hour) + ":" +
                     std::to_string(row.minute));
        simclock::setTimeOfDay(row.hour, row.minute);
        simclock::setDate(row.year, row.month, row.day);
        passes(1);
        EXPECT_EQ(row.scheme, current());
    }
}

TEST_F(SelectionTest, BusyFlagDelaysTheSwitchByWholePasses) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 1, true));
    for (u32 i = 0; i < 4; ++i) setWindow(i, 0, 0, 0, 0);
    setWindow(2, 8, 0, 18, 0);
    simclock::setTimeOfDay(8, 0);
    // (A set resetting flag also skips the pause, so the worker would not settle.)
    for (u32 flag : {SensorStateFlags::restoring_flag, SensorStateFlags::switching_flag}) {
        SCOPED_TRACE(flag);
        ControllerTestAccess::setFlags(ctrl(), flag);
        passes(3);
        EXPECT_EQ(0, current());
        ControllerTestAccess::clearFlags(ctrl(), flag);
    }
    passes(1);
    EXPECT_EQ(2, current());
}

class LprSelectionTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        root().writeMachineInfo(8);
        renew();
        start(kLprDetail);
        ASSERT_TRUE(ControllerTestAccess::lprMode(ctrl()));
        ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 1, true));
        for (u32 i = 0; i < 4; ++i) setWindow(i, 0, 0, 0, 0);
        setWindow(2, 8, 0, 18, 0);
        // The night scheme's own day/night mode, which the applied copy replaces by 0.
        poke(1, KEY_DN_MODE, 2);
        iasim::setDayNightState(0, 1);
        simclock::setTimeOfDay(7, 0);
    }
    int32_t lastSet(int cmd) {
        const auto calls = iasim::callsFor(cmd, IA_CMD_OPT_SET);
        return calls.empty() ? INT32_MIN : calls.back().value;
    }
};

TEST_F(LprSelectionTest, OutsideWindowsTheDayNightSchemeRunsWithModeZero) {
    passes(1);
    EXPECT_EQ(1, current());
    EXPECT_EQ(0, lastSet(KEY_DN_MODE));
    EXPECT_EQ(2, stored(1, KEY_DN_MODE));
    // Nothing changed: the next pass does nothing.
    iasim::clearCallLog();
    passes(1);
    EXPECT_TRUE(setCalls().empty());
}

TEST_F(LprSelectionTest, WindowStartAppliesEveryRecordAndItsEndGoesBackToDayNight) {
    passes(1);
    ASSERT_EQ(1, current());
    simclock::setTimeOfDay(8, 0);
    iasim::clearCallLog();
    passes(1);
    EXPECT_EQ(2, current());
    // Forced: equal values are sent too.
    EXPECT_EQ(1u, setCount(KEY_BRIGHTNESS));
    EXPECT_EQ(stored(2, KEY_DN_MODE), lastSet(KEY_DN_MODE));

    simclock::setTimeOfDay(18, 0);
    iasim::clearCallLog();
    passes(1);
    EXPECT_EQ(1, current());
    EXPECT_EQ(0, lastSet(KEY_DN_MODE));
    EXPECT_EQ(1u, setCount(KEY_BRIGHTNESS));  // the LPR switch applies the whole copy
}

TEST_F(LprSelectionTest, MovingBetweenWindowsSendsOnlyTheDifferences) {
    setWindow(2, 8, 0, 12, 0);
    setWindow(3, 12, 0, 13, 0);
    poke(3, KEY_BRIGHTNESS, 71);
    simclock::setTimeOfDay(11, 59);
    passes(1);
    ASSERT_EQ(2, current());
    simclock::setTimeOfDay(12, 0);
    iasim::clearCallLog();
    passes(1);
    EXPECT_EQ(3, current());
    EXPECT_EQ((Cmds{{KEY_BRIGHTNESS, 71}}), setCalls());
}

// A unit with fewer than two user schemes: no automatic choice may land on the factory
// set, where the host's settings would be applied but stored nowhere.
TEST_F(ControllerTest, AutomaticChoicesStayOnTheOnlyUserScheme) {
    struct Row {
        const char* name;
        int deviceType;
        const char* detail;
        int schemeMode;
    };
    const Row rows[] = {
        {"day/night", 1, "(max_scheme=1)(isInfrared=1)", 2},
        {"LPR outside every window", 8, "(max_scheme=1)(model=L1)", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root().writeMachineInfo(row.deviceType);
        renew();
        start(row.detail);
        ASSERT_EQ(1u, ControllerTestAccess::schemeSum(ctrl()));
        ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, row.schemeMode, true));
        const int32_t factoryDtn = stored(1, KEY_DTN_THR);
        iasim::setDayNightState(0, 1);
        passes(2);
        EXPECT_EQ(0, current());
        ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 77, true));
        ASSERT_EQ(0, ctrl().setParameter(KEY_DTN_THR, factoryDtn + 3, true));
        EXPECT_EQ(factoryDtn, stored(1, KEY_DTN_THR)) << "the factory set took a day/night value";
        ASSERT_EQ(0, ctrl().flush());
        EXPECT_EQ(77, valueOf(recordsOf(root().readFile(paramFile(0))), KEY_BRIGHTNESS));
        ctrl().uinit();
        iasim::setDayNightState(0, 0);
        root().remove(paramFile(0));
    }
}

}  // namespace
