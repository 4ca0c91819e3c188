// Calm day/night: dwell and hold of the day/night rule on the virtual clock, and the
// switch history.

#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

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
    ctrl().setDayNightCalm(100000, 7);
    ASSERT_TRUE(ctrl().getDayNightCalm(dwell, hold));
    EXPECT_EQ(86400u, dwell);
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
