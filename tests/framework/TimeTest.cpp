/*
 * Checks the device clock, the monotonic clock and timed waits in the Real, Instant and Virtual
 * modes, and then the shell helper sy_system. Clock tests set a mode, then a time or date, and
 * compare what the library reports; the fixture resets the shared clock around each of them.
 * Instant waits leave both clocks still, while virtual waits on the test thread move both. Real
 * time can only be bounded or sampled twice, so those checks allow for time passing.
 */
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <string>

#include <sensordll/platform/KvTime.h>
#include <sensordll/sim/SimClock.h>

#include "FrameworkTestUtil.h"
#include "SensorTestFixture.h"

namespace {

// The sensor library reads the record as raw 16-bit words at fixed offsets.
int wordAt(const KvDeviceTimeRecord& r, std::size_t offset) {
    u16 w = 0;
    // Copying the bytes avoids an unaligned or wrongly typed read; the offset counts bytes, not
    // words.
    std::memcpy(&w, reinterpret_cast<const char*>(&r) + offset, sizeof w);
    return w;
}

using TimeTest = fwtest::ClockTest;

TEST_F(TimeTest, VirtualTimeOfDayIsWhatTheLibraryReads) {
    // The first three columns are passed to setTimeOfDay, the last two are the hour and minute
    // expected back.
    const struct {
        int h, m, s;
        int hour, minute;
    } cases[] = {
        {0, 0, 0, 0, 0},       // midnight
        {8, 0, 0, 8, 0},       // a window start
        {17, 59, 59, 17, 59},  // the last second before a window end
        {23, 59, 59, 23, 59},  // the latest clock value
        {25, 30, 0, 1, 30},    // out-of-range hours wrap
        {-1, 0, 0, 23, 0},     // negative ones too
    };
    const simclock::Mode modes[] = {simclock::Mode::Instant, simclock::Mode::Virtual};
    for (simclock::Mode m : modes) {
        simclock::setMode(m);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.m));
            simclock::setTimeOfDay(c.h, c.m, c.s);
            const KvDeviceTimeRecord r = KvDeviceTime::getCurrentTime();
            // Hour and minute are read by position, so a change in the record's layout fails here
            // even if its named fields still agree.
            EXPECT_EQ(c.hour, wordAt(r, 8));
            EXPECT_EQ(c.minute, wordAt(r, 10));
        }
    }
}

TEST_F(TimeTest, TimeOfDayWrapsAtMidnightIntoTheNextDay) {
    simclock::setMode(simclock::Mode::Virtual);
    simclock::setTimeOfDay(23, 59, 30);
    const KvDeviceTimeRecord before = KvDeviceTime::getCurrentTime();
    // 23:59:30 plus 60 seconds gives 00:00:30 on the next day.
    simclock::advance(60 * 1000000LL);
    const KvDeviceTimeRecord after = KvDeviceTime::getCurrentTime();
    EXPECT_EQ(30, simclock::secondsOfDay());
    EXPECT_EQ(0, after.hour);
    EXPECT_EQ(0, after.minute);
    EXPECT_EQ(30, after.second);
    // Weekdays run from 0 for Sunday to 6 for Saturday, so the remainder turns a Saturday into a
    // Sunday.
    EXPECT_EQ((before.weekday + 1) % 7, after.weekday);
}

TEST_F(TimeTest, DatesPastTheEndOfA32BitTimeT) {
    const struct {
        int year, month, day, hour, minute, weekday;
    } cases[] = {
        {2038, 1, 19, 3, 14, 2},   // the last minute a signed 32-bit time_t reaches
        {2038, 1, 19, 3, 15, 2},   // the first one it does not
        {2040, 2, 29, 13, 45, 3},  // a leap day
        {2106, 2, 7, 6, 29, 0},    // past an unsigned 32-bit count too
    };
    simclock::setMode(simclock::Mode::Virtual);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        simclock::setTimeOfDay(c.hour, c.minute);
        // The date is set after the time of day and must leave it alone, which the hour and minute
        // checks below confirm.
        simclock::setDate(c.year, c.month, c.day);
        const KvDeviceTimeRecord r = KvDeviceTime::getCurrentTime();
        EXPECT_EQ(c.year, r.year);
        EXPECT_EQ(c.month, r.month);
        EXPECT_EQ(c.day, r.day);
        EXPECT_EQ(c.weekday, r.weekday);
        EXPECT_EQ(c.hour, wordAt(r, 8));
        EXPECT_EQ(c.minute, wordAt(r, 10));
    }
}

TEST_F(TimeTest, InstantWaitsReturnAndTheClockStandsStill) {
    simclock::setMode(simclock::Mode::Instant);
    simclock::setTimeOfDay(12, 0);
    KorvadTime(3600, 0).wait();
    EXPECT_EQ(12 * 3600, simclock::secondsOfDay());
}

TEST_F(TimeTest, VirtualWaitOffAWorkerAdvancesTheClock) {
    simclock::setMode(simclock::Mode::Virtual);
    simclock::setTimeOfDay(12, 0);
    KorvadTime(0, 500000).wait();
    // The two half seconds have to carry: 0.5 + 3600.5 is 3601 seconds, so noon becomes 13:00:01.
    KorvadTime(3600, 500000).wait();
    EXPECT_EQ(13 * 3600 + 1, simclock::secondsOfDay());
}

// The monotonic time moves with the waits of each mode, never with the time of day or the
// date, and goes on from where it stood across a change of mode.
TEST_F(TimeTest, MonotonicTimeMovesWithTheWaitsOnly) {
    simclock::setMode(simclock::Mode::Virtual);
    // The starting value is arbitrary, so later checks compare only distances from it.
    const long long start = KvMonotonicTime::getMicroseconds();
    simclock::setTimeOfDay(3, 0);
    simclock::setDate(2030, 6, 1);
    simclock::setTimeOfDay(23, 59, 59);
    EXPECT_EQ(start, KvMonotonicTime::getMicroseconds());
    KorvadTime(2, 0).wait();
    simclock::advance(500000);
    // Two seconds from the wait and half a second from the advance; the three clock settings above
    // add nothing.
    EXPECT_EQ(start + 2500000, KvMonotonicTime::getMicroseconds());

    simclock::setMode(simclock::Mode::Instant);
    KorvadTime(60, 0).wait();
    EXPECT_EQ(start + 2500000, KvMonotonicTime::getMicroseconds());

    simclock::setMode(simclock::Mode::Real);
    const long long real = KvMonotonicTime::getMicroseconds();
    // Real time runs on between the calls, so only a lower bound can be checked.
    EXPECT_GE(real, start + 2500000);
    simclock::setMode(simclock::Mode::Virtual);
    const long long back = KvMonotonicTime::getMicroseconds();
    EXPECT_GE(back, real);
    simclock::advance(1000000);
    // Back in virtual mode the time stands still between calls, so an exact distance can be
    // checked again.
    EXPECT_EQ(back + 1000000, KvMonotonicTime::getMicroseconds());
}

TEST_F(TimeTest, ResetReturnsToRealTimeAtVirtualMidnight) {
    simclock::setMode(simclock::Mode::Virtual);
    simclock::setTimeOfDay(9, 15);
    simclock::reset();
    EXPECT_EQ(simclock::Mode::Real, simclock::mode());
    // secondsOfDay gives the simulated time of day, which is zero after a reset even though the
    // mode is Real.
    EXPECT_EQ(0, simclock::secondsOfDay());
}

TEST_F(TimeTest, RealModeReportsTheLocalTime) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t t0 = time(nullptr);
        const KvDeviceTimeRecord r = KvDeviceTime::getCurrentTime();
        const time_t t1 = time(nullptr);
        struct tm local = {};
        localtime_r(&t0, &local);
        // The expected values come from t0, so they hold only if the record was read within the
        // same minute. A turnover costs one of three attempts.
        if (t0 / 60 != t1 / 60) continue;  // a minute turned over in between
        EXPECT_EQ(local.tm_year + 1900, r.year);
        EXPECT_EQ(local.tm_hour, r.hour);
        EXPECT_EQ(local.tm_min, r.minute);
        return;
    }
    FAIL() << "the minute kept turning over";
}

TEST_F(TimeTest, SpanIsNeverNegative) {
    EXPECT_EQ(1500000, KorvadTime(1, 500000).totalMicroseconds());
    EXPECT_EQ(0, KorvadTime(-1, 0).totalMicroseconds());
}

// A POSIX shell reports 127 for a command it cannot find. In the last row $$ is the shell's own
// process id, so it kills itself and leaves no exit status, which sy_system reports as -1.
TEST(SySystemTest, ReturnsTheExitStatusOfTheCommand) {
    const struct {
        const char* command;
        int result;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"/nonexistent/command 2>/dev/null", 127},
        {"kill -9 $$", -1},  // ended by a signal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.result, sy_system(c.command, 30));
    }
    EXPECT_EQ(-1, sy_system(nullptr, 30));
}

TEST(SySystemTest, ReturnsAfterTheCommandHasFinished) {
    sensortest::TempRoot root(false);
    const std::string file = root.dir() + "/done";
    // The sleep delays the write, so a return before the command ended would find no file, and
    // readAll would give an empty string. The single quotes keep a path with spaces in one piece.
    ASSERT_EQ(0, sy_system(("sleep 0.05; echo finished > '" + file + "'").c_str(), 30));
    EXPECT_EQ("finished\n", fwtest::readAll(file));
}

}  // namespace
