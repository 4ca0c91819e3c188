// What the controller tells about itself: scheme switches into the switch history, and
// switches, applied and corrected values and stored files as events to the host's sink.
// Not exported.
#ifndef SENSOR_REPORTER_H
#define SENSOR_REPORTER_H

#include <sensordll/SensorEvents.h>
#include <sensordll/SensorTypes.h>

#include "EventChannel.h"
#include "StateFlags.h"
#include "SwitchHistory.h"

namespace sensorctl {

class SchemeStore;

class Reporter {
public:
    Reporter(EventChannel& p_objEvents, SwitchHistory& p_objHistory, const SchemeStore& p_objStore,
             const SensorStateFlags& p_objFlags)
        : m_objEvents(p_objEvents),
          m_objHistory(p_objHistory),
          m_objStore(p_objStore),
          m_nFlags(p_objFlags) {}
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // A switch inside a factory reset or a start-up is theirs, whoever made it.
    SwitchReason switchReason(SwitchReason p_eAsked) const;
    void noteSwitch(int p_nFrom, int p_nTo, SwitchReason p_eReason);
    // Whether the value events are worth their lookups: a sink is registered.
    bool eventsWanted() const;
    void noteApplied(u32 p_nKey, bool p_bHasOld, s32 p_nOld, s32 p_nNew);
    void noteCorrected(u32 p_nKey, s32 p_nAsked, s32 p_nGot);
    void noteStored(int p_nScheme, int p_nResult);

private:
    EventChannel& m_objEvents;
    SwitchHistory& m_objHistory;
    const SchemeStore& m_objStore;
    const SensorStateFlags& m_nFlags;
};

}  // namespace sensorctl

#endif
