// KorvadTime, KvDeviceTime and the clock control of the stand-in framework.
//
// All clock state sits behind one mutex with one condition variable: worker waits,
// advance() and settle() are rare, short events, and a single lock keeps the
// release/settle bookkeeping simple to reason about.

#include <pthread.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include <sensordll/platform/KvTime.h>
#include <sensordll/sim/SimClock.h>

#include "FaultPoint.h"
#include "WorkerClock.h"

static_assert(offsetof(KvDeviceTimeRecord, hour) == 8, "the sensor library reads the hour at offset 8");
static_assert(offsetof(KvDeviceTimeRecord, minute) == 10, "the sensor library reads the minute at offset 10");

// A 32-bit time_t ends in January 2038, within a camera's service life.
static_assert(sizeof(time_t) == 8, "the clock needs a 64-bit time_t (_TIME_BITS=64 on 32-bit targets)");

namespace simclock {
namespace {

using detail::Worker;

constexpr long long kMicrosPerSecond = 1000000LL;
constexpr long long kMicrosPerDay = 86400LL * kMicrosPerSecond;
// Virtual day 0 is 2000-01-01, so that the virtual date is a plausible one.
constexpr time_t kVirtualEpoch = 946684800;
constexpr long long kVirtualEpochDay = 10957;  // days from 1970-01-01 to 2000-01-01

// Days since 1970-01-01 of a proleptic Gregorian date (no time_t: any year works).
long long daysFromCivil(long long year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

long long floorMod(long long a, long long b) { return a - floorDiv(a, b) * b; }

long long steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct ClockState {
    std::mutex mutex;
    std::condition_variable cv;  // wakes worker waits and settle() watchers alike
    Mode mode = Mode::Real;
    // Virtual time only ever moves forward, so deadlines stay valid whatever the time of
    // day is set to; the time of day is dayOffset + elapsed.
    long long elapsed = 0;
    long long dayOffset = 0;
    // The monotonic clock runs on the mode's own source (the steady clock when Real, the
    // virtual time otherwise): monoBase at the last change of mode, plus what the source
    // moved since it read monoSince.
    long long monoBase = 0;
    long long monoSince = steadyMicros();
    std::vector<Worker*> workers;
};

// Never destroyed: workers held by static objects may still wait or stop during exit.
ClockState& state() {
    static ClockState* s = new ClockState;
    return *s;
}

thread_local Worker* t_worker = nullptr;

void advanceLocked(ClockState& c, long long micros) {
    if (micros > 0) c.elapsed += micros;
    for (Worker* w : c.workers) {
        if (w->virtualWait && w->deadline <= c.elapsed) {
            w->virtualWait = false;
            w->waiting = false;
        }
    }
    c.cv.notify_all();
}

bool allWorkersWaiting(const ClockState& c) {
    return std::all_of(c.workers.begin(), c.workers.end(), [](const Worker* w) { return w->waiting; });
}

bool settleLocked(ClockState& c, std::unique_lock<std::mutex>& lock, int timeoutMs) {
    return c.cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                         [&c] { return allWorkersWaiting(c); });
}

// Virtual time as the calling thread sees it: a worker catching up lives at the end of
// its last wait, every other thread at the clock's own time.
long long virtualNowLocked(const ClockState& c) {
    const Worker* w = t_worker;
    return (w != nullptr && w->hasTimeline) ? w->timeline : c.elapsed;
}

long long monoSourceLocked(const ClockState& c, long long virtualNow) {
    return c.mode == Mode::Real ? steadyMicros() : virtualNow;
}

// A worker catching up reads it at the end of its last wait, as it reads the time of day;
// it never reads less than at the last change of mode.
long long monotonicLocked(const ClockState& c) {
    return std::max(c.monoBase, c.monoBase + monoSourceLocked(c, virtualNowLocked(c)) - c.monoSince);
}

// The monotonic clock goes on from where it stands in the old mode.
void setModeLocked(ClockState& c, Mode m) {
    c.monoBase += monoSourceLocked(c, c.elapsed) - c.monoSince;
    c.mode = m;
    c.monoSince = monoSourceLocked(c, c.elapsed);
}

void waitVirtual(ClockState& c, std::unique_lock<std::mutex>& lock, Worker& w, long long span) {
    const long long deadline = (w.hasTimeline ? w.timeline : c.elapsed) + span;
    if (deadline <= c.elapsed) {
        w.timeline = deadline;
        w.hasTimeline = true;
        return;
    }
    w.deadline = deadline;
    w.virtualWait = true;
    w.waiting = true;
    c.cv.notify_all();
    c.cv.wait(lock, [&] { return !w.virtualWait || w.stopping.load() || c.mode != Mode::Virtual; });
    if (!w.virtualWait) {  // released by advance()
        w.timeline = deadline;
        w.hasTimeline = true;
        return;
    }
    w.virtualWait = false;
    w.waiting = false;
    w.hasTimeline = false;
}

void waitReal(ClockState& c, std::unique_lock<std::mutex>& lock, Worker& w, long long span) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(span);
    w.hasTimeline = false;
    w.waiting = true;
    c.cv.notify_all();
    c.cv.wait_until(lock, end, [&] { return w.stopping.load() || c.mode != Mode::Real; });
    w.waiting = false;
}

KvDeviceTimeRecord recordFrom(const struct tm& t, int millisecond) {
    KvDeviceTimeRecord r;
    r.year = static_cast<u16>(t.tm_year + 1900);
    r.month = static_cast<u16>(t.tm_mon + 1);
    r.day = static_cast<u16>(t.tm_mday);
    r.weekday = static_cast<u16>(t.tm_wday);
    r.hour = static_cast<u16>(t.tm_hour);
    r.minute = static_cast<u16>(t.tm_min);
    r.second = static_cast<u16>(t.tm_sec);
    r.millisecond = static_cast<u16>(millisecond);
    return r;
}

KvDeviceTimeRecord realLocalTime() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local = {};
    localtime_r(&now.tv_sec, &local);
    return recordFrom(local, static_cast<int>(now.tv_usec / 1000));
}

KvDeviceTimeRecord virtualTime(long long virtualMicros) {
    const time_t seconds = kVirtualEpoch + static_cast<time_t>(floorDiv(virtualMicros, kMicrosPerSecond));
    struct tm t = {};
    gmtime_r(&seconds, &t);
    return recordFrom(t, static_cast<int>(floorMod(virtualMicros, kMicrosPerSecond) / 1000));
}

}  // namespace

namespace detail {

void registerWorker(Worker& w) {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.workers.push_back(&w);
}

void bindCurrentThread(Worker& w) { t_worker = &w; }

Worker* currentWorker() { return t_worker; }

void requestStop(Worker& w) {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    w.stopping = true;
    c.cv.notify_all();
}

void unregisterWorker(Worker& w) {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.workers.erase(std::remove(c.workers.begin(), c.workers.end(), &w), c.workers.end());
    if (t_worker == &w) t_worker = nullptr;
    c.cv.notify_all();
}

}  // namespace detail

void setMode(Mode m) {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    setModeLocked(c, m);
    c.cv.notify_all();
}

Mode mode() {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.mode;
}

void reset() {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    setModeLocked(c, Mode::Real);
    c.dayOffset = -c.elapsed;
    c.cv.notify_all();
}

void setTimeOfDay(int hour, int minute, int second) {
    const long long wanted =
        floorMod((hour * 3600LL + minute * 60LL + second) * kMicrosPerSecond, kMicrosPerDay);
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Keep the virtual date, change only the time of day.
    const long long dayStart = floorDiv(c.dayOffset + c.elapsed, kMicrosPerDay) * kMicrosPerDay;
    c.dayOffset = dayStart + wanted - c.elapsed;
}

void setDate(int year, int month, int day) {
    const long long wantedDay = daysFromCivil(year, month, day) - kVirtualEpochDay;
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    const long long now = c.dayOffset + c.elapsed;
    c.dayOffset = wantedDay * kMicrosPerDay + floorMod(now, kMicrosPerDay) - c.elapsed;
}

long long secondsOfDay() {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    return floorMod(c.dayOffset + virtualNowLocked(c), kMicrosPerDay) / kMicrosPerSecond;
}

void advance(long long microseconds) {
    ClockState& c = state();
    std::lock_guard<std::mutex> lock(c.mutex);
    advanceLocked(c, microseconds);
}

bool advanceAndSettle(long long microseconds, int timeoutMs) {
    ClockState& c = state();
    std::unique_lock<std::mutex> lock(c.mutex);
    advanceLocked(c, microseconds);
    return settleLocked(c, lock, timeoutMs);
}

bool settle(int timeoutMs) {
    ClockState& c = state();
    std::unique_lock<std::mutex> lock(c.mutex);
    return settleLocked(c, lock, timeoutMs);
}

}  // namespace simclock

KorvadTime::KorvadTime(int seconds, int microseconds)
    : m_nMicroseconds(std::max(0LL, seconds * 1000000LL + microseconds)) {}

long long KorvadTime::totalMicroseconds() const { return m_nMicroseconds; }

void KorvadTime::wait() const {
    using simclock::Mode;
    const long long span =
        std::max(0LL, m_nMicroseconds + simfaults::faultFor(simfaults::Op::Wait, "").shift);
    simclock::ClockState& c = simclock::state();
    simclock::detail::Worker* w = simclock::t_worker;
    std::unique_lock<std::mutex> lock(c.mutex);
    if (w != nullptr && w->stopping.load()) return;
    switch (c.mode) {
        case Mode::Instant:
            lock.unlock();
            // A worker would otherwise spin on its body; let the host threads in.
            if (w != nullptr) std::this_thread::yield();
            return;
        case Mode::Virtual:
            if (w == nullptr) {
                simclock::advanceLocked(c, span);
            } else {
                simclock::waitVirtual(c, lock, *w, span);
            }
            return;
        case Mode::Real:
            if (w == nullptr) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::microseconds(span));
            } else {
                simclock::waitReal(c, lock, *w, span);
            }
            return;
    }
}

KvDeviceTimeRecord KvDeviceTime::getCurrentTime() {
    // A real-time clock that could not be read, as a faulty port reports it.
    if (simfaults::faultFor(simfaults::Op::TimeOfDay, "").error != 0) return KvDeviceTimeRecord{};
    simclock::ClockState& c = simclock::state();
    bool real = false;
    long long virtualMicros = 0;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        real = c.mode == simclock::Mode::Real;
        virtualMicros = c.dayOffset + simclock::virtualNowLocked(c);
    }
    return real ? simclock::realLocalTime() : simclock::virtualTime(virtualMicros);
}

long long KvMonotonicTime::getMicroseconds() {
    const long long shift = simfaults::faultFor(simfaults::Op::ClockRead, "").shift;
    simclock::ClockState& c = simclock::state();
    std::lock_guard<std::mutex> lock(c.mutex);
    return simclock::monotonicLocked(c) + shift;
}
