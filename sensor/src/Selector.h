// The selector: the worker thread and its automatic choice of scheme, about once a
// second, by the day/night state (with the calm rule's dwell and hold) or by the time
// windows of the schemes, and the host's selection mode. Not exported.
#ifndef SENSOR_SELECTOR_H
#define SENSOR_SELECTOR_H

#include <atomic>

#include <sensordll/platform/GThread.h>

#include "Bridge.h"
#include "Engine.h"
#include "EventChannel.h"
#include "Mutex.h"
#include "SchemeStore.h"
#include "StateFlags.h"

namespace sensorctl {

class Selector {
public:
    Selector(Engine& p_objEngine, SchemeStore& p_objStore, Bridge& p_objBridge, EventChannel& p_objEvents,
             const SensorStateFlags& p_objFlags);
    // Stops the worker if it still runs.
    ~Selector();
    Selector(const Selector&) = delete;
    Selector& operator=(const Selector&) = delete;

    bool start();
    bool stop();

    // One automatic selection pass (a one-second pause first).
    int sensorThread() EXCLUDES(m_objPassLock, m_objEngine.lock());
    int judgeCurScheme(int& p_nScheme, int& p_nSchedule);
    bool getDNState(int& p_nState);

    // 0 manual, 1 automatic.
    int paramMode() const { return m_nParamMode.load(); }
    void setParamMode(int p_nMode) { m_nParamMode = p_nMode; }

    // The LPR variant of the time schedule (an LPR unit without the infrared markers).
    void setLPRMode(bool p_bLPRMode) { m_bLPRMode = p_bLPRMode; }
    bool lprMode() const { return m_bLPRMode.load(); }

    // Start-up: dwell and hold from the module's detail text; nothing seen yet.
    void readDayNightCalm(const char* p_szDetail) EXCLUDES(m_objPassLock);
    bool setDayNightCalm(u32 p_nDwell, u32 p_nHold);
    bool getDayNightCalm(u32& p_nDwell, u32& p_nHold);

private:
    void selectByDayNight() REQUIRES(m_objPassLock, m_objEngine.lock());
    bool calmAllows(int p_nScheme) REQUIRES(m_objPassLock);
    // The time rule, given what judgeCurScheme chose.
    void selectBySchedule(int p_nScheme, int p_nSchedule) REQUIRES(m_objPassLock, m_objEngine.lock());
    int dayNightScheme();

    Engine& m_objEngine;
    SchemeStore& m_objStore;
    Bridge& m_objBridge;
    EventChannel& m_objEvents;
    const SensorStateFlags& m_nFlags;
    GThread* m_pSensorThread;
    std::atomic<int> m_nParamMode{1};
    std::atomic<bool> m_bLPRMode{false};
    // Held for a whole pass, around the engine lock that its decision and switch hold.
    Mutex m_objPassLock ACQUIRED_BEFORE(m_objEngine.lock());
    int m_nLastSchedule GUARDED_BY(m_objPassLock) = 255;
    // Dwell and hold of the day/night rule, in seconds, set by the host.
    std::atomic<u32> m_nDwell{0};
    std::atomic<u32> m_nHold{0};
    // What the rule has seen; times in microseconds of the monotonic clock.
    int m_nCandidate GUARDED_BY(m_objPassLock) = -1;
    long long m_nCandidateSince GUARDED_BY(m_objPassLock) = 0;
    bool m_bSwitched GUARDED_BY(m_objPassLock) = false;
    long long m_nLastSwitch GUARDED_BY(m_objPassLock) = 0;
};

}  // namespace sensorctl

#endif
