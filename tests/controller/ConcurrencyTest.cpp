// Host threads, the worker and a factory reset at once: no overlap of scheme
// applications, no deadlock, no damaged scheme or file.

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

// Aborts the process when the test has not finished in time: a deadlock shows as a
// clear failure instead of a hung run.
class Watchdog {
public:
    explicit Watchdog(int seconds) : m_thread([this, seconds] { watch(seconds); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    void watch(int seconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bDone; })) {
            fprintf(stderr, "controller threads did not finish: deadlock\n");
            abort();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

// Busy-waits: a sleep would hand the pause to the scheduler's granularity.
void spinFor(std::chrono::microseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

constexpr int kHostSwitches = 6000;

class ConcurrencyTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // The threads below make far more calls than the log is meant to keep.
        iasim::setLogEnabled(false);
        start();
        makeSchemesDiffer();
        sensorctl::SwitchProbe::resetPeak();
    }

    // Every scheme differs from the others, so each switch has work to do.
    void makeSchemesDiffer() {
        for (u32 i = 0; i < 4; ++i) {
            ctrl().setKeyValToCache(i, KEY_BRIGHTNESS, 10 + i, true);
            ctrl().setKeyValToCache(i, KEY_CONTRAST, 20 + i, true);
            ctrl().setKeyValToCache(i, KEY_MIRROR, i, true);
        }
    }

    // Day/night rule on; retried because other threads may move off scheme 0 meanwhile.
    void enableDayNight() {
        for (int i = 0; i < 200 && !ControllerTestAccess::dnScheme(ctrl()); ++i) {
            ctrl().setParamScheme(0);
            ctrl().setParameter(KEY_SCHEME_MODE, 2, true);
        }
    }

    void expectSchemesAndFilesIntact() {
        const u32 n = ControllerTestAccess::keyValSum(ctrl());
        const std::vector<KeyVal> factory = scheme(4);
        ASSERT_EQ(n, factory.size());
        for (u32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const std::vector<KeyVal> records = scheme(i);
            ASSERT_EQ(n, records.size());
            for (u32 pos = 0; pos < n; ++pos)
                ASSERT_EQ(factory[pos].key, records[pos].key) << "position " << pos;
            const std::vector<KeyVal> file = recordsOf(root().readFile(paramFile(static_cast<int>(i))));
            ASSERT_EQ(n, file.size());
            for (u32 pos = 0; pos < n; ++pos)
                ASSERT_EQ(factory[pos].key, file[pos].key) << "file position " << pos;
        }
    }
};

TEST_F(ConcurrencyTest, HostCallsWorkerSwitchesAndAResetStayConsistent) {
    enableDayNight();
    ASSERT_TRUE(ControllerTestAccess::dnScheme(ctrl()));
    captureStdout([&] {
        Watchdog watchdog(120);
        std::atomic<bool> stop{false};
        // Day and night change every few virtual seconds; the worker passes once a second.
        std::thread driver([&] {
            for (int tick = 0; !stop; ++tick) {
                simclock::advance(1000000);
                if (tick % 3 == 0) iasim::setDayNightState(0, (tick / 3) % 2);
                std::this_thread::yield();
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
                        enableDayNight();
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
    EXPECT_EQ(1, sensorctl::SwitchProbe::peak());
    expectSchemesAndFilesIntact();
}

TEST_F(ConcurrencyTest, SchemeApplicationsNeverOverlap) {
    // No switch file: log statements stay cheap, so thousands of switches fit in a second.
    enableDayNight();
    video().clearNotes();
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
            // worker's pass, so that the two claims meet at every phase.
            std::mt19937 rng(7);
            for (int i = 0; i < kHostSwitches; ++i) {
                ctrl().setParamScheme(2 + i % 2);
                ++hostRounds;
                spinFor(std::chrono::microseconds(rng() % 12));
            }
        });
        // Halfway through, a factory reset; then the schemes differ again.
        std::thread reset([&] {
            while (hostRounds < kHostSwitches / 2) std::this_thread::yield();
            ctrl().resetParameters();
            makeSchemesDiffer();
            enableDayNight();
        });
        host.join();
        reset.join();
        stop = true;
        dayNight.join();
        simclock::setMode(simclock::Mode::Virtual);
    });
    EXPECT_EQ(1, sensorctl::SwitchProbe::peak());
    // Both sides switched: the worker to day or night, the host to schemes 2 and 3.
    int workerSwitches = 0;
    int hostSwitches = 0;
    for (const auto& note : video().notes()) {
        if (note.key != KEY_MIRROR) continue;
        if (note.value >= 2)
            ++hostSwitches;
        else
            ++workerSwitches;
    }
    EXPECT_GT(workerSwitches, 0);
    EXPECT_GT(hostSwitches, 0);
}

}  // namespace
