// The switch history: the newest scheme switches and their count over the last hour, on
// the device clock. Not exported.
#ifndef SENSOR_SWITCH_HISTORY_H
#define SENSOR_SWITCH_HISTORY_H

#include <vector>

#include <sensordll/SensorEvents.h>
#include <sensordll/SensorTypes.h>

#include "Mutex.h"

namespace sensorctl {

// The newest scheme switches and a count per minute for the switches of the last hour.
class SwitchHistory {
public:
    void add(const SchemeSwitchRecord& p_stRecord);
    void copy(std::vector<SchemeSwitchRecord>& p_vecOut) const;
    // Switches whose time lies in the hour up to p_nNow (seconds on the device clock).
    u32 perHour(long long p_nNow) const;
    void clear();

private:
    mutable Mutex m_mutex;
    SchemeSwitchRecord m_arrRecords[SNS_SWITCH_HISTORY_SIZE] GUARDED_BY(m_mutex) = {};
    u32 m_nNext GUARDED_BY(m_mutex) = 0;
    u32 m_nCount GUARDED_BY(m_mutex) = 0;
    // One bucket per minute of the last hour: the minute it counts and its switches.
    long long m_arrMinute[60] GUARDED_BY(m_mutex) = {};
    u32 m_arrSwitches[60] GUARDED_BY(m_mutex) = {};
};

// Seconds of the device clock since its epoch day, from a time record.
long long deviceSeconds(u16 p_nYear, u16 p_nMonth, u16 p_nDay, u16 p_nHour, u16 p_nMinute, u16 p_nSecond);
long long deviceSecondsNow();

}  // namespace sensorctl

#endif
