// Change events: the bounded queue and delivery thread, the event texts, the switch
// history, and the points where the controller reports what it did.

#include <stdio.h>
#include <string.h>

#include "Controller.h"
#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "framework/KvTime.h"

using sensorctl::Controller;

using Flags = SensorStateFlags;

namespace sensorctl {

EventChannel::~EventChannel() {
    {
        std::lock_guard<std::mutex> objLock(m_mutex);
        // Set under the mutex, so run cannot test its condition, miss the flag and then sleep
        // through the notify. Events still queued are not delivered.
        m_bStop = true;
        m_bActive = false;
    }
    m_cvWork.notify_all();
    if (!m_objThread.joinable()) return;
    // A sink that destroys its own controller cannot wait for itself.
    if (onDeliveryThread())
        m_objThread.detach();
    else
        m_objThread.join();
}

// Before the first sink m_objThread holds the id of no thread, which equals no running thread's
// id, so the answer is false.
bool EventChannel::onDeliveryThread() const { return std::this_thread::get_id() == m_objThread.get_id(); }

// Replaces the sink and discards the events still queued for the old one. Called from any thread
// but the delivery thread, it returns only when the old sink is no longer running.
void EventChannel::setSink(const SensorEventSink& p_fnSink, u32 p_nCapacity) {
    std::unique_lock<std::mutex> objLock(m_mutex);
    const bool bActive = static_cast<bool>(p_fnSink);
    // Cleared first because the wait below releases the mutex; posts arriving meanwhile are turned
    // away instead of landing in the emptied ring.
    m_bActive = false;
    m_nHead = 0;
    m_nCount = 0;
    if (onDeliveryThread()) {
        // The running callback is the old sink itself; it is replaced once it returns.
        m_fnNextSink = p_fnSink;
        m_bNextSink = true;
    } else {
        m_cvIdle.wait(objLock, [this] { return !m_bInCallback; });
        m_fnSink = p_fnSink;
        m_bNextSink = false;
        m_fnNextSink = nullptr;
    }
    // A capacity of 0 becomes 1, since the ring's size is the divisor in post and run. Resizing
    // during a callback does not disturb its event, which run has copied out.
    if (bActive) {
        // The ring is sized here, never while events are posted.
        m_vecRing.assign(p_nCapacity > 0 ? p_nCapacity : 1, SensorEvent());
        if (!m_objThread.joinable()) m_objThread = std::thread(&EventChannel::run, this);
    }
    m_bActive = bActive;
}

void EventChannel::post(SensorEvent& p_stEvent) {
    // Spares the lock when nobody listens. The test is repeated under the mutex because setSink
    // may switch the channel off in between.
    if (!active()) return;
    bool bWake = false;
    {
        std::lock_guard<std::mutex> objLock(m_mutex);
        if (!m_bActive.load(std::memory_order_relaxed)) return;
        // Numbered before the test for a full ring, so a drop shows as a gap: if event 7 is
        // dropped, the sink sees 6 and then 8.
        p_stEvent.nSequence = ++m_nSequence;
        if (m_nCount == m_vecRing.size()) {
            // The host is slower than the controller: the event is dropped, never waited for.
            m_nDropped.fetch_add(1);
            return;
        }
        // The free slot follows the newest event: in a ring of 4 with head 3 and count 2, the
        // slots in use are 3 and 0, and (3 + 2) % 4 gives 1.
        m_vecRing[(m_nHead + m_nCount) % m_vecRing.size()] = p_stEvent;
        ++m_nCount;
        // No wake-up is needed while the thread is busy, because it looks at m_nCount again before
        // it sleeps.
        bWake = m_bWaiting;
    }
    if (bWake) m_cvWork.notify_one();
}

void EventChannel::drain() {
    std::unique_lock<std::mutex> objLock(m_mutex);
    // The delivery thread would wait for its own callback to end, so a sink that calls this gets
    // an immediate return.
    if (onDeliveryThread()) return;
    m_cvIdle.wait(objLock, [this] { return m_bStop || (0 == m_nCount && !m_bInCallback); });
}

void EventChannel::onAssert(const char* p_szCondText) {
    if (!active()) return;
    SensorEvent stEvent = SensorEvent();
    stEvent.eKind = SensorEventKind::AssertionReported;
    // Text longer than szText is cut to fit and still terminated.
    snprintf(stEvent.szText, sizeof(stEvent.szText), "%s", p_szCondText);
    post(stEvent);
}

void EventChannel::run() {
    std::unique_lock<std::mutex> objLock(m_mutex);
    for (;;) {
        m_bWaiting = true;
        m_cvWork.wait(objLock, [this] { return m_bStop || m_nCount > 0; });
        m_bWaiting = false;
        if (m_bStop) break;
        // Copied, because the slot can be overwritten or the ring replaced once the mutex is
        // released.
        const SensorEvent stEvent = m_vecRing[m_nHead];
        m_nHead = (m_nHead + 1) % m_vecRing.size();
        --m_nCount;
        // Set in the same locked stretch that lowers m_nCount; otherwise drain could see an empty
        // queue while the last event was still undelivered.
        m_bInCallback = true;
        objLock.unlock();
        // No lock of the library is held here, so the sink may call the controller.
        if (m_fnSink) m_fnSink(stEvent);
        objLock.lock();
        m_bInCallback = false;
        // The sink left by a setSink call from within the callback takes over before the next
        // event is taken, so events posted after that call reach the new sink.
        if (m_bNextSink) {
            m_fnSink = m_fnNextSink;
            m_fnNextSink = nullptr;
            m_bNextSink = false;
        }
        m_cvIdle.notify_all();
    }
    // Lets a drain that was waiting when the stop came return.
    m_cvIdle.notify_all();
}

// Keeps two records of a switch: the entry itself in a ring that overwrites the oldest, and a
// count per minute for perHour.
void SwitchHistory::add(const SchemeSwitchRecord& p_stRecord) {
    const long long nMinute = deviceSeconds(p_stRecord.year, p_stRecord.month, p_stRecord.day,
                                            p_stRecord.hour, p_stRecord.minute, 0) /
                              60;
    MutexLock objLock(m_mutex);
    m_arrRecords[m_nNext] = p_stRecord;
    m_nNext = (m_nNext + 1) % SNS_SWITCH_HISTORY_SIZE;
    if (m_nCount < SNS_SWITCH_HISTORY_SIZE) ++m_nCount;
    const size_t nBucket = static_cast<size_t>(nMinute % 60);
    // Minutes 65 and 125 share bucket 5. When 125 arrives and finds 65 there, the count restarts
    // at 0 instead of adding to the older hour.
    if (m_arrMinute[nBucket] != nMinute) {
        m_arrMinute[nBucket] = nMinute;
        m_arrSwitches[nBucket] = 0;
    }
    ++m_arrSwitches[nBucket];
}

void SwitchHistory::copy(std::vector<SchemeSwitchRecord>& p_vecOut) const {
    MutexLock objLock(m_mutex);
    p_vecOut.clear();
    // The copy runs from oldest to newest. In a full ring this yields m_nNext, the entry to be
    // overwritten next; adding the size first keeps the unsigned subtraction from wrapping.
    const u32 nFirst = (m_nNext + SNS_SWITCH_HISTORY_SIZE - m_nCount) % SNS_SWITCH_HISTORY_SIZE;
    for (u32 i = 0; i < m_nCount; ++i)
        p_vecOut.push_back(m_arrRecords[(nFirst + i) % SNS_SWITCH_HISTORY_SIZE]);
}

u32 SwitchHistory::perHour(long long p_nNow) const {
    const long long nNowMinute = p_nNow / 60;
    MutexLock objLock(m_mutex);
    u32 nSum = 0;
    // At minute 125 the buckets for 66 to 125 count. Minutes ahead of now, as after the clock was
    // set back, are left out.
    for (size_t i = 0; i < 60; ++i) {
        // The current minute and the 59 before it; buckets of older minutes are stale.
        if (m_arrSwitches[i] > 0 && m_arrMinute[i] <= nNowMinute && m_arrMinute[i] > nNowMinute - 60)
            nSum += m_arrSwitches[i];
    }
    return nSum;
}

// The records stay in the array; a count of 0 is what hides them from copy.
void SwitchHistory::clear() {
    MutexLock objLock(m_mutex);
    m_nNext = 0;
    m_nCount = 0;
    for (size_t i = 0; i < 60; ++i) {
        m_arrMinute[i] = 0;
        m_arrSwitches[i] = 0;
    }
}

// Counts seconds from 1 March of year 0, not from the Unix epoch, so results are only good for
// comparing with each other.
long long deviceSeconds(u16 p_nYear, u16 p_nMonth, u16 p_nDay, u16 p_nHour, u16 p_nMinute, u16 p_nSecond) {
    // Days from the civil date (proleptic Gregorian), so that midnight does not wrap.
    const long long y = static_cast<long long>(p_nYear) - (p_nMonth <= 2 ? 1 : 0);
    // Rounds down for negative years too: January of year 0 gives y = -1 and era -1, which keeps
    // yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long m = p_nMonth;
    // Months count from March, which puts the leap day last in the year. The fraction gives the
    // days before a month: 0 for March, 31 for April, 61 for May.
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + p_nDay - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. 29 February 2000 gives 4 * 146097 + 146096 = 730484, and 1 March
    // gives 5 * 146097 = 730485, the next day.
    const long long nDays = era * 146097 + doe;
    return nDays * 86400 + p_nHour * 3600LL + p_nMinute * 60LL + p_nSecond;
}

long long deviceSecondsNow() {
    // Read once, so that all fields belong to the same moment.
    const KvDeviceTimeRecord stNow = KvDeviceTime::getCurrentTime();
    return deviceSeconds(stNow.year, stNow.month, stNow.day, stNow.hour, stNow.minute, stNow.second);
}

}  // namespace sensorctl

const char* sensorEventKindName(SensorEventKind p_eKind) {
    switch (p_eKind) {
        case SensorEventKind::SchemeSwitched:
            return "switched";
        case SensorEventKind::ValueApplied:
            return "applied";
        case SensorEventKind::ValueCorrected:
            return "corrected";
        case SensorEventKind::FileStored:
            return "stored";
        case SensorEventKind::AssertionReported:
            return "assert";
    }
    return "unknown";
}

const char* switchReasonName(SwitchReason p_eReason) {
    switch (p_eReason) {
        case SwitchReason::Host:
            return "host";
        case SwitchReason::DayNight:
            return "daynight";
        case SwitchReason::Schedule:
            return "schedule";
        case SwitchReason::LPR:
            return "lpr";
        case SwitchReason::FactoryReset:
            return "reset";
        case SwitchReason::StartUp:
            return "startup";
    }
    return "unknown";
}

const char* valueSourceName(ValueSource p_eSource) {
    // Whatever is not Switch reads as host.
    return ValueSource::Switch == p_eSource ? "switch" : "host";
}

// Builds one line of name=value pairs, with the fields chosen by the event's kind. Text beyond the
// buffer is cut.
std::string sensorEventText(const SensorEvent& p_stEvent) {
    char szLine[320];
    const u32 nSeq = p_stEvent.nSequence;
    const char* szKind = sensorEventKindName(p_stEvent.eKind);
    switch (p_stEvent.eKind) {
        case SensorEventKind::SchemeSwitched:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s from=%d to=%d why=%s", nSeq, szKind,
                     p_stEvent.nFromScheme, p_stEvent.nScheme, switchReasonName(p_stEvent.eReason));
            break;
        case SensorEventKind::ValueApplied:
            // Without a known earlier value the line says old=none, which a reader can tell from a
            // real old=0.
            if (p_stEvent.bHasOld)
                snprintf(szLine, sizeof(szLine), "seq=%u event=%s scheme=%d key=%u old=%d new=%d source=%s",
                         nSeq, szKind, p_stEvent.nScheme, p_stEvent.nKey, p_stEvent.nOld, p_stEvent.nNew,
                         valueSourceName(p_stEvent.eSource));
            else
                snprintf(szLine, sizeof(szLine), "seq=%u event=%s scheme=%d key=%u old=none new=%d source=%s",
                         nSeq, szKind, p_stEvent.nScheme, p_stEvent.nKey, p_stEvent.nNew,
                         valueSourceName(p_stEvent.eSource));
            break;
        // Here nOld carries the value asked for, not an earlier setting.
        case SensorEventKind::ValueCorrected:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s key=%u asked=%d got=%d", nSeq, szKind,
                     p_stEvent.nKey, p_stEvent.nOld, p_stEvent.nNew);
            break;
        case SensorEventKind::FileStored:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s scheme=%d result=%d", nSeq, szKind,
                     p_stEvent.nScheme, p_stEvent.nResult);
            break;
        case SensorEventKind::AssertionReported:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s text=%s", nSeq, szKind, p_stEvent.szText);
            break;
        default:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s", nSeq, szKind);
            break;
    }
    return szLine;
}

bool Controller::setEventSink(const SensorEventSink& p_fnSink, u32 p_nQueueSize) {
    m_objEvents.setSink(p_fnSink, p_nQueueSize);
    return true;
}

// An empty sink leaves the channel inactive, so the queue size of 0 is not used.
void Controller::clearEventSink() { m_objEvents.setSink(SensorEventSink(), 0); }

u32 Controller::getDroppedEvents() { return m_objEvents.dropped(); }

void Controller::drainEvents() { m_objEvents.drain(); }

bool Controller::getSwitchHistory(std::vector<SchemeSwitchRecord>& p_vecOut) {
    m_objHistory.copy(p_vecOut);
    return true;
}

// The window ends at the device clock's current minute, so the records must be stamped from the
// same clock to be counted rightly.
u32 Controller::getSwitchesPerHour() { return m_objHistory.perHour(sensorctl::deviceSecondsNow()); }
