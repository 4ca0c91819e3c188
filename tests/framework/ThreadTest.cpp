/*
 * Checks the life cycle of GThread and how its worker waits under the simulated clock. A Probe
 * supplies the enter, body and exit callbacks; it counts their runs and notes the times each pass
 * saw, which the test thread reads through atomics or under a mutex. Tests on the virtual clock
 * settle first, so that the worker is parked in its wait, then advance the time and compare the
 * passes released. A Probe has to outlive the GThread that calls it.
 */
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sensordll/function.h>
#include <sensordll/platform/GThread.h>
#include <sensordll/platform/KvTime.h>
#include <sensordll/sim/SimClock.h>

#include "FrameworkTestUtil.h"

namespace {

using fwtest::eventually;

// Counts what a GThread runs. The body waits waitUs first (0: no wait), as the sensor
// worker's pass begins with its pause.
class Probe {
public:
    explicit Probe(long long waitUs = 0) : m_waitUs(waitUs) {}

    // Runs on the new thread, so the name read here is the one the kernel holds for that thread.
    int onEnter() {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threadName = name;
        }
        ++enters;
        return 0;
    }
    int body() {
        // Raised before the wait, so a test can tell that a pass has begun even while it is
        // blocked.
        inBody = true;
        if (m_waitUs > 0) {
            // The span is split into whole seconds and the remaining microseconds: 3600000000
            // becomes 3600 and 0.
            KorvadTime(static_cast<int>(m_waitUs / 1000000), static_cast<int>(m_waitUs % 1000000)).wait();
        }
        const long long now = simclock::secondsOfDay();
        const long long monotonic = KvMonotonicTime::getMicroseconds();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_passTimes.push_back(now);
            m_passMonotonic.push_back(monotonic);
        }
        // Counted after both times are stored, so a test that sees n passes finds at least n
        // entries in each list.
        ++bodies;
        inBody = false;
        // Without a wait the body would spin, so it gives other threads a turn.
        if (m_waitUs == 0) std::this_thread::yield();
        return 0;
    }
    int onExit() {
        ++exits;
        return 0;
    }

    // Returns a copy made under the lock, because the worker may write the string at the same
    // time.
    std::string threadName() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threadName;
    }
    std::vector<long long> passTimes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_passTimes;
    }
    std::vector<long long> passMonotonic() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_passMonotonic;
    }

    std::atomic<int> enters{0};
    std::atomic<int> bodies{0};
    std::atomic<int> exits{0};
    std::atomic<bool> inBody{false};

private:
    const long long m_waitUs;
    std::mutex m_mutex;
    std::string m_threadName;
    std::vector<long long> m_passTimes;
    std::vector<long long> m_passMonotonic;
};

// The callbacks hold the bare address of p. Callers declare the Probe before the thread, so that
// destruction in reverse order ends the thread first.
std::unique_ptr<GThread> makeThread(Probe& p, const std::string& name = "ProbeThread") {
    return std::unique_ptr<GThread>(new GThread(function<int>(bind_funcobj(&Probe::body, &p)), name,
                                                function<int>(bind_funcobj(&Probe::onEnter, &p)),
                                                function<int>(bind_funcobj(&Probe::onExit, &p))));
}

using GThreadTest = fwtest::ClockTest;

TEST_F(GThreadTest, RunsEnterOnceBodyRepeatedlyAndExitWhenStopped) {
    Probe p;
    auto t = makeThread(p);
    ASSERT_TRUE(t->start());
    EXPECT_TRUE(t->isRunning());
    ASSERT_TRUE(eventually([&] { return p.bodies >= 3; }));
    ASSERT_TRUE(t->stop());

    EXPECT_FALSE(t->isRunning());
    EXPECT_FALSE(p.inBody);  // stop returned only after the last body run
    EXPECT_EQ(1, p.enters.load());
    EXPECT_EQ(1, p.exits.load());
    // With the worker gone the count has to stay put; the short sleep gives a stray pass time to
    // show.
    const int afterStop = p.bodies;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(afterStop, p.bodies.load());
}

TEST_F(GThreadTest, StartAfterStopRunsAgain) {
    Probe p;
    auto t = makeThread(p);
    ASSERT_TRUE(t->start());
    ASSERT_TRUE(t->stop());
    ASSERT_TRUE(t->start());
    // The first run is stopped right after its start, yet it too has to pass through onEnter, or
    // the count would stay at 1.
    ASSERT_TRUE(eventually([&] { return p.enters == 2; }));
    ASSERT_TRUE(t->stop());
    EXPECT_EQ(2, p.exits.load());
}

TEST_F(GThreadTest, StartWhileRunningIsRefusedAndStopWithoutStartSucceeds) {
    Probe p;
    auto t = makeThread(p);
    EXPECT_TRUE(t->stop());  // never started
    ASSERT_TRUE(t->start());
    EXPECT_FALSE(t->start());
    ASSERT_TRUE(t->stop());
    EXPECT_TRUE(t->stop());  // already stopped
    // Neither the refused start nor the extra stops may have launched another worker.
    EXPECT_EQ(1, p.enters.load());
}

TEST_F(GThreadTest, DestructorStopsARunningThread) {
    Probe p;
    {
        // The inner scope destroys the running GThread while p is still alive to be examined.
        auto t = makeThread(p);
        ASSERT_TRUE(t->start());
        ASSERT_TRUE(eventually([&] { return p.bodies >= 1; }));
    }
    EXPECT_EQ(1, p.exits.load());
    EXPECT_FALSE(p.inBody);
}

// Linux keeps 15 characters of a thread name plus the terminator, so the 22-character name is seen
// as its first 15. getName still returns the full name.
TEST_F(GThreadTest, ThreadNameIsCutToTheKernelLimit) {
    const struct {
        const char* given;
        const char* seen;
    } cases[] = {{"SensorThread", "SensorThread"}, {"SensorThreadOfChannel2", "SensorThreadOfC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Probe p;
        auto t = makeThread(p, c.given);
        EXPECT_EQ(c.given, t->getName());
        ASSERT_TRUE(t->start());
        ASSERT_TRUE(eventually([&] { return p.enters == 1; }));
        ASSERT_TRUE(t->stop());
        EXPECT_EQ(c.seen, p.threadName());
    }
}

TEST_F(GThreadTest, EmptyFunReturnsZero) { EXPECT_EQ(0, GThread::emptyFun()); }

// A wait of an hour only ends early through stop(): if stop failed to interrupt it,
// the test would hang instead of passing.
TEST_F(GThreadTest, StopInterruptsAWaitInEveryClockMode) {
    const simclock::Mode modes[] = {simclock::Mode::Real, simclock::Mode::Virtual};
    for (simclock::Mode m : modes) {
        SCOPED_TRACE(m == simclock::Mode::Real ? "Real" : "Virtual");
        simclock::setMode(m);
        // The LL suffix matters: 3600000000 does not fit in a 32-bit int.
        Probe p(3600LL * 1000000);
        auto t = makeThread(p);
        ASSERT_TRUE(t->start());
        ASSERT_TRUE(eventually([&] { return p.inBody.load(); }));
        ASSERT_TRUE(simclock::settle());  // the worker sits in its wait
        ASSERT_TRUE(t->stop());
        // The interrupted wait returns into the body, which finishes its pass and counts it once;
        // no second pass begins.
        EXPECT_EQ(1, p.bodies.load());
        EXPECT_EQ(1, p.exits.load());
    }
}

class VirtualWorkerTest : public fwtest::ClockTest {
protected:
    // Mode and time are set before the start, so the worker's first wait already runs on the
    // virtual clock. Settling then parks it there, and each test begins with a full second still
    // to wait.
    void SetUp() override {
        fwtest::ClockTest::SetUp();
        simclock::setMode(simclock::Mode::Virtual);
        simclock::setTimeOfDay(7, 59, 58);
        m_thread = makeThread(m_probe);
        ASSERT_TRUE(m_thread->start());
        ASSERT_TRUE(simclock::settle());
    }
    void TearDown() override {
        // The worker is stopped before the clock is reset, so the mode does not change under a
        // thread that is still waiting.
        m_thread->stop();
        fwtest::ClockTest::TearDown();
    }

    // Declared before m_thread and so destroyed after it, since the thread calls into the probe.
    Probe m_probe{1000000};  // one-second pause per pass
    std::unique_ptr<GThread> m_thread;
};

TEST_F(VirtualWorkerTest, AdvanceReleasesOnePassPerElapsedSpan) {
    EXPECT_EQ(0, m_probe.bodies.load());
    // This leaves the one-second wait a single microsecond short, and the next advance completes
    // it.
    ASSERT_TRUE(simclock::advanceAndSettle(999999));
    EXPECT_EQ(0, m_probe.bodies.load());
    ASSERT_TRUE(simclock::advanceAndSettle(1));
    EXPECT_EQ(1, m_probe.bodies.load());
    // One advance of four seconds has to release four passes in turn, because the worker starts a
    // new one-second wait after each.
    ASSERT_TRUE(simclock::advanceAndSettle(4 * 1000000LL));
    EXPECT_EQ(5, m_probe.bodies.load());

    // Each pass saw the time at which its own wait ended, across the full minute.
    const long long start = 7 * 3600 + 59 * 60 + 58;
    // The start is 28798, so the second pass reads 28800, which is 08:00:00.
    const std::vector<long long> expected = {start + 1, start + 2, start + 3, start + 4, start + 5};
    EXPECT_EQ(expected, m_probe.passTimes());
}

// Passes released by one advance each read the monotonic time at the end of their own
// wait; setting the clock back or forward between them moves it not at all.
TEST_F(VirtualWorkerTest, PassesReadTheMonotonicTimeOfTheirOwnWait) {
    // The worker is already parked and the virtual time has not moved since, so its first wait
    // ends at exactly start + 1000000.
    const long long start = KvMonotonicTime::getMicroseconds();
    ASSERT_TRUE(simclock::advanceAndSettle(3 * 1000000LL));
    simclock::setTimeOfDay(6, 0);
    ASSERT_TRUE(simclock::advanceAndSettle(1000000));
    simclock::setTimeOfDay(23, 0);
    ASSERT_TRUE(simclock::advanceAndSettle(1000000));
    const std::vector<long long> expected = {start + 1000000, start + 2000000, start + 3000000,
                                             start + 4000000, start + 5000000};
    EXPECT_EQ(expected, m_probe.passMonotonic());
}

TEST_F(VirtualWorkerTest, AWaitOnAnotherThreadAdvancesTheClockAndReleasesTheWorker) {
    const long long before = simclock::secondsOfDay();
    // The test thread is no GThread worker, so its wait moves the virtual clock forward itself
    // instead of blocking for someone to advance it.
    KorvadTime(1, 0).wait();  // returns at once
    EXPECT_EQ(before + 1, simclock::secondsOfDay());
    // The clock has moved, but the released worker still needs real time to finish its pass before
    // the count is read.
    ASSERT_TRUE(simclock::settle());
    EXPECT_EQ(1, m_probe.bodies.load());
}

TEST_F(GThreadTest, SettleReportsAWorkerThatNeverWaits) {
    simclock::setMode(simclock::Mode::Virtual);
    Probe p;  // spins without waiting
    auto t = makeThread(p);
    ASSERT_TRUE(t->start());
    // The spinning worker never parks in a wait, so settle gives up and returns false.
    EXPECT_FALSE(simclock::settle(20));
    ASSERT_TRUE(t->stop());
    EXPECT_TRUE(simclock::settle(20));  // no worker left
}

}  // namespace
