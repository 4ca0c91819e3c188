// The record path allocates nothing: applying, skipping and storing records, a scheme
// switch, and every statement on the way, whatever the switch file says.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <string>
#include <vector>

#include <sensordll/SensorLog.h>

#include "AllocationCounter.h"
#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

// A video module that takes every notification and keeps nothing.
class QuietVideoModule : public VideoStreamModule {
public:
    void getStreamParams(std::vector<AVStreamParam>&) const override {}
    int notifySensorParam(int, int, int) const override { return 0; }
};

// Starts the controller with a module that keeps nothing, so that what is counted comes from the
// record path and not from a recording test double.
class RecordPathAllocationTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start(kBulletDetail, 1, &m_video);
        iasim::setLogEnabled(false);
        m_records = scheme(0);
        // Scheme 1 differs from scheme 0, so a switch applies records.
        for (u32 key : {KEY_BRIGHTNESS, KEY_CONTRAST, KEY_SHARPNESS, KEY_DTN_THR})
            poke(1, key, stored(0, key) + 3);
    }

    // The whole current scheme, a few values changed (alternating with round) and the
    // rest unchanged.
    std::vector<KeyVal> mixedRecords(int round) {
        // Built anew from the scheme in force at the call, so the records left alone below carry
        // the values already set.
        std::vector<KeyVal> records = scheme(static_cast<u32>(current()));
        for (KeyVal& record : records) {
            // Even rounds give these four keys 20 and odd rounds 21. Warming up with round 0 and
            // counting with round 1 therefore makes the counted call a real change of four values.
            if (record.key == KEY_BRIGHTNESS || record.key == KEY_CONTRAST || record.key == KEY_SHARPNESS ||
                record.key == KEY_DTN_THR)
                record.value = 20 + round % 2;
        }
        return records;
    }

    // Each operation once to warm the stand-ins up (their tables, the output buffer),
    // then counted.
    void expectNoAllocation(const char* name, int (*op)(ISensorController&, std::vector<KeyVal>&),
                            std::vector<KeyVal> warm, std::vector<KeyVal> counted) {
        SCOPED_TRACE(name);
        // Its allocations are not counted. Both lists were built by the caller, so building them
        // is not counted either.
        op(ctrl(), warm);
        // Starts at a value that fails the check below should the counted part never run.
        long allocations = -1;
        // The count sits inside the capture, so what the capture itself allocates stays out of it.
        // Only this thread's allocations are seen; work on other threads does not show.
        captureStdout([&] { allocations = alloccount::allocationsOf([&] { op(ctrl(), counted); }); });
        EXPECT_EQ(0, allocations);
    }

    QuietVideoModule m_video;
    std::vector<KeyVal> m_records;
};

int applyAndStore(ISensorController& c, std::vector<KeyVal>& records) {
    return c.setParameters(records.data(), static_cast<u32>(records.size()), true);
}
int applyOnly(ISensorController& c, std::vector<KeyVal>& records) {
    return c.setParameters(records.data(), static_cast<u32>(records.size()), false);
}
// Uses only the first record's value, so the list must not be empty.
int setOneValue(ISensorController& c, std::vector<KeyVal>& records) {
    return c.setParameter(KEY_BRIGHTNESS, records.front().value, true);
}
// Ignores the records, so callers pass empty lists. It ends on scheme 0, so the warm-up and the
// counted run make the same two switches.
int switchThereAndBack(ISensorController& c, std::vector<KeyVal>&) {
    c.setParamScheme(1);
    c.setParamScheme(0);
    return 0;
}
int forcedSwitch(ISensorController& c, std::vector<KeyVal>&) {
    c.switch_to(1, true);
    c.switch_to(0, true);
    return 0;
}

// Runs every operation under each state of the switch file, because that state decides whether a
// statement reads the file, relies on an earlier read or prints.
TEST_F(RecordPathAllocationTest, NoAllocationInAnySwitchFileState) {
    struct State {
        const char* name;
        const char* content;  // nullptr: no switch file
        bool old;             // written long ago: statements keep what they read
    };
    const State states[] = {
        {"no switch file", nullptr, false},
        {"level 1, just written (read at every statement)", "1\n0\n", false},
        {"level 1, an hour old", "1\n0\n", true},
        {"level 7, every statement prints", "7\n0\n", false},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        // The file must be removed explicitly, since this state means its absence and not empty
        // content.
        if (state.content == nullptr)
            root().remove(SNS_DEBUG_SWITCH_FILE);
        else
            root().writeFile(SNS_DEBUG_SWITCH_FILE, state.content);
        // Done after the write, which would set a new modification time. An age of 3600 seconds
        // lies far beyond the two-second tick that whole-second stamps get, so a check that goes
        // by stamps can keep what it read.
        if (state.old) {
            const timespec hourAgo = {time(nullptr) - 3600, 0};
            const timespec times[2] = {hourAgo, hourAgo};
            ASSERT_EQ(0, utimensat(AT_FDCWD, root().path(SNS_DEBUG_SWITCH_FILE).c_str(), times, 0));
        }
        expectNoAllocation("changed and unchanged records, stored", applyAndStore, mixedRecords(0),
                           mixedRecords(1));
        expectNoAllocation("changed and unchanged records, not stored", applyOnly, mixedRecords(0),
                           mixedRecords(1));
        // The warm-up sets 30 and the counted call 31, so the counted call changes the value.
        expectNoAllocation("one value through the host entry", setOneValue, {{KEY_BRIGHTNESS, 30}},
                           {{KEY_BRIGHTNESS, 31}});
        // The value is 31 already from the call before, so both runs take the path for an
        // unchanged value.
        expectNoAllocation("unchanged value through the host entry", setOneValue, {{KEY_BRIGHTNESS, 31}},
                           {{KEY_BRIGHTNESS, 31}});
        expectNoAllocation("scheme switch", switchThereAndBack, {}, {});
        expectNoAllocation("forced scheme switch", forcedSwitch, {}, {});
    }
}

TEST_F(RecordPathAllocationTest, NoAllocationWithAnEventSink) {
    // Events are queued into the ring sized at registration; a sink that keeps nothing.
    std::atomic<int> delivered{0};
    // The sink holds a reference to the local counter, so it has to be cleared before the test
    // returns.
    ctrl().setEventSink([&delivered](const SensorEvent&) { ++delivered; }, 4096);
    expectNoAllocation("changed and unchanged records, stored", applyAndStore, mixedRecords(0),
                       mixedRecords(1));
    expectNoAllocation("one value through the host entry", setOneValue, {{KEY_BRIGHTNESS, 30}},
                       {{KEY_BRIGHTNESS, 31}});
    expectNoAllocation("scheme switch", switchThereAndBack, {}, {});
    // Comes before the counter is read, so that queued events have reached the sink.
    ctrl().drainEvents();
    // Shows that events really flowed; without this the zero counts above could come from a sink
    // that was never called.
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(0u, ctrl().getDroppedEvents());
    ctrl().clearEventSink();
}

TEST_F(RecordPathAllocationTest, TheEventQueueIsHeldOnlyWhileASinkIsRegistered) {
    const SensorEventSink keepNothing = [](const SensorEvent&) {};
    // The delivery thread, made at the first registration, stays.
    ASSERT_TRUE(ctrl().setEventSink(keepNothing, 1));
    // Gives the first, small queue back, so the baseline below holds no queue but does include
    // what the delivery thread keeps.
    ctrl().clearEventSink();
    const long long queueBytes = static_cast<long long>(SNS_EVENT_QUEUE_MAX * sizeof(SensorEvent));
    const long long before = alloccount::liveBytes();
    ASSERT_TRUE(ctrl().setEventSink(keepNothing, SNS_EVENT_QUEUE_MAX));
    // The growth must cover the whole ring, which shows that it is allocated at registration and
    // not event by event.
    EXPECT_GE(alloccount::liveBytes() - before, queueBytes);
    ctrl().clearEventSink();
    // Leaves room for small remainders but not for the queue: were it 80000 bytes, less than 10000
    // could remain. An exact zero would be too strict, as the figure covers the whole process.
    EXPECT_LT(alloccount::liveBytes() - before, queueBytes / 8);
}

}  // namespace
