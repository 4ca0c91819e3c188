// The switch history and the device clock's seconds it counts by.

#include "SwitchHistory.h"

#include <sensordll/platform/KvTime.h>

namespace sensorctl {

// One add() feeds two stores under one lock: a ring of the newest records, which copy() returns
// oldest first, and sixty minute counters, which perHour() sums. The counters do not depend on the
// ring, so a switch whose record was overwritten still counts. Each counter keeps the absolute
// minute it belongs to, so stale ones are recognised by comparison and no timer has to clear them.
// deviceSeconds() makes times linear, and perHour() needs its argument on that same scale.
void SwitchHistory::add(const SchemeSwitchRecord& p_stRecord) {
    const long long nMinute = deviceSeconds(p_stRecord.year, p_stRecord.month, p_stRecord.day,
                                            p_stRecord.hour, p_stRecord.minute, 0) /
                              60;
    MutexLock objLock(m_mutex);
    m_arrRecords[m_nNext] = p_stRecord;
    m_nNext = (m_nNext + 1) % SNS_SWITCH_HISTORY_SIZE;
    if (m_nCount < SNS_SWITCH_HISTORY_SIZE) ++m_nCount;
    const size_t nBucket = static_cast<size_t>(nMinute % 60);
    // Minutes 125 and 185 share bucket 5: the later one finds 125 there, takes the bucket over and
    // restarts its count.
    if (m_arrMinute[nBucket] != nMinute) {
        m_arrMinute[nBucket] = nMinute;
        m_arrSwitches[nBucket] = 0;
    }
    ++m_arrSwitches[nBucket];
}

void SwitchHistory::copy(std::vector<SchemeSwitchRecord>& p_vecOut) const {
    MutexLock objLock(m_mutex);
    p_vecOut.clear();
    // The oldest record. Until the ring is full this is slot 0; once full it is m_nNext, the slot
    // overwritten next. Adding the size first keeps the unsigned difference from going below zero.
    const u32 nFirst = (m_nNext + SNS_SWITCH_HISTORY_SIZE - m_nCount) % SNS_SWITCH_HISTORY_SIZE;
    for (u32 i = 0; i < m_nCount; ++i)
        p_vecOut.push_back(m_arrRecords[(nFirst + i) % SNS_SWITCH_HISTORY_SIZE]);
}

u32 SwitchHistory::perHour(long long p_nNow) const {
    const long long nNowMinute = p_nNow / 60;
    MutexLock objLock(m_mutex);
    u32 nSum = 0;
    for (size_t i = 0; i < 60; ++i) {
        // The current minute and the 59 before it; buckets of older minutes are stale.
        if (m_arrSwitches[i] > 0 && m_arrMinute[i] <= nNowMinute && m_arrMinute[i] > nNowMinute - 60)
            nSum += m_arrSwitches[i];
    }
    return nSum;
}

void SwitchHistory::clear() {
    MutexLock objLock(m_mutex);
    m_nNext = 0;
    m_nCount = 0;
    for (size_t i = 0; i < 60; ++i) {
        m_arrMinute[i] = 0;
        m_arrSwitches[i] = 0;
    }
}

long long deviceSeconds(u16 p_nYear, u16 p_nMonth, u16 p_nDay, u16 p_nHour, u16 p_nMinute, u16 p_nSecond) {
    // Days from the civil date (proleptic Gregorian), so that midnight does not wrap.
    const long long y = static_cast<long long>(p_nYear) - (p_nMonth <= 2 ? 1 : 0);
    // Years start in March here, so a leap day falls at the year's end. The adjustment makes the
    // division round down for a negative y.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long m = p_nMonth;
    // Days before the month, counted from March: 0 for March, 31 for April, 61 for May.
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + p_nDay - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year cycle has 146097 days. Day 0 is 1 March of year 0, not the Unix epoch.
    const long long nDays = era * 146097 + doe;
    return nDays * 86400 + p_nHour * 3600LL + p_nMinute * 60LL + p_nSecond;
}

long long deviceSecondsNow() {
    const KvDeviceTimeRecord stNow = KvDeviceTime::getCurrentTime();
    return deviceSeconds(stNow.year, stNow.month, stNow.day, stNow.hour, stNow.minute, stNow.second);
}

}  // namespace sensorctl
