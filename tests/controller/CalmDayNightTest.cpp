// Calm day/night: dwell and hold of the day/night rule on the virtual clock, their
// range, and the switch history.

#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "StyleTestSupport.h"

using namespace controllertest;
using sensortest::assertionCount;
using sensortest::assertionPair;

namespace {

class CalmDayNightTest : public ControllerTest {
protected:
    void TearDown() override {
        ctrl().uinit();
        ControllerTest::TearDown();
    }
    // A new controller each time: the history lives as long as the object.
    void startDayNight(u32 dwell, u32 hold) {
        ctrl().uinit();
        renew();
        start();
        ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
        ctrl().setDayNightCalm(dwell, hold);
    }
    // The day/night switches so far, as "from>to@second-of-day".
    std::vector<std::string> dayNightSwitches() {
        std::vector<SchemeSwitchRecord> history;
        ctrl().getSwitchHistory(history);
        std::vector<std::string> out;
        for (const SchemeSwitchRecord& r : history)
            if (r.eReason == SwitchReason::DayNight)
                out.push_back(std::to_string(r.nFrom) + ">" + std::to_string(r.nTo) + "@" +
                              std::to_string(r.hour * 3600 + r.minute * 60 + r.second));
        return out;
    }
    // One pass per state, a second each.
    void run(const std::vector<int>& states) {
        for (int state : states) {
            iasim::setDayNightState(0, state);
            passes(1);
        }
    }
};

struct Calm {
    u32 dwell;
    u32 hold;
};

std::vector<int> flicker(int seconds) {
    std::vector<int> states;
    for (int i = 0; i < seconds; ++i) states.push_back(i % 2 == 0 ? 1 : 0);  // night 1 s, day 1 s
    return states;
}

TEST_F(CalmDayNightTest, FlickerSwitchesEverySecondWithoutDwellAndNeverWithIt) {
    startDayNight(0, 0);
    run(flicker(12));
    EXPECT_EQ(12u, dayNightSwitches().size());

    startDayNight(5, 0);
    run(flicker(12));
    EXPECT_TRUE(dayNightSwitches().empty());
    EXPECT_EQ(0, current());
}

TEST_F(CalmDayNightTest, CleanDuskSwitchesOnceInEveryConfiguration) {
    for (const Calm& calm : {Calm{0, 0}, Calm{5, 0}, Calm{0, 60}, Calm{5, 60}, Calm{30, 600}}) {
        SCOPED_TRACE("dwell " + std::to_string(calm.dwell) + " hold " + std::to_string(calm.hold));
        simclock::setTimeOfDay(18, 0);
        startDayNight(calm.dwell, calm.hold);
        std::vector<int> dusk(10, 0);
        dusk.resize(50, 1);
        const long long nightFrom = simclock::secondsOfDay() + 11;  // the first pass that sees night
        run(dusk);
        const std::vector<std::string> switches = dayNightSwitches();
        ASSERT_EQ(1u, switches.size());
        EXPECT_EQ("0>1@" + std::to_string(nightFrom + calm.dwell), switches[0]);
        EXPECT_EQ(1, current());
    }
}

TEST_F(CalmDayNightTest, HoldKeepsTheNewSchemeForItsSpan) {
    startDayNight(0, 10);
    const long long t0 = simclock::secondsOfDay();
    run({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Night at the first pass; day comes back at once but waits out the hold.
    EXPECT_EQ((std::vector<std::string>{"0>1@" + std::to_string(t0 + 1), "1>0@" + std::to_string(t0 + 11)}),
              dayNightSwitches());
}

// The clock the device shows is set back or forward between passes; neither the dwell
// nor the hold may end early or start again for it.
TEST_F(CalmDayNightTest, ClockStepsMoveNeitherDwellNorHold) {
    // A run of passes with one day/night state, then a step of the clock (seconds; 0: none),
    // and the scheme current after them.
    struct Phase {
        int state;
        int seconds;
        int step;
        int scheme;
    };
    struct Row {
        const char* name;
        Calm calm;
        std::vector<Phase> phases;
    };
    constexpr int kBack = -(3600 + 7);
    constexpr int kForward = 3600;
    // Hold: night switches at once; day comes back at once and must wait 600 s from the
    // switch, the first pass (601) after the hold.
    auto holdRow = [](const char* name, int step) {
        return Row{name, Calm{0, 600}, {{1, 1, 0, 1}, {1, 2, step, 1}, {0, 597, 0, 1}, {0, 1, 0, 0}}};
    };
    // Dwell: night seen from pass 1 switches at pass 601.
    auto dwellRow = [](const char* name, int step) {
        return Row{name, Calm{600, 0}, {{1, 3, step, 0}, {1, 597, 0, 0}, {1, 1, 0, 1}}};
    };
    const Row rows[] = {
        holdRow("set back after a switch", kBack),
        holdRow("set forward after a switch", kForward),
        dwellRow("set back during the dwell", kBack),
        dwellRow("set forward during the dwell", kForward),
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startDayNight(row.calm.dwell, row.calm.hold);
        int passes = 0;
        for (const Phase& phase : row.phases) {
            iasim::setDayNightState(0, phase.state);
            ASSERT_TRUE(simclock::advanceAndSettle(phase.seconds * 1000000LL));
            passes += phase.seconds;
            if (phase.step != 0)
                simclock::setTimeOfDay(0, 0, static_cast<int>(simclock::secondsOfDay()) + phase.step);
            EXPECT_EQ(phase.scheme, current()) << "after pass " << passes;
        }
    }
}

TEST_F(CalmDayNightTest, DetailFieldsSetDwellAndHold) {
    start(std::string(kBulletDetail) + "(dn_dwell=5)(dn_hold=120)");
    u32 dwell = 0;
    u32 hold = 0;
    ASSERT_TRUE(ctrl().getDayNightCalm(dwell, hold));
    EXPECT_EQ(5u, dwell);
    EXPECT_EQ(120u, hold);
    ctrl().uinit();
    start();
    ASSERT_TRUE(ctrl().getDayNightCalm(dwell, hold));
    EXPECT_EQ(0u, dwell);
    EXPECT_EQ(0u, hold);
}

// One range for the detail fields, setDayNightCalm and the shell's calm: 0 to a day. A
// detail field outside it is reported and counts as absent; a call outside it changes
// nothing.
TEST_F(CalmDayNightTest, DwellAndHoldOutsideADayAreRefused) {
    struct FieldRow {
        const char* fields;
        Calm taken;
        std::vector<std::string> reports;
    };
    const FieldRow fieldRows[] = {
        {"(dn_dwell=86400)(dn_hold=0)", {86400, 0}, {}},
        {"(dn_dwell=-1)(dn_hold=120)",
         {0, 120},
         {assertionPair("isDayNightCalmSpan(nDwell)", "dn_dwell(-1)\n")}},
        {"(dn_dwell=5)(dn_hold=86401)",
         {5, 0},
         {assertionPair("isDayNightCalmSpan(nHold)", "dn_hold(86401)\n")}},
        {"(dn_dwell=-1)(dn_hold=999999999)",
         {0, 0},
         {assertionPair("isDayNightCalmSpan(nDwell)", "dn_dwell(-1)\n"),
          assertionPair("isDayNightCalmSpan(nHold)", "dn_hold(999999999)\n")}},
    };
    for (const FieldRow& row : fieldRows) {
        SCOPED_TRACE(row.fields);
        const std::string out = captureStdout([&] { start(std::string(kBulletDetail) + row.fields); });
        u32 dwell = 7;
        u32 hold = 7;
        ASSERT_TRUE(ctrl().getDayNightCalm(dwell, hold));
        EXPECT_EQ(row.taken.dwell, dwell);
        EXPECT_EQ(row.taken.hold, hold);
        EXPECT_EQ(static_cast<int>(row.reports.size()), assertionCount(out)) << out;
        for (const std::string& report : row.reports) EXPECT_NE(std::string::npos, out.find(report)) << out;
        ctrl().uinit();
    }

    start();
    const struct {
        u32 dwell;
        u32 hold;
        bool taken;
    } callRows[] = {{86400, 7, true}, {86401, 7, false}, {7, UINT32_MAX, false}, {0, 86400, true}};
    for (const auto& row : callRows) {
        SCOPED_TRACE(std::to_string(row.dwell) + " " + std::to_string(row.hold));
        u32 before[2] = {};
        ctrl().getDayNightCalm(before[0], before[1]);
        EXPECT_EQ(row.taken, ctrl().setDayNightCalm(row.dwell, row.hold));
        u32 dwell = 0;
        u32 hold = 0;
        ctrl().getDayNightCalm(dwell, hold);
        EXPECT_EQ(row.taken ? row.dwell : before[0], dwell);
        EXPECT_EQ(row.taken ? row.hold : before[1], hold);
    }
}

TEST_F(CalmDayNightTest, HistoryKeepsTheNewestSwitchesAndCountsTheLastHour) {
    simclock::setTimeOfDay(23, 59, 30);
    startDayNight(0, 0);
    run(flicker(40));  // across midnight
    std::vector<SchemeSwitchRecord> history;
    ASSERT_TRUE(ctrl().getSwitchHistory(history));
    ASSERT_EQ(static_cast<size_t>(SNS_SWITCH_HISTORY_SIZE), history.size());
    // Oldest first, ending with the last pass (night ended on a day state: 1 -> 0).
    EXPECT_EQ(1, history.back().nFrom);
    EXPECT_EQ(0, history.back().nTo);
    const long long now = simclock::secondsOfDay();
    EXPECT_EQ(now / 3600, history.back().hour);
    EXPECT_EQ(now / 60 % 60, history.back().minute);
    EXPECT_EQ(now % 60, history.back().second);
    EXPECT_LT(now, 60);  // the day turned
    // 40 day/night switches and the start-up switch within the hour.
    EXPECT_EQ(41u, ctrl().getSwitchesPerHour());
    simclock::advance(3600LL * 1000000);
    ASSERT_TRUE(simclock::settle());
    EXPECT_EQ(0u, ctrl().getSwitchesPerHour());
}

}  // namespace
