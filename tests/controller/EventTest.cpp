// Change events: what a host's sink is told, in which order, and that a slow or
// re-entrant sink never holds up the controller.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sensordll/SensorEvents.h>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

// Collects every event the sink is given.
class Recorder {
public:
    // The callback holds a pointer to this recorder, so the recorder must outlive the
    // registration. The mutex is needed because events arrive on the delivery thread while the
    // test reads the list.
    SensorEventSink sink() {
        return [this](const SensorEvent& e) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        };
    }
    // Returns a copy taken under the lock, so the caller can walk it while further events arrive.
    // Call drainEvents first when the list has to be complete.
    std::vector<SensorEvent> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Filters a copy obtained from events(), which takes the lock itself; locking here as well
    // would deadlock on the non-recursive mutex. Delivery order is kept.
    std::vector<SensorEvent> ofKind(SensorEventKind kind) {
        std::vector<SensorEvent> out;
        for (const SensorEvent& e : events())
            if (e.eKind == kind) out.push_back(e);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<SensorEvent> m_events;
};

// A sink that stops in its first callback until the test opens it.
class GatedSink {
public:
    // Records the event before blocking, so a test can see what the sink holds while the gate is
    // shut. The wait releases the mutex, which lets open(), seen() and returned() run meanwhile.
    // Once opened, the gate stays open and later callbacks pass straight through.
    SensorEventSink sink() {
        return [this](const SensorEvent& e) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_seen.push_back(e);
            m_bEntered = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_bOpen; });
            m_bReturned = true;
        };
    }
    // Gives up after ten seconds and returns false, so a missing callback fails the test instead
    // of hanging it.
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_bEntered; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    // True once at least one callback has got past the gate; the flag is set as the callback's
    // last step.
    bool returned() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bReturned;
    }
    // Sequence numbers in delivery order, which lets a test spot gaps or events out of turn.
    std::vector<u32> seen() {
        std::vector<u32> sequences;
        for (const SensorEvent& e : events()) sequences.push_back(e.nSequence);
        return sequences;
    }
    std::vector<SensorEvent> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEntered = false;
    bool m_bOpen = false;
    bool m_bReturned = false;
    std::vector<SensorEvent> m_seen;
};

// Opened once; waited for by the test.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    // The flag is not reset, so a wait that begins after open() returns at once. It returns false
    // if ten seconds pass without an opening.
    bool wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_bOpen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

class EventTest : public StartedControllerTest {
protected:
    // The sink points into m_recorder, so it is unregistered while the recorder still exists and
    // before the base fixture tears the controller down.
    void TearDown() override {
        ctrl().clearEventSink();
        StartedControllerTest::TearDown();
    }
    Recorder m_recorder;
};

TEST_F(EventTest, DayNightPassReportsTheSwitchThenEveryValueItChanged) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    // Makes night differ from day in at least brightness, so the expected key list cannot be
    // empty. Both schemes are copied before the pass, which gives the old and new values to
    // compare with.
    poke(1, KEY_BRIGHTNESS, 20);
    const std::vector<KeyVal> day = scheme(0);
    const std::vector<KeyVal> night = scheme(1);
    ctrl().setEventSink(m_recorder.sink());

    iasim::setDayNightState(0, 1);
    passes(1);
    // Events are delivered on a thread of their own, so the queue has to be drained before the
    // recorder is read.
    ctrl().drainEvents();

    const std::vector<SensorEvent> events = m_recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(SensorEventKind::SchemeSwitched, events[0].eKind);
    EXPECT_EQ(0, events[0].nFromScheme);
    EXPECT_EQ(1, events[0].nScheme);
    EXPECT_EQ(SwitchReason::DayNight, events[0].eReason);
    // Then one applied event per record in which night differs from day, in array order.
    std::vector<u32> expectedKeys;
    for (size_t i = 0; i < night.size(); ++i)
        if (night[i].value != day[i].value) expectedKeys.push_back(night[i].key);
    std::vector<u32> keys;
    for (size_t i = 1; i < events.size(); ++i) {
        SCOPED_TRACE("event " + sensorEventText(events[i]));
        ASSERT_EQ(SensorEventKind::ValueApplied, events[i].eKind);
        EXPECT_EQ(ValueSource::Switch, events[i].eSource);
        EXPECT_EQ(1, events[i].nScheme);
        EXPECT_TRUE(events[i].bHasOld);
        EXPECT_EQ(valueOf(day, events[i].nKey), events[i].nOld);
        EXPECT_EQ(valueOf(night, events[i].nKey), events[i].nNew);
        // Consecutive numbers show that no event of the switch was merged or dropped on the way.
        EXPECT_EQ(events[i - 1].nSequence + 1, events[i].nSequence);
        keys.push_back(events[i].nKey);
    }
    EXPECT_EQ(expectedKeys, keys);
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), static_cast<u32>(KEY_BRIGHTNESS)));
}

// Three pairs give three events, but not one each: the unchanged pair gives none, brightness 77
// gives one, and key 4242 gives two, the assertion and then the applied value.
TEST_F(EventTest, HostSetReportsAppliedValuesAndAssertionsButNotUnchangedOnes) {
    const int32_t before = stored(0, KEY_BRIGHTNESS);
    ctrl().setEventSink(m_recorder.sink());

    ASSERT_EQ(0, ctrl().setParameters("(34," + std::to_string(before) + ")(34,77)(4242,5)", true));
    ctrl().drainEvents();

    const std::vector<SensorEvent> events = m_recorder.events();
    ASSERT_EQ(3u, events.size());
    // The first pair equals the stored value: skipped, no event.
    EXPECT_EQ(SensorEventKind::ValueApplied, events[0].eKind);
    EXPECT_EQ(static_cast<u32>(KEY_BRIGHTNESS), events[0].nKey);
    EXPECT_EQ(before, events[0].nOld);
    EXPECT_EQ(77, events[0].nNew);
    EXPECT_EQ(0, events[0].nScheme);
    EXPECT_EQ(ValueSource::Host, events[0].eSource);
    // A key without a map row is reported as the assertion, then applied by number.
    EXPECT_EQ(SensorEventKind::AssertionReported, events[1].eKind);
    EXPECT_STREQ("-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_pKeyval[i].key, stKeyCmdTmp)", events[1].szText);
    EXPECT_EQ(SensorEventKind::ValueApplied, events[2].eKind);
    EXPECT_EQ(4242u, events[2].nKey);
    // No scheme record exists for 4242, so there is no old value to report and the text form
    // prints old=none.
    EXPECT_FALSE(events[2].bHasOld);
    EXPECT_EQ("seq=" + std::to_string(events[2].nSequence) +
                  " event=applied scheme=0 key=4242 old=none new=5 "
                  "source=host",
              sensorEventText(events[2]));
}

TEST_F(EventTest, SensorCorrectionIsReportedWithAskedAndTakenValue) {
    poke(0, KEY_MAX_SHUTTER, 4);  // the sensor supports only odd steps
    ctrl().setEventSink(m_recorder.sink());
    std::string all;
    // Reading all parameters is what triggers the correction: the cached 4 is compared with what
    // the sensor took. The event carries 4 as the old value, and its new value matches what is now
    // stored.
    ASSERT_TRUE(ctrl().getAllParameters(all));
    ctrl().drainEvents();
    const std::vector<SensorEvent> corrected = m_recorder.ofKind(SensorEventKind::ValueCorrected);
    ASSERT_EQ(1u, corrected.size());
    EXPECT_EQ(static_cast<u32>(KEY_MAX_SHUTTER), corrected[0].nKey);
    EXPECT_EQ(4, corrected[0].nOld);
    EXPECT_EQ(stored(0, KEY_MAX_SHUTTER), corrected[0].nNew);
    EXPECT_NE(4, corrected[0].nNew);
}

// Flushes three times, with success, an invalid window and a file that cannot be opened. Each
// attempt reports one FileStored event carrying the same result that flush returned.
TEST_F(EventTest, FlushReportsStoredAndFailedWrites) {
    ctrl().setEventSink(m_recorder.sink());
    ASSERT_EQ(0, ctrl().flush());
    // An invalid time window writes nothing.
    setWindow(0, 8, 0, 8, 0);
    ASSERT_EQ(507, ctrl().flush());
    // A file that cannot be written: the directory is gone, a plain file stands there.
    setWindow(0, 0, 0, 24, 0);
    const std::string dir = root().path("/mnt/mtd/code/config_file");
    // With a plain file in the directory's place, opening any path below it fails, even for root,
    // which would get past a permission change.
    ASSERT_EQ(0, system(("rm -rf '" + dir + "' && touch '" + dir + "'").c_str()));
    int failed = 0;
    captureStdout([&] { failed = ctrl().flush(); });
    ctrl().drainEvents();

    const std::vector<SensorEvent> stored = m_recorder.ofKind(SensorEventKind::FileStored);
    ASSERT_EQ(3u, stored.size());
    EXPECT_EQ(0, stored[0].nResult);
    EXPECT_EQ(507, stored[1].nResult);
    EXPECT_EQ(failed, stored[2].nResult);
    for (const SensorEvent& e : stored) EXPECT_EQ(0, e.nScheme);
    bool openReported = false;
    // Other assertions may be reported too, so the loop looks for the one about opening the file
    // anywhere among them.
    for (const SensorEvent& e : m_recorder.ofKind(SensorEventKind::AssertionReported))
        openReported |=
            std::string(e.szText) == "file.open(file_name, KvFile::modeWrite | KvFile::modeTruncate)";
    EXPECT_TRUE(openReported);
}

// The queue holds four events while the sink is blocked on event 1. The counters and the final
// list show which events are joined, which is dropped, and that setParameter still returns each
// time.
TEST_F(EventTest, SlowSinkEndsWithTheLatestValueOfEveryKeyInsteadOfBlocking) {
    const int32_t before = stored(0, KEY_BRIGHTNESS);
    const int32_t others[] = {stored(0, KEY_CONTRAST), stored(0, KEY_SATURATION), stored(0, KEY_SHARPNESS)};
    GatedSink gated;
    ASSERT_TRUE(ctrl().setEventSink(gated.sink(), 4));
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 1, true));
    ASSERT_TRUE(gated.waitEntered());
    // The sink holds the first event. Four fit the queue; later ones of the same key
    // merge into the newest pending one.
    for (int v = 2; v <= 20; ++v) ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, v, true));
    // Values 2 to 20 make 19 events. Those for 2 to 5 fill the queue, and the 15 for 6 to 20 are
    // folded into the last of them, which then reads 4>20.
    EXPECT_EQ(15u, ctrl().getMergedEvents());
    // A new key in a full queue: the brightness events merge into their first to make room.
    ASSERT_EQ(0, ctrl().setParameter(KEY_CONTRAST, 7, true));
    ASSERT_EQ(0, ctrl().setParameter(KEY_SATURATION, 8, true));
    ASSERT_EQ(0, ctrl().setParameter(KEY_SHARPNESS, 9, true));
    // Contrast finds the queue full, so the four brightness events become one, 1>20, which adds
    // three merges. The three free places go to contrast, saturation and sharpness, and the queue
    // is full again.
    EXPECT_EQ(18u, ctrl().getMergedEvents());
    // Full with one event per key: a flush report has nothing to merge into.
    ASSERT_EQ(0, ctrl().flush());
    // Nothing pending has the same key as a flush report, so it is dropped and counted. Brightness
    // 21 still finds its pending event and merges, the 19th merge.
    EXPECT_EQ(1u, ctrl().getDroppedEvents());
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 21, true));
    EXPECT_EQ(19u, ctrl().getMergedEvents());
    EXPECT_EQ(21, stored(0, KEY_BRIGHTNESS));

    gated.open();
    ctrl().drainEvents();
    std::vector<std::string> told;
    for (const SensorEvent& e : gated.events())
        told.push_back(std::to_string(e.nSequence) + ": " + std::to_string(e.nKey) + " " +
                       std::to_string(e.nOld) + ">" + std::to_string(e.nNew));
    auto line = [](u32 sequence, u32 key, int32_t from, int32_t to) {
        return std::to_string(sequence) + ": " + std::to_string(key) + " " + std::to_string(from) + ">" +
               std::to_string(to);
    };
    // A merged event keeps the sequence number and old value of its first event and takes the
    // newest value, hence 2: 1>21. Contrast has number 21 because the merged events 3 to 20 used
    // up theirs.
    EXPECT_EQ((std::vector<std::string>{line(1, KEY_BRIGHTNESS, before, 1), line(2, KEY_BRIGHTNESS, 1, 21),
                                        line(21, KEY_CONTRAST, others[0], 7),
                                        line(22, KEY_SATURATION, others[1], 8),
                                        line(23, KEY_SHARPNESS, others[2], 9)}),
              told);
    EXPECT_EQ(1u, ctrl().getDroppedEvents());
}

// The limit itself is accepted and one more is refused, as is the largest u32. Had a refused call
// replaced the sink with the empty one, brightness 12 would not reach the recorder.
TEST_F(EventTest, QueueSizeIsBoundedAndARefusalChangesNothing) {
    ASSERT_TRUE(ctrl().setEventSink(m_recorder.sink()));
    for (u32 size : {SNS_EVENT_QUEUE_MAX + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(ctrl().setEventSink([](const SensorEvent&) {}, size));
    }
    // The sink registered before still hears everything.
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 12, true));
    ctrl().drainEvents();
    ASSERT_EQ(1u, m_recorder.events().size());
    EXPECT_EQ(12, m_recorder.events()[0].nNew);
    EXPECT_TRUE(ctrl().setEventSink(m_recorder.sink(), SNS_EVENT_QUEUE_MAX));
}

TEST_F(EventTest, UnregisteringWaitsForTheRunningCallback) {
    GatedSink gated;
    ctrl().setEventSink(gated.sink());
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 1, true));
    ASSERT_TRUE(gated.waitEntered());
    std::atomic<bool> hostReturned{false};
    std::atomic<bool> sawReturned{false};
    // clearEventSink runs on a second thread because it blocks until the callback is done, and the
    // test thread has to stay free to open the gate. sawReturned is sampled right after it
    // returns: true means the callback had finished by then.
    std::thread host([&] {
        ctrl().clearEventSink();
        sawReturned = gated.returned();
        hostReturned = true;
    });
    // The gate opens only once the host waits in clearEventSink (or has wrongly returned).
    awaitState([&] { return hostReturned.load() || ControllerTestAccess::eventCallerWaits(ctrl()); });
    gated.open();
    host.join();
    EXPECT_TRUE(sawReturned.load());
    // Nothing reaches a sink once it is gone.
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 2, true));
    ctrl().drainEvents();
    EXPECT_EQ(1u, gated.seen().size());
}

TEST_F(EventTest, SinkMayCallBackIntoTheController) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    std::mutex mutex;
    std::vector<int> schemesSeen;
    std::atomic<int> calls{0};
    ctrl().setEventSink([&](const SensorEvent& e) {
        // The set below raises a ValueApplied event of its own. Without this filter each event
        // would cause another set with a new value, and the exchange would not end.
        if (e.eKind != SensorEventKind::SchemeSwitched) return;
        int current = -1;
        ctrl().getParamScheme(current);
        int brightness = -1;
        ctrl().getParameter(KEY_BRIGHTNESS, brightness);
        // A change made from the sink is itself reported later on.
        ctrl().setParameter(KEY_CONTRAST, 40 + calls.fetch_add(1), true);
        // The lock is taken after the calls into the controller, so it is not held while the
        // controller does its work.
        std::lock_guard<std::mutex> lock(mutex);
        schemesSeen.push_back(current);
    });
    // Delivery runs behind the worker; each switch is drained before the next.
    iasim::setDayNightState(0, 1);
    passes(1);
    ctrl().drainEvents();
    iasim::setDayNightState(0, 0);
    passes(1);
    ctrl().drainEvents();
    // Each switch is drained before the next, so the sink reads the scheme it was just told about:
    // 1, then 0. Contrast 40 therefore lands in scheme 1 and 41 in scheme 0.
    EXPECT_EQ((std::vector<int>{1, 0}), schemesSeen);
    EXPECT_EQ(41, stored(0, KEY_CONTRAST));
    EXPECT_EQ(40, stored(1, KEY_CONTRAST));
}

// From another thread clearEventSink waits for the running callback, but here the caller is that
// callback, so waiting would block it forever. The second set must then reach no sink, leaving the
// count at 1.
TEST_F(EventTest, SinkMayUnregisterItself) {
    std::atomic<int> calls{0};
    ctrl().setEventSink([&](const SensorEvent&) {
        ++calls;
        ctrl().clearEventSink();
    });
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 3, true));
    ctrl().drainEvents();
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 4, true));
    ctrl().drainEvents();
    EXPECT_EQ(1, calls.load());
}

TEST_F(EventTest, SinkMayDeleteItsOwnController) {
    ISensorController* own = new ISensorController;
    own->setVideoStreamModule(&video());
    ASSERT_TRUE(own->init(moduleWith(kBulletDetail)));
    ASSERT_TRUE(simclock::settle());
    // The sink's captures go when the delivery thread lets go of the sink, which it does
    // only after the callback has returned into it.
    struct Probe {
        explicit Probe(Latch& latch) : released(latch) {}
        ~Probe() { released.open(); }
        Latch& released;
    };
    Latch released;
    // The host's own call must have returned before the sink deletes the controller.
    Latch hostReturned;
    std::atomic<int> calls{0};
    // The probe travels in a shared pointer, so copies of the sink share it and its destructor
    // opens the latch when the last copy goes. The controller is captured by value because the
    // callback uses it to the end.
    ASSERT_TRUE(own->setEventSink(
        [own, &calls, &hostReturned, probe = std::make_shared<Probe>(released)](const SensorEvent&) {
            if (calls.fetch_add(1) > 0) return;
            // Deleting earlier would destroy the controller while setParameter is still running on
            // the test thread.
            hostReturned.wait();
            own->uinit();
            delete own;
        }));
    ASSERT_EQ(0, own->setParameter(KEY_BRIGHTNESS, 61, true));
    hostReturned.open();
    // The sink refers to local variables of this test, so the test may not end before the delivery
    // thread has let go of it.
    ASSERT_TRUE(released.wait());
    EXPECT_EQ(1, calls.load());
}

// uinit must deliver all queued events before it returns, with the controller still able to answer
// the sink. The sink stays registered and hears the next start as well.
TEST_F(EventTest, UinitDeliversTheRunsEventsFirstAndNoCallbackRunsIntoTheRestart) {
    GatedSink gated;
    const SensorEventSink gatedSink = gated.sink();
    // Each callback reads the whole scheme: the controller must still be there.
    std::atomic<int> foundStopped{0};
    ctrl().setEventSink([&](const SensorEvent& e) {
        gatedSink(e);
        std::string all;
        if (!ctrl().getAllParameters(all) || all.empty()) ++foundStopped;
    });
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 1, true));
    ASSERT_TRUE(gated.waitEntered());
    constexpr size_t kRun = 101;
    // Contrast alternates between 31 and 30, so each of the 100 sets changes the value and raises
    // an event. With the brightness event that makes 101, a total that merging or dropping would
    // lower.
    for (size_t i = 1; i < kRun; ++i) ASSERT_EQ(0, ctrl().setParameter(KEY_CONTRAST, 30 + i % 2, true));
    std::atomic<bool> hostReturned{false};
    std::atomic<size_t> seenAtReturn{0};
    std::thread host([&] {
        ctrl().uinit();
        seenAtReturn = gated.seen().size();
        hostReturned = true;
    });
    // The sink goes on only once uinit waits for it (or has returned without waiting).
    awaitState([&] { return hostReturned.load() || ControllerTestAccess::eventCallerWaits(ctrl()); });
    gated.open();
    host.join();
    EXPECT_EQ(kRun, seenAtReturn.load());
    EXPECT_EQ(0, foundStopped.load());

    start();
    ctrl().drainEvents();
    EXPECT_EQ(0, foundStopped.load());
    // What the sink hears after the restart is the start-up's own report.
    const std::vector<u32> seen = gated.seen();
    ASSERT_GT(seen.size(), kRun);
    // Index 100 is the last event of the first run and 101 the first after the restart. Numbering
    // carries on across the restart, and no event lies between them.
    EXPECT_EQ(seen[kRun - 1] + 1, seen[kRun]);
    EXPECT_EQ(SensorEventKind::SchemeSwitched, gated.events()[kRun].eKind);
}

// The sink calls a wide range of controller functions on each event while the host sets, switches,
// stops, starts and resets. The test fails if events arrive out of order or a switch finds the
// controller stopped, and it would hang on a deadlock.
TEST_F(EventTest, EveryCallFromACallbackIsSafeAcrossRestartsAndResets) {
    std::atomic<int> foundStopped{0};
    std::atomic<u32> lastSequence{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> resetSwitches{0};
    ctrl().setEventSink([&](const SensorEvent& e) {
        // exchange stores the new number and returns the previous one, so the check demands
        // strictly rising numbers. Gaps are allowed, since events may be merged or dropped.
        if (e.nSequence <= lastSequence.exchange(e.nSequence)) ++outOfOrder;
        int value = 0;
        ctrl().getParameter(KEY_BRIGHTNESS, value);
        ctrl().getSensorType();
        ctrl().getSensorStatus();
        ctrl().paramCheck();
        ctrl().getParamMode(value);
        int position = 0, ratio = 0;
        ctrl().getZoomValue(position, ratio);
        int defaultValue = 0;
        std::string range;
        ctrl().getSensorParamRange(KEY_BRIGHTNESS, defaultValue, range);
        std::vector<SchemeSwitchRecord> history;
        ctrl().getSwitchHistory(history);
        if (e.eKind != SensorEventKind::SchemeSwitched) return;
        if (e.eReason == SwitchReason::FactoryReset) ++resetSwitches;
        int scheme = -1;
        std::string all;
        if (!ctrl().getParamScheme(scheme) || !ctrl().getAllParameters(all) || all.empty()) ++foundStopped;
        ctrl().getUIStyleFile();
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(0, ctrl().setParameters("(34," + std::to_string(10 + round) + ")(2353,44)", true));
        ASSERT_TRUE(ctrl().setParamScheme(1));
        ctrl().uinit();
        start();
        ASSERT_TRUE(ctrl().resetParameters());
    }
    ctrl().drainEvents();
    EXPECT_EQ(0, foundStopped.load());
    EXPECT_EQ(0, outOfOrder.load());
    // At least one reset switch per round; a reset can report more than one, so the exact number
    // is left open.
    EXPECT_GE(resetSwitches.load(), 3);
}

TEST_F(EventTest, SinkMayResetTheController) {
    std::atomic<int> resets{0};
    std::atomic<bool> resetReported{false};
    ctrl().setEventSink([&](const SensorEvent& e) {
        if (e.eKind == SensorEventKind::SchemeSwitched && e.eReason == SwitchReason::FactoryReset)
            resetReported = true;
        // The counter comes last in the condition, so it rises only for a brightness event of 77,
        // and only the first of these starts a reset. The reset runs inside the callback and must
        // neither deadlock nor fail.
        if (e.eKind == SensorEventKind::ValueApplied && e.nKey == KEY_BRIGHTNESS && e.nNew == 77 &&
            resets.fetch_add(1) == 0) {
            EXPECT_TRUE(ctrl().resetParameters());
        }
    });
    const int32_t factory = stored(4, KEY_BRIGHTNESS);
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 77, true));
    ctrl().drainEvents();
    EXPECT_EQ(1, resets.load());
    EXPECT_TRUE(resetReported.load());
    // The reset puts the factory value back over the 77 that triggered it and leaves scheme 0
    // current.
    EXPECT_EQ(factory, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(0, current());
}

TEST_F(EventTest, StartUpAndFactoryResetSwitchesNameTheirReason) {
    ctrl().setEventSink(m_recorder.sink());
    ASSERT_TRUE(ctrl().setParamScheme(2));
    ASSERT_TRUE(ctrl().resetParameters());
    ctrl().drainEvents();
    std::vector<std::string> switches;
    for (const SensorEvent& e : m_recorder.ofKind(SensorEventKind::SchemeSwitched))
        switches.push_back(std::to_string(e.nFromScheme) + ">" + std::to_string(e.nScheme) + " " +
                           switchReasonName(e.eReason));
    // A reset reports two switches, both with its own reason: from the current scheme 2 to the
    // factory set 4, then from -1, meaning no scheme, to 0.
    EXPECT_EQ((std::vector<std::string>{"0>2 host", "2>4 reset", "-1>0 reset"}), switches);

    // A fresh start-up reports its first switch as such.
    ctrl().uinit();
    // Removes the events of the first run; uinit has already delivered them, so none can arrive
    // after this.
    m_recorder.clear();
    start();
    ctrl().drainEvents();
    std::vector<SchemeSwitchRecord> history;
    // The first switch is checked in the switch history, whose last entry must go from no scheme
    // to 0 with the start-up reason.
    ASSERT_TRUE(ctrl().getSwitchHistory(history));
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(-1, history.back().nFrom);
    EXPECT_EQ(0, history.back().nTo);
    EXPECT_EQ(SwitchReason::StartUp, history.back().eReason);
}

}  // namespace
