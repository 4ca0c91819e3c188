// Calls back from a host callback: a video module or the pipeline that calls the
// controller from inside the work that notified it, and an event sink. No call may wait
// for the work it interrupted; each gets the answer of the controller's table.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

// What a callback may do while the library works: a value changed, a value read, a
// scheme or the controller's life changed, the events. refusedInside: the answer on the
// thread of the library's own work; from the event sink every call is an ordinary one.
struct CallRow {
    const char* name;
    bool refusedInside;
    bool fromSink;  // made from the event sink too (the worker's pass waits on the clock)
    std::function<bool(ISensorController&)> call;  // true: the call did what it asks
};

bool running(const ISensorController& c) {
    return ControllerTestAccess::flagsSet(c, SensorStateFlags::running_flag);
}

std::vector<CallRow> callTable() {
    return {
        {"setParameters(record)", false, true,
         [](ISensorController& c) {
             KeyVal record = {KEY_BRIGHTNESS, 61};
             return 0 == c.setParameters(&record, 1, true);
         }},
        {"setParameters(text)", false, true,
         [](ISensorController& c) { return 0 == c.setParameters("(2337,62)", true); }},
        {"setParameter", false, true,
         [](ISensorController& c) { return 0 == c.setParameter(KEY_CONTRAST, 63, true); }},
        {"checkAndSetParameters", false, true,
         [](ISensorController& c) {
             KeyVal record = {KEY_SATURATION, 57};
             std::vector<PairVerdict> verdicts;
             return 0 == c.checkAndSetParameters(&record, 1, verdicts) && verdicts.size() == 1;
         }},
        {"setDNMode", false, true, [](ISensorController& c) { return c.setDNMode(0); }},
        {"setMirrorMode", false, true, [](ISensorController& c) { return c.setMirrorMode(0); }},
        {"restore", false, true, [](ISensorController& c) { return 0 == c.restore(KEY_BRIGHTNESS); }},
        {"flush", false, true, [](ISensorController& c) { return 0 == c.flush(); }},
        {"getParameter", false, true,
         [](ISensorController& c) {
             int value = 0;
             return c.getParameter(KEY_BRIGHTNESS, value);
         }},
        {"getParameters", false, true,
         [](ISensorController& c) {
             std::string out;
             return c.getParameters("(34,2337)", out) && !out.empty();
         }},
        {"getAllParameters", false, true,
         [](ISensorController& c) {
             std::string out;
             return c.getAllParameters(out) && !out.empty();
         }},
        {"getParamScheme", false, true,
         [](ISensorController& c) {
             int scheme = -2;
             return c.getParamScheme(scheme) && scheme >= 0;
         }},
        {"getParamMode", false, true,
         [](ISensorController& c) {
             int mode = -1;
             return c.getParamMode(mode);
         }},
        {"validateParameters", false, true,
         [](ISensorController& c) {
             std::string report;
             return c.validateParameters("(34,55)", report);
         }},
        {"validateParameters(verdicts)", false, true,
         [](ISensorController& c) {
             std::vector<PairVerdict> verdicts;
             return c.validateParameters("(34,55)", verdicts) && verdicts.size() == 1;
         }},
        {"getSettingLimits", false, true,
         [](ISensorController& c) {
             SettingLimits limits;
             return c.getSettingLimits(KEY_BRIGHTNESS, limits) && limits.eKind == SettingKind::Range;
         }},
        {"exportScheme", false, true,
         [](ISensorController& c) {
             std::string text;
             return c.exportScheme(0, text);
         }},
        {"getUIStyleFile", false, true, [](ISensorController& c) { return !c.getUIStyleFile().empty(); }},
        {"zoomIn", false, true, [](ISensorController& c) { return c.zoomIn(); }},
        {"setKeyValToCache", false, true,
         [](ISensorController& c) { return c.setKeyValToCache(3, KEY_SHARPNESS, 41, true) >= 0; }},
        {"setParamScheme", true, true, [](ISensorController& c) { return c.setParamScheme(2); }},
        {"switch_to", true, true, [](ISensorController& c) { return 0 == c.switch_to(2); }},
        {"LPR_switch_to", true, true, [](ISensorController& c) { return 0 == c.LPR_switch_to(3); }},
        {"setParamMode", true, true, [](ISensorController& c) { return c.setParamMode(1); }},
        {"sensorThread", true, false, [](ISensorController& c) { return 0 == c.sensorThread(); }},
        {"resetToLastParameters", true, true, [](ISensorController& c) { return c.resetToLastParameters(); }},
        {"importScheme", true, true,
         [](ISensorController& c) {
             std::string text, report;
             if (!c.exportScheme(3, text)) return false;
             return c.importScheme(3, text, report);
         }},
        {"resetParameters", true, true, [](ISensorController& c) { return c.resetParameters(); }},
        {"uinit", true, true,
         [](ISensorController& c) {
             c.uinit();
             return !running(c);
         }},
        {"init", true, true, [](ISensorController& c) { return c.init(moduleWith(kBulletDetail)); }},
        {"setEventSink", false, true,
         [](ISensorController& c) { return c.setEventSink([](const SensorEvent&) {}); }},
        {"clearEventSink", false, true,
         [](ISensorController& c) {
             c.clearEventSink();
             return true;
         }},
        {"drainEvents", false, true,
         [](ISensorController& c) {
             c.drainEvents();
             return true;
         }},
    };
}

class ReentryTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start(kBulletDetail, 1, &m_video);
        // Every user scheme differs from the others in mirror and brightness, and has a
        // window its flush accepts.
        for (u32 i = 0; i < 4; ++i) {
            poke(i, KEY_MIRROR, static_cast<int32_t>(i));
            poke(i, KEY_BRIGHTNESS, 10 + static_cast<int32_t>(i));
            setWindow(i, 1, 0, 2, 0);
        }
    }
    void TearDown() override {
        iasim::setCallHook(iasim::CallHook());
        ctrl().clearEventSink();
        ctrl().uinit();
        ControllerTest::TearDown();
    }

    // Makes every call of the table from inside a callback: the answers by name.
    std::function<void()> callsInto(std::vector<std::pair<std::string, bool>>& answers, bool fromSink) {
        return [this, &answers, fromSink] {
            for (const CallRow& row : callTable())
                if (!fromSink || row.fromSink) answers.emplace_back(row.name, row.call(ctrl()));
        };
    }

    static void expectInsideAnswers(const std::vector<std::pair<std::string, bool>>& answers) {
        const std::vector<CallRow> table = callTable();
        ASSERT_EQ(table.size(), answers.size());
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(!table[i].refusedInside, answers[i].second) << answers[i].first;
    }

    CallbackVideoModule m_video;
};

// The set takes no host lock and runs within the switch that notified the module: the
// one-shot command is dropped as every one is during a switch; a plain value is applied
// and stored into the scheme now current.
TEST_F(ReentryTest, SetFromTheVideoModuleDuringAHostSwitchIsDroppedNotDeadlocked) {
    root().setDebugLevel(6);
    Watchdog watchdog(60);
    int focusOnce = -1;
    int saturation = -1;
    m_video.armOnce(KEY_MIRROR, [&] {
        KeyVal record = {KEY_AUTO_FOCUS_ONCE, 1};
        focusOnce = ctrl().setParameters(&record, 1, true);
        KeyVal value = {KEY_SATURATION, 77};
        saturation = ctrl().setParameters(&value, 1, true);
    });
    iasim::clearCallLog();
    const std::string out = captureStdout([&] { EXPECT_EQ(SNS_SUCCESS, ctrl().switch_to(1)); });
    ASSERT_EQ(1, m_video.runs());
    EXPECT_EQ(0, focusOnce);
    EXPECT_EQ(0u, setCount(KEY_AUTO_FOCUS_ONCE));
    EXPECT_EQ(1, sensortest::countOf(out, "ignored auto focus once !!!"));
    EXPECT_EQ(0, saturation);
    Cmds saturationSets;
    for (const auto& c : setCalls())
        if (c.first == static_cast<int>(KEY_SATURATION)) saturationSets.push_back(c);
    EXPECT_EQ((Cmds{{KEY_SATURATION, 77}}), saturationSets);
    EXPECT_EQ(1, current());
    EXPECT_EQ(77, stored(1, KEY_SATURATION));
    EXPECT_EQ(1, stored(1, KEY_MIRROR));
}

// Every public call from every kind of callback the library makes into a host: none
// waits for itself; values and reads are answered, scheme and life changes refused.
TEST_F(ReentryTest, EveryCallFromEveryCallbackGetsTheTablesAnswer) {
    Watchdog watchdog(120);
    {
        SCOPED_TRACE("video notification during a host switch");
        std::vector<std::pair<std::string, bool>> answers;
        m_video.armOnce(KEY_MIRROR, callsInto(answers, false));
        EXPECT_TRUE(ctrl().setParamScheme(1));
        expectInsideAnswers(answers);
        EXPECT_EQ(1, current());
        EXPECT_TRUE(running(ctrl()));
    }
    {
        SCOPED_TRACE("video notification during a host set");
        std::vector<std::pair<std::string, bool>> answers;
        m_video.armOnce(KEY_MIRROR, callsInto(answers, false));
        EXPECT_EQ(0, ctrl().setParameter(KEY_MIRROR, 3, true));
        expectInsideAnswers(answers);
        EXPECT_EQ(1, current());
    }
    {
        SCOPED_TRACE("pipeline call during a host switch");
        std::vector<std::pair<std::string, bool>> answers;
        std::atomic<bool> fired{false};
        const std::function<void()> calls = callsInto(answers, false);
        iasim::setCallHook([&](const iasim::Call& call) {
            if (call.cmd == static_cast<int>(KEY_BRIGHTNESS) && call.option == IA_CMD_OPT_SET &&
                !fired.exchange(true))
                calls();
        });
        EXPECT_TRUE(ctrl().setParamScheme(0));
        iasim::setCallHook(iasim::CallHook());
        EXPECT_TRUE(fired.load());
        expectInsideAnswers(answers);
        EXPECT_EQ(0, current());
    }
    {
        SCOPED_TRACE("video notification during a switch of the worker");
        std::vector<std::pair<std::string, bool>> answers;
        ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
        iasim::setDayNightState(0, 1);
        m_video.armOnce(KEY_MIRROR, callsInto(answers, false));
        passes(1);
        expectInsideAnswers(answers);
        EXPECT_EQ(1, current());
        ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 0, true));
    }
    {
        SCOPED_TRACE("event sink");
        std::vector<std::pair<std::string, bool>> answers;
        std::atomic<bool> fired{false};
        const std::function<void()> calls = callsInto(answers, true);
        ctrl().setEventSink([&](const SensorEvent& e) {
            if (e.eKind == SensorEventKind::ValueApplied && !fired.exchange(true)) calls();
        });
        ASSERT_EQ(0, ctrl().setParameter(KEY_SHARPNESS, 44, true));
        ctrl().drainEvents();
        ASSERT_TRUE(fired.load());
        // From the delivery thread, which holds nothing of the library, every call is
        // an ordinary host call: the sink even restarted the controller.
        for (const auto& answer : answers) EXPECT_TRUE(answer.second) << answer.first;
        EXPECT_TRUE(running(ctrl()));
    }
    // The controller serves its host as before.
    ASSERT_TRUE(simclock::settle());
    EXPECT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 66, true));
    EXPECT_TRUE(ctrl().setParamScheme(2));
    EXPECT_EQ(2, current());
}

// A module that sets the very value it is being told about would recurse for ever; the
// controller stops such a chain after a few calls back and the host's set still returns.
TEST_F(ReentryTest, ACallbackChainThatNeverEndsIsCut) {
    Watchdog watchdog(60);
    std::vector<int> results;
    std::function<void()> again;
    again = [&] {
        m_video.armOnce(KEY_MIRROR, again);
        results.push_back(ctrl().setParameter(KEY_MIRROR, static_cast<int>(results.size() % 4), false));
    };
    m_video.armOnce(KEY_MIRROR, again);
    EXPECT_EQ(0, ctrl().setParameter(KEY_MIRROR, 1, true));
    m_video.armOnce(-1, nullptr);
    ASSERT_FALSE(results.empty());
    EXPECT_LE(results.size(), 8u);
    EXPECT_EQ(-static_cast<int>(KEY_MIRROR), results.front()) << "the deepest call is refused";
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(0, results[i]) << i;
    EXPECT_EQ(1, stored(0, KEY_MIRROR));
}

}  // namespace
