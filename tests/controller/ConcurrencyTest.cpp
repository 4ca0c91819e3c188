// Host threads, the worker and a factory reset at once: no overlap of scheme
// applications, no deadlock, no damaged scheme or file, no host set lost to a switch;
// and two controllers on two channels at once.

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

// Busy-waits: a sleep would hand the pause to the scheduler's granularity.
void spinFor(std::chrono::microseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

constexpr int kHostSwitches = 6000;

// Counts the callers inside the module at once. Every notification comes from the
// parameter engine of one controller, so more than one at a time means two of its
// applications overlapped.
class OverlapVideoModule : public sensortest::FakeVideoModule {
public:
    int notifySensorParam(int channel, int key, int value) const override {
        const int inside = ++m_nInside;
        int peak = m_nPeak.load();
        while (inside > peak && !m_nPeak.compare_exchange_weak(peak, inside)) {
        }
        // A short stay widens the window in which a second caller would show.
        spinFor(std::chrono::microseconds(1));
        const int result = FakeVideoModule::notifySensorParam(channel, key, value);
        if (key == static_cast<int>(KEY_MIRROR) && onWorkerThread()) ++m_nWorkerMirrors;
        --m_nInside;
        return result;
    }
    int peak() const { return m_nPeak.load(); }
    // Mirror notifications sent by the worker's switches (each scheme has its own mirror
    // value, see makeSchemesDiffer).
    int workerMirrors() const { return m_nWorkerMirrors.load(); }

private:
    static bool onWorkerThread() {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        return strcmp(name, "SensorThread") == 0;
    }

    mutable std::atomic<int> m_nInside{0};
    mutable std::atomic<int> m_nPeak{0};
    mutable std::atomic<int> m_nWorkerMirrors{0};
};

// Every scheme differs from the others, so each switch has work to do.
void makeSchemesDiffer(ISensorController& c) {
    for (u32 i = 0; i < 4; ++i) {
        c.setKeyValToCache(i, KEY_BRIGHTNESS, 10 + i, true);
        c.setKeyValToCache(i, KEY_CONTRAST, 20 + i, true);
        c.setKeyValToCache(i, KEY_MIRROR, i, true);
    }
}

// Day/night rule on; retried because other threads may move off scheme 0 meanwhile.
void enableDayNight(ISensorController& c) {
    for (int i = 0; i < 200 && !ControllerTestAccess::dnScheme(c); ++i) {
        c.setParamScheme(0);
        c.setParameter(KEY_SCHEME_MODE, 2, true);
    }
}

// The user schemes hold the factory set's keys in its order, and so does each of their
// files that exists (a factory reset of another channel may have removed them).
void expectSchemesAndFilesIntact(ISensorController& c, const sensortest::TempRoot& root, bool thermal,
                                 bool filesRequired) {
    const u32 n = ControllerTestAccess::keyValSum(c);
    const std::vector<KeyVal> factory = ControllerTestAccess::scheme(c, 4);
    ASSERT_EQ(n, factory.size());
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<KeyVal> records = ControllerTestAccess::scheme(c, i);
        ASSERT_EQ(n, records.size());
        for (u32 pos = 0; pos < n; ++pos) ASSERT_EQ(factory[pos].key, records[pos].key) << "position " << pos;
        const std::string name = paramFile(static_cast<int>(i), thermal);
        if (!filesRequired && !root.exists(name)) continue;
        const std::vector<KeyVal> file = recordsOf(root.readFile(name));
        ASSERT_EQ(n, file.size());
        for (u32 pos = 0; pos < n; ++pos)
            ASSERT_EQ(factory[pos].key, file[pos].key) << "file position " << pos;
    }
}

class ConcurrencyTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // The threads below make far more calls than the log is meant to keep.
        iasim::setLogEnabled(false);
        start(kBulletDetail, 1, &m_video);
        makeSchemesDiffer(ctrl());
    }
    OverlapVideoModule m_video;
};

TEST_F(ConcurrencyTest, HostCallsWorkerSwitchesAndAResetStayConsistent) {
    enableDayNight(ctrl());
    ASSERT_TRUE(ControllerTestAccess::dnScheme(ctrl()));
    captureStdout([&] {
        Watchdog watchdog(120);
        std::atomic<bool> stop{false};
        // Day and night change every few virtual seconds; the worker passes once a second,
        // one pass per tick, so no backlog of passes is left to settle at the end.
        std::thread driver([&] {
            for (int tick = 0; !stop; ++tick) {
                if (tick % 3 == 0) iasim::setDayNightState(0, (tick / 3) % 2);
                simclock::advanceAndSettle(1000000);
            }
        });
        const int kHosts = 4;
        const int kRounds = 300;
        std::vector<std::thread> hosts;
        for (int t = 0; t < kHosts; ++t) {
            hosts.emplace_back([this, t] {
                std::mt19937 rng(static_cast<unsigned>(t) + 1u);
                for (int round = 0; round < kRounds; ++round) {
                    if (t == 0 && round == kRounds / 2) {
                        ctrl().resetParameters();
                        enableDayNight(ctrl());
                    }
                    const int value = static_cast<int>(rng() % 100);
                    int out = 0;
                    std::string text;
                    switch (rng() % 11) {
                        case 0:
                            ctrl().setParameter(KEY_BRIGHTNESS, value, rng() % 2 == 0);
                            break;
                        case 1:
                            ctrl().getParameter(KEY_BRIGHTNESS, out);
                            break;
                        case 2:
                            ctrl().setParameters("(34," + std::to_string(value) + ")(2337," +
                                                     std::to_string(100 - value) + ")",
                                                 true);
                            break;
                        case 3:
                            ctrl().getAllParameters(text);
                            break;
                        case 4:
                            ctrl().setParamScheme(static_cast<int>(rng() % 5));
                            break;
                        case 5:
                            ctrl().setParamMode(round % 4 == 0 ? 0 : 1);
                            break;
                        case 6:
                            ctrl().flush();
                            break;
                        case 7:
                            ctrl().restore(KEY_BRIGHTNESS);
                            break;
                        case 8:
                            ctrl().resetToLastParameters();
                            break;
                        case 9:
                            ctrl().getParamScheme(out);
                            break;
                        default:
                            ctrl().setParameter(KEY_DTN_THR, value, true);
                            break;
                    }
                }
            });
        }
        for (std::thread& host : hosts) host.join();
        ctrl().setParamMode(1);
        stop = true;
        driver.join();
        ASSERT_TRUE(simclock::settle());
    });
    EXPECT_EQ(1, m_video.peak());
    expectSchemesAndFilesIntact(ctrl(), root(), false, true);
}

TEST_F(ConcurrencyTest, SchemeApplicationsNeverOverlap) {
    // No switch file: log statements stay cheap, so thousands of switches fit in a second.
    enableDayNight(ctrl());
    m_video.clearNotes();
    captureStdout([&] {
        Watchdog watchdog(120);
        // Waits return at once: the worker runs pass after pass.
        simclock::setMode(simclock::Mode::Instant);
        std::atomic<bool> stop{false};
        std::thread dayNight([&] {
            for (int tick = 0; !stop; ++tick) {
                iasim::setDayNightState(0, tick % 2);
                std::this_thread::yield();
            }
        });
        std::atomic<int> hostRounds{0};
        std::thread host([&] {
            // A jittered pause between switches moves the host's claim across the
            // worker's pass, so that the two claims meet at every phase. The host goes on
            // until the worker has switched too, however the threads were scheduled.
            std::mt19937 rng(7);
            const int workerBefore = m_video.workerMirrors();
            for (int i = 0; i < kHostSwitches || m_video.workerMirrors() == workerBefore; ++i) {
                ctrl().setParamScheme(2 + i % 2);
                ++hostRounds;
                spinFor(std::chrono::microseconds(rng() % 12));
            }
        });
        // Halfway through, a factory reset; then the schemes differ again.
        std::thread reset([&] {
            while (hostRounds < kHostSwitches / 2) std::this_thread::yield();
            ctrl().resetParameters();
            makeSchemesDiffer(ctrl());
            enableDayNight(ctrl());
        });
        host.join();
        reset.join();
        stop = true;
        dayNight.join();
        simclock::setMode(simclock::Mode::Virtual);
    });
    EXPECT_EQ(1, m_video.peak());
    // Both sides switched: the worker to day or night, the host to schemes 2 and 3.
    int hostSwitches = 0;
    for (const auto& note : m_video.notes())
        if (note.key == KEY_MIRROR && note.value >= 2) ++hostSwitches;
    EXPECT_GT(m_video.workerMirrors(), 0);
    EXPECT_GT(hostSwitches, 0);
}

using SwitchInterleavingTest = ControllerTest;

// A host's set holds the engine (stopped at the video module); a switch then asks for it.
// The set must land whole before the switch, and the switch must still happen after it.
TEST_F(SwitchInterleavingTest, HostSetInProgressLandsBeforeAWaitingSwitch) {
    start();
    const struct {
        const char* name;
        std::function<void(ISensorController&)> switchTo2;
    } rows[] = {
        {"setParamScheme", [](ISensorController& c) { c.setParamScheme(2); }},
        {"switch_to", [](ISensorController& c) { c.switch_to(2); }},
        {"LPR_switch_to", [](ISensorController& c) { c.LPR_switch_to(2); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GatedVideoModule gate(KEY_MIRROR);
        ctrl().setVideoStreamModule(&gate);
        // Scheme 1 was left last and holds the value the host is about to set on scheme 0.
        poke(0, KEY_BRIGHTNESS, 10);
        poke(0, KEY_MIRROR, 0);
        poke(1, KEY_BRIGHTNESS, 77);
        poke(2, KEY_BRIGHTNESS, 12);
        ASSERT_TRUE(ctrl().setParamScheme(1));
        ASSERT_TRUE(ctrl().setParamScheme(0));
        ASSERT_EQ(1, ControllerTestAccess::lastScheme(ctrl()));
        iasim::clearCallLog();
        gate.arm();

        KeyVal batch[] = {{KEY_MIRROR, 1}, {KEY_BRIGHTNESS, 77}};
        int result = -99;
        std::thread host([&] { result = ctrl().setParameters(batch, 2, true); });
        ASSERT_TRUE(gate.waitEntered());
        std::thread switcher([&] { row.switchTo2(ctrl()); });
        // The switch waits for the engine, which the host's set holds.
        awaitState([&] { return ControllerTestAccess::engineLockWaited(ctrl()); });
        gate.open();
        host.join();
        switcher.join();

        EXPECT_EQ(0, result);
        EXPECT_EQ(1, stored(0, KEY_MIRROR));
        EXPECT_EQ(77, stored(0, KEY_BRIGHTNESS)) << "a set that returned 0 was dropped";
        // The pipeline got the host's value, then the switch's.
        const Cmds sets = setCalls();
        const auto hostSet = std::find(sets.begin(), sets.end(), std::make_pair(int(KEY_BRIGHTNESS), 77));
        const auto switchSet = std::find(sets.begin(), sets.end(), std::make_pair(int(KEY_BRIGHTNESS), 12));
        EXPECT_TRUE(hostSet < switchSet && switchSet != sets.end());
        EXPECT_EQ(2, current());
    }
}

TEST_F(SwitchInterleavingTest, HostSetInProgressKeepsItsFailureWhileAReloadWaits) {
    // The reload excuses the day/night thresholds the library refuses, but only its own.
    start();
    GatedVideoModule gate(KEY_MIRROR);
    ctrl().setVideoStreamModule(&gate);
    iasim::injectFailure(0, KEY_DTN_THR, IA_CMD_OPT_SET, -1);
    gate.arm();
    KeyVal batch[] = {{KEY_MIRROR, 1}, {KEY_DTN_THR, 33}};
    int result = 0;
    std::thread host([&] { result = ctrl().setParameters(batch, 2, true); });
    ASSERT_TRUE(gate.waitEntered());
    std::thread reload([&] { ctrl().resetToLastParameters(); });
    awaitState([&] { return ControllerTestAccess::engineLockWaited(ctrl()); });
    gate.open();
    host.join();
    reload.join();
    EXPECT_EQ(-static_cast<int>(KEY_DTN_THR), result);
    EXPECT_NE(33, stored(0, KEY_DTN_THR));
}

// Two controllers of one process on two channels, each with its worker and host threads,
// one of them reset meanwhile: the process-wide state they share (corridor flag, debug
// switches, version and parameter files) is used race-free.
class TwoControllersTest : public sensortest::SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        simclock::setMode(simclock::Mode::Virtual);
        simclock::setTimeOfDay(12, 0);
        iasim::setLogEnabled(false);
        // Every log statement of both controllers looks at the switch file.
        root().setDebugLevel(1);
        // Constructed on the test's root, which the construction reads.
        m_pFirst.reset(new ISensorController);
        m_pSecond.reset(new ISensorController);
        m_pSecond->setChannelID(2);
    }
    void TearDown() override {
        m_pFirst.reset();
        m_pSecond.reset();
        SensorTest::TearDown();
    }

    OverlapVideoModule m_firstVideo;
    OverlapVideoModule m_secondVideo;
    std::unique_ptr<ISensorController> m_pFirst;
    std::unique_ptr<ISensorController> m_pSecond;
};

TEST_F(TwoControllersTest, TwoChannelsRunAtOnce) {
    ISensorController& first = *m_pFirst;
    ISensorController& second = *m_pSecond;
    const std::string out = captureStdout([&] {
        Watchdog watchdog(120);
        first.setVideoStreamModule(&m_firstVideo);
        second.setVideoStreamModule(&m_secondVideo);
        // Both start at once on a camera without a version file: each removes the
        // parameter files and writes its own.
        std::thread startFirst([&] { EXPECT_TRUE(first.init(moduleWith(kBulletDetail))); });
        std::thread startSecond([&] { EXPECT_TRUE(second.init(moduleWith(kBulletDetail))); });
        startFirst.join();
        startSecond.join();
        ASSERT_TRUE(simclock::settle());
        for (ISensorController* c : {&first, &second}) {
            expectSchemesAndFilesIntact(*c, root(), c == &second, true);
            makeSchemesDiffer(*c);
            enableDayNight(*c);
        }

        std::atomic<bool> stop{false};
        // One pass of each worker per tick: the clock never runs ahead of the workers, so
        // no backlog of passes is left to settle at the end.
        // At least twenty passes, so both workers switch between day and night.
        std::thread driver([&] {
            for (int tick = 0; !stop || tick < 20; ++tick) {
                iasim::setDayNightState(0, tick % 2);
                iasim::setDayNightState(1, (tick / 2) % 2);
                simclock::advanceAndSettle(1000000);
            }
        });
        const int kRounds = 200;
        std::vector<std::thread> hosts;
        for (int t = 0; t < 4; ++t) {
            ISensorController& c = t % 2 == 0 ? first : second;
            hosts.emplace_back([&c, t] {
                std::mt19937 rng(static_cast<unsigned>(t) + 11u);
                for (int round = 0; round < kRounds; ++round) {
                    // The second channel starts over twice; its start-up decides the
                    // corridor flag that the first channel's handlers read meanwhile.
                    if (t == 1 && round % (kRounds / 2) == kRounds / 4) {
                        c.resetParameters();
                        makeSchemesDiffer(c);
                        enableDayNight(c);
                    }
                    bool shown = false;
                    int value = 0;
                    std::string text;
                    switch (rng() % 6) {
                        case 0:
                            c.setParameter(KEY_BEAWAY, static_cast<int>(rng() % 2), true);
                            break;
                        case 1:
                            c.getShowBeawayFalg(shown);
                            c.getBeaway(value);
                            break;
                        case 2:
                            c.setParameters("(34," + std::to_string(rng() % 100) + ")(2384,1)", true);
                            break;
                        case 3:
                            c.setParamScheme(static_cast<int>(rng() % 4));
                            break;
                        case 4:
                            c.flush();
                            break;
                        default:
                            c.getAllParameters(text);
                            break;
                    }
                }
            });
        }
        for (std::thread& host : hosts) host.join();
        stop = true;
        driver.join();
        ASSERT_TRUE(simclock::settle());
    });
    // A failure inside the capture is reported there; show its lines.
    if (HasFailure()) {
        for (size_t at = out.find("Failure"); at != std::string::npos; at = out.find("Failure", at + 1))
            ADD_FAILURE() << out.substr(at > 200 ? at - 200 : 0, 600);
    }
    EXPECT_EQ(1, m_firstVideo.peak());
    EXPECT_EQ(1, m_secondVideo.peak());
    expectSchemesAndFilesIntact(first, root(), false, false);
    expectSchemesAndFilesIntact(second, root(), true, false);
    // Each channel's worker and hosts reached its own video module only.
    for (const OverlapVideoModule* video : {&m_firstVideo, &m_secondVideo}) {
        const auto notes = video->notes();
        EXPECT_FALSE(notes.empty());
        const int channel = video == &m_firstVideo ? 1 : 2;
        for (const auto& note : notes) ASSERT_EQ(channel, note.channel);
    }
}

}  // namespace
