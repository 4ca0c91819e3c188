// The implementation of a controller: the house of its role objects, each owning its
// state and its lock, and the host operations that span several of them. The public
// class forwards every call here or to the role object that owns it; nothing of this
// layout is installed. Not exported.
//
// Locks, in the order they are taken (each is annotated; a Clang build checks them):
//   m_mutex (host operations) -> the selection pass -> the engine -> the leaves:
//   scheme store, style, lens, switch history, event queue (none is held while another
//   library lock is taken). The worker never takes m_mutex: the factory reset holds it
//   while it stops the worker.
//
// Calls back from a host callback. The library calls the host from inside its work: the
// video module's notification and the pipeline (on the thread doing the work, which may
// hold m_mutex, the engine and a busy flag), and the event sink (on the delivery thread,
// which holds nothing of the library, so that its calls are ordinary host calls). A
// public call made from a callback of the first kind never waits for the work it
// interrupted; it gets this answer:
//   values (both setParameters, setParameter, setDNMode, setMirrorMode, restore,
//     restoreAeMode, flush, checkAndSetParameters): run nested in the interrupted work, as from any host; while
//     a switch, reload, reset or start-up runs, one-shot commands are dropped ("ignored
//     auto focus once !!!"). A set nested deeper than a few calls back is not applied.
//   reads (every get, getSettingLimits, validateParameters, exportScheme, the UI
//     files): answered.
//   scheme and life (setParamScheme, switch_to, LPR_switch_to, setParamMode,
//     sensorThread, resetToLastParameters, resetParameters, importScheme, init, uinit):
//     refused, since each would wait for or tear down the work it was called from.
//   events: setEventSink and clearEventSink take effect once the running sink callback
//     has returned; drainEvents returns at once.
//   During a start-up, shut-down or factory reset, outside its scheme switch, values and
//   reads are refused as well: the state they read is being built or released.
// Lens controls, handlers, scheme accessors and ranges take no controller lock and are
// answered everywhere.
#ifndef SENSOR_CONTROLLER_H
#define SENSOR_CONTROLLER_H

#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorVerdict.h>

#include "Bridge.h"
#include "Engine.h"
#include "EventChannel.h"
#include "Handlers.h"
#include "Lens.h"
#include "Mutex.h"
#include "Reporter.h"
#include "SchemeStore.h"
#include "Selector.h"
#include "StateFlags.h"
#include "StyleConfig.h"
#include "SwitchHistory.h"

namespace sensorctl {

class Controller {
public:
    Controller();
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The implementation of a public object.
    static Controller& of(ISensorController& p_objFace) { return *p_objFace.m_pImpl; }
    static const Controller& of(const ISensorController& p_objFace) { return *p_objFace.m_pImpl; }

    Bridge& bridge() { return m_objBridge; }
    StyleConfig& style() { return m_objStyle; }
    SchemeStore& store() { return m_objStore; }
    Handlers& handlers() { return m_objHandlers; }
    Engine& engine() { return m_objEngine; }
    Selector& selector() { return m_objSelector; }
    Lens& lens() { return m_objLens; }
    EventChannel& events() { return m_objEvents; }
    SwitchHistory& history() { return m_objHistory; }
    SensorStateFlags& flags() { return m_nFlags; }

    // Start-up and shut-down. init refuses a controller that runs (uinit first) or is
    // being started or stopped by another thread.
    int getSensorStatus();
    bool init(const ModuleConfigure& p_objModuleConfigure);
    void uinit();

    // Host operations: those that read or change settings hold m_mutex for their run.
    int flush() EXCLUDES(m_mutex);
    int setParameters(const std::string& p_strParameters, bool p_bUpdateCache) EXCLUDES(m_mutex);
    int setParameter(int p_nKey, int p_nValue, bool p_bUpdateCache) EXCLUDES(m_mutex);
    // The record entry takes no controller lock (the engine serialises it).
    int setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache);
    bool getParameter(int p_nKey, int& p_nVal) EXCLUDES(m_mutex);
    bool getParameters(const std::string& p_strIds, std::string& p_strOut) EXCLUDES(m_mutex);
    bool getAllParameters(std::string& p_strOut) EXCLUDES(m_mutex);
    bool parseSensorParameter(const std::string& p_strText, std::vector<std::string>& p_vecItems);
    bool getCmdExecStatus(int p_nCmd, int& p_nValue);
    int SensorCheck(std::string& p_strText);
    bool getBeaway(int& p_nVal) EXCLUDES(m_mutex);
    bool getMirrorValue(int& p_nVal) EXCLUDES(m_mutex);
    bool setMirrorMode(int p_nVal) EXCLUDES(m_mutex);
    bool setDNMode(int p_nVal) EXCLUDES(m_mutex);

    int switch_to(int p_nScheme, bool p_bForce);
    int LPR_switch_to(int p_nScheme);
    int sensorThread();
    bool setParamScheme(int p_nScheme) EXCLUDES(m_mutex);
    bool getParamScheme(int& p_nScheme) EXCLUDES(m_mutex);
    bool setParamMode(int p_nMode) EXCLUDES(m_mutex);
    bool getParamMode(int& p_nMode) EXCLUDES(m_mutex);

    int restore(int p_nKey) EXCLUDES(m_mutex);
    bool restoreAeMode() EXCLUDES(m_mutex);
    bool resetToLastParameters() EXCLUDES(m_mutex);
    bool resetParameters() EXCLUDES(m_mutex);

    std::string getUIStyleFile() EXCLUDES(m_mutex);
    std::string getUILanguageFile(int p_nLanguageId) EXCLUDES(m_mutex);
    std::string getUICommonFile(int p_nLanguageId) EXCLUDES(m_mutex);

    bool validateParameters(const std::string& p_strParameters, std::string& p_strReport) EXCLUDES(m_mutex);
    bool validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::string& p_strReport)
        EXCLUDES(m_mutex);
    bool validateParameters(const std::string& p_strParameters, std::vector<PairVerdict>& p_vecOut)
        EXCLUDES(m_mutex);
    bool validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecOut)
        EXCLUDES(m_mutex);
    int checkAndSetParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecOut)
        EXCLUDES(m_mutex);
    bool getSettingLimits(int p_nKey, SettingLimits& p_stOut);
    bool exportScheme(int p_nScheme, std::string& p_strText) EXCLUDES(m_mutex);
    bool importScheme(int p_nScheme, const std::string& p_strText, std::string& p_strReport)
        EXCLUDES(m_mutex);

    bool setEventSink(const SensorEventSink& p_fnSink, u32 p_nQueueSize);
    void clearEventSink();
    u32 getDroppedEvents();
    u32 getMergedEvents();
    void drainEvents();
    bool getSwitchHistory(std::vector<SchemeSwitchRecord>& p_vecOut);
    u32 getSwitchesPerHour();

private:
    bool startUp(const ModuleConfigure& p_objModuleConfigure);
    void shutDown();
    // Whether the calling thread is inside this controller's work already (it holds
    // m_mutex or the engine, or runs a start-up, shut-down or factory reset): a call made
    // now comes from a host callback of that work.
    bool calledBack() const;
    // Inside a start-up, shut-down or factory reset and outside its switch: the state is
    // being built or released (the style's lock may be held).
    bool stateInFlux() const;
    // Says that a call from a callback is refused; the caller returns its failure.
    static void refuseCalledBack(const char* p_szCall);
    // The mark of a thread that runs a start-up, shut-down or factory reset.
    const void* lifecycleMark() const { return &m_nFlags; }

    // The check of a batch: its try on the scheme in force, a verdict per pair (appended);
    // true when none is refused. A set made under the same holds does what it says.
    bool judgeBatch(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecOut)
        REQUIRES(m_objEngine.lock());
    // The verdict on a pair whose try gave p_stOutcome: the style's limits, the sensor's own
    // correction where it does not list the value, and what the route keeps or sends.
    PairVerdict verdictOf(const KeyVal& p_stKeyVal, const RecordOutcome& p_stOutcome);
    void checkStreams(const std::string& p_strHardwareModel);
    // One compare-and-set: no busy flag set, now p_nFlag is mine.
    void waitAndClaim(u32 p_nFlag);

    // The controller lock of the host operations.
    HostMutex m_mutex ACQUIRED_BEFORE(m_objEngine.lock());
    SensorStateFlags m_nFlags;
    EventChannel m_objEvents;
    SwitchHistory m_objHistory;
    Bridge m_objBridge;
    StyleConfig m_objStyle;
    SchemeStore m_objStore;
    Reporter m_objReporter;
    Handlers m_objHandlers;
    Engine m_objEngine;
    Selector m_objSelector;
    Lens m_objLens;
};

}  // namespace sensorctl

// The first statement of a host operation that a callback may call back into.
#define SNS_HOST_ENTRY() sensorctl::HostEntry objMutexGuard(m_mutex, m_objEngine.lock(), __FILE__, __LINE__)

#endif
