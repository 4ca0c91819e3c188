// The switch history's records and the events of what the controller did.
#include "Reporter.h"

#include <sensordll/platform/KvTime.h>

#include "SchemeStore.h"

namespace sensorctl {

using Flags = SensorStateFlags;

// noteSwitch stores its reason unchanged and never calls this, so a reason must pass through here
// first for the flags to count.
SwitchReason Reporter::switchReason(SwitchReason p_eAsked) const {
    // A switch inside a factory reset or a start-up is theirs, whoever made it.
    if (m_nFlags.test(Flags::resetting_flag)) return SwitchReason::FactoryReset;
    // Tested after the reset flag, so with both flags set the result is FactoryReset.
    if (m_nFlags.test(Flags::initializing_flag)) return SwitchReason::StartUp;
    return p_eAsked;
}

void Reporter::noteSwitch(int p_nFrom, int p_nTo, SwitchReason p_eReason) {
    // Choosing the scheme already current changes nothing.
    if (p_nFrom == p_nTo) return;
    // One clock reading fills all six time fields, so they cannot straddle a tick.
    const KvDeviceTimeRecord stNow = KvDeviceTime::getCurrentTime();
    SchemeSwitchRecord stRecord = SchemeSwitchRecord();
    stRecord.year = stNow.year;
    stRecord.month = stNow.month;
    stRecord.day = stNow.day;
    stRecord.hour = stNow.hour;
    stRecord.minute = stNow.minute;
    stRecord.second = stNow.second;
    stRecord.nFrom = p_nFrom;
    stRecord.nTo = p_nTo;
    stRecord.eReason = p_eReason;
    // Added before the check for a sink, so the history gets the switch even when no event is
    // posted.
    m_objHistory.add(stRecord);
    if (!m_objEvents.active()) return;
    SensorEvent stEvent = SensorEvent();
    stEvent.eKind = SensorEventKind::SchemeSwitched;
    stEvent.nFromScheme = p_nFrom;
    stEvent.nScheme = p_nTo;
    stEvent.eReason = p_eReason;
    m_objEvents.post(stEvent);
}

bool Reporter::eventsWanted() const { return m_objEvents.active(); }

// p_nOld is copied even when p_bHasOld is false, so a reader of the event must test bHasOld before
// using nOld.
void Reporter::noteApplied(u32 p_nKey, bool p_bHasOld, s32 p_nOld, s32 p_nNew) {
    SensorEvent stEvent = SensorEvent();
    stEvent.eKind = SensorEventKind::ValueApplied;
    stEvent.nScheme = m_objStore.current();
    stEvent.nKey = p_nKey;
    stEvent.bHasOld = p_bHasOld;
    stEvent.nOld = p_nOld;
    stEvent.nNew = p_nNew;
    // The flag is read at the time of the call, so a value applied by a switch must be noted while
    // switching_flag is still set.
    stEvent.eSource = m_nFlags.test(Flags::switching_flag) ? ValueSource::Switch : ValueSource::Host;
    m_objEvents.post(stEvent);
}

// The event reuses the old/new pair: asked 120 and got 100 gives nOld 120 and nNew 100, with
// bHasOld left at its initial value.
void Reporter::noteCorrected(u32 p_nKey, s32 p_nAsked, s32 p_nGot) {
    SensorEvent stEvent = SensorEvent();
    stEvent.eKind = SensorEventKind::ValueCorrected;
    stEvent.nKey = p_nKey;
    stEvent.nOld = p_nAsked;
    stEvent.nNew = p_nGot;
    m_objEvents.post(stEvent);
}

// Posted whatever p_nResult holds, and the scheme comes from the caller, not from the store's
// current one as in noteApplied.
void Reporter::noteStored(int p_nScheme, int p_nResult) {
    SensorEvent stEvent = SensorEvent();
    stEvent.eKind = SensorEventKind::FileStored;
    stEvent.nScheme = p_nScheme;
    stEvent.nResult = p_nResult;
    m_objEvents.post(stEvent);
}

}  // namespace sensorctl
