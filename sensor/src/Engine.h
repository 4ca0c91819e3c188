// The parameter engine: the key-command map, the application of records key by key
// (skipping values that did not change, storing what went through) and scheme switches.
// A try of a batch is the same run in the try mode of its routes (Route.h). Its lock
// serialises every application, try and switch. Not exported.
#ifndef SENSOR_ENGINE_H
#define SENSOR_ENGINE_H

#include <string>
#include <vector>

#include <sensordll/SensorEvents.h>
#include <sensordll/SensorTypes.h>

#include "Bridge.h"
#include "EventChannel.h"
#include "Handlers.h"
#include "Mutex.h"
#include "Reporter.h"
#include "Route.h"
#include "SchemeStore.h"
#include "StateFlags.h"

namespace sensorctl {

// What one record of a run did, or would do.
struct RecordOutcome {
    bool bReached = false;    // the run got to it (a failing handler ends a run)
    bool bKnown = false;      // the engine has a route for the key
    bool bHeld = false;       // the scheme in force held the key before the record
    s32 nStored = 0;          // its value there
    bool bUnchanged = false;  // equal to that value: skipped
    bool bCommand = false;    // its route leads to a command (not to the scheme alone)
    RecordTrace stTrace;      // what reached the image-algorithm library
    s32 nKept = 0;            // the value the store step writes (what the handler left)
    bool bStored = false;     // written into the current scheme
    int nResult = SNS_SUCCESS;
};

class Engine {
public:
    Engine(SchemeStore& p_objStore, Bridge& p_objBridge, Handlers& p_objHandlers, Reporter& p_objReporter,
           EventChannel& p_objEvents, SensorStateFlags& p_objFlags);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Mutex& lock() RETURN_CAPABILITY(m_objEngineLock) { return m_objEngineLock; }
    // Whether the calling thread is inside the engine (holds its lock).
    bool heldHere() const { return m_objEngineLock.heldHere(); }

    // Start-up: the room of the first map, which the factory buffer and the LPR scratch
    // array share; 150 at the first start, the map's row count after.
    u32 capacity() const EXCLUDES(m_objEngineLock);
    // Start-up: the LPR scratch array (p_nCapacity records), then the map and the text
    // scratch array (p_nKeyValSum records).
    void allocateLPRScratch(u32 p_nCapacity) EXCLUDES(m_objEngineLock);
    void buildKeyCmdMap(u32 p_nKeyValSum) EXCLUDES(m_objEngineLock);
    void release() EXCLUDES(m_objEngineLock);

    // The selection rule that scheme 0's scheme mode sets: 1 the time schedule, 2 the
    // day/night state, anything else none.
    void takeSchemeMode(u32 p_nMode) { m_objRule.take(p_nMode); }
    bool timeRule() const { return m_objRule.time(); }
    bool dayNightRule() const { return m_objRule.dayNight(); }

    int findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stKeyCmd)
        EXCLUDES(m_objEngineLock);
    // The host's record entry.
    int setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache) EXCLUDES(m_objEngineLock);
    // The host's text entry: the pair text in the scratch array, then applied.
    int setText(const std::string& p_strParameters, bool p_bUpdateCache) EXCLUDES(m_objEngineLock);
    // p_nWriteThrough: the scheme the records belong to (-1: none), which keeps what a
    // handler writes into a record, as a forced switch and a restore apply the scheme's
    // own records.
    int applyParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache, int p_nWriteThrough = -1)
        REQUIRES(m_objEngineLock);
    // The try of applyParameters with the cache update: the same run over a staged copy
    // of the schemes, so that each record sees the ones before it; nothing is sent or
    // stored. One outcome per record.
    void tryParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<RecordOutcome>& p_vecOut)
        REQUIRES(m_objEngineLock);
    // Where a record stands before any run: whether the engine knows its key, and the
    // key's value in scheme p_nScheme.
    RecordOutcome standing(const KeyVal& p_stKeyVal, int p_nScheme) REQUIRES(m_objEngineLock);
    // A handler called by the host: a set on the store in force, outside the engine.
    int runHandler(HandlerId p_eHandler, u32 p_nKey, u32 p_nDir, void* p_pVal);
    // The answer to a set nested deeper than a callback chain may go (EngineHold::tooDeep):
    // not applied.
    int refuseNestedSet(const KeyVal* p_pKeyval, u32 p_nKeyValNum);
    // The scratch array of scratchSize() records (null before start-up).
    KeyVal* scratch() REQUIRES(m_objEngineLock) { return m_pstKeyValTmp; }
    u32 scratchSize() REQUIRES(m_objEngineLock) { return m_nKeyValSum; }

    // A host's switch: waits for any switch or reset in progress.
    int switch_to(int p_nScheme, bool p_bForce = false) EXCLUDES(m_objEngineLock);
    int LPR_switch_to(int p_nScheme) EXCLUDES(m_objEngineLock);
    // A switch while start-up or a factory reset keeps every other switch out.
    int switchExclusive(int p_nScheme, bool p_bForce, SwitchReason p_eReason) EXCLUDES(m_objEngineLock);
    // The body of a switch; the caller holds its claim.
    void applySwitch(int p_nScheme, bool p_bForce, SwitchReason p_eReason) REQUIRES(m_objEngineLock);
    void applyLPRSwitch(int p_nScheme, SwitchReason p_eReason) REQUIRES(m_objEngineLock);

    // For tests: the map and its row count.
    const keycmd* keyCmdMap() EXCLUDES(m_objEngineLock);
    u32 keyCmdNum() EXCLUDES(m_objEngineLock);

private:
    friend class SwitchClaim;
    friend class EngineHold;

    bool trySwitch(int p_nScheme, bool p_bForce, bool p_bLPR) EXCLUDES(m_objEngineLock);
    // The one run of records, set or try by the context; p_pOut: an outcome per record, or null.
    int run(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache, int p_nWriteThrough,
            RouteContext& p_objContext, RecordOutcome* p_pOut) REQUIRES(m_objEngineLock);
    // The routes of a record, each given the record and the context.
    int routeRecord(u32 p_nIndex, KeyVal& p_stKeyVal, RouteContext& p_objContext, RecordOutcome& p_stOut)
        REQUIRES(m_objEngineLock);
    void routeSchemeMode(s32 p_nValue, RouteContext& p_objContext);
    int routeMap(u32 p_nIndex, KeyVal& p_stKeyVal, RouteContext& p_objContext, RecordOutcome& p_stOut)
        REQUIRES(m_objEngineLock);
    // The row index of a key, or -1 (before start-up there is no map); no line written.
    int rowIndex(u32 p_nKey) REQUIRES(m_objEngineLock);
    int findRow(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stKeyCmd) REQUIRES(m_objEngineLock);

    SchemeStore& m_objStore;
    Bridge& m_objBridge;
    Handlers& m_objHandlers;
    Reporter& m_objReporter;
    EventChannel& m_objEvents;
    SensorStateFlags& m_nFlags;
    SelectionRule m_objRule;
    // The store itself, as a set's routes see it.
    LiveSchemes m_objLive;

    mutable Mutex m_objEngineLock ACQUIRED_BEFORE(m_objStore.lock());
    keycmd* m_pKeyCmdMap GUARDED_BY(m_objEngineLock) = nullptr;
    u32 m_nKeyCmdNum GUARDED_BY(m_objEngineLock);
    // Scratch arrays: the host's pair text and a reloaded scheme (m_nKeyValSum records),
    // the copy an LPR switch applies (the map's capacity).
    KeyVal* m_pstKeyValTmp GUARDED_BY(m_objEngineLock) = nullptr;
    u32 m_nKeyValSum GUARDED_BY(m_objEngineLock) = 0;
    KeyVal* m_pstKeyValLPR GUARDED_BY(m_objEngineLock) = nullptr;
    // Holds taken by calls back into the engine on the thread that holds its lock.
    u32 m_nNesting GUARDED_BY(m_objEngineLock) = 0;
};

// The engine held for a scope: its lock, or, on a thread that is already inside the
// engine (a host callback made from a handler or a pipeline call calls the controller
// back), the hold that thread has, so that the call runs nested in the work it
// interrupted instead of waiting for itself. Every hold of the engine goes through this.
class SCOPED_CAPABILITY EngineHold {
public:
    explicit EngineHold(Engine& p_objEngine) ACQUIRE(p_objEngine.m_objEngineLock);
    ~EngineHold() RELEASE();
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;
    // This thread was inside the engine already.
    bool nested() const { return !m_bTaken; }
    // Nested deeper than a callback chain may go (a callback that sets the value it is
    // being told about would otherwise recurse for ever).
    bool tooDeep() const;

private:
    Engine& m_objEngine;
    const bool m_bTaken;
};

// The switching flag of one switch, for the claim's scope. It is claimed under the
// engine lock, so that a set in progress never sees the flag of a switch that has not
// begun (the engine compares with the scheme being left only while that switch's own
// records run), and cleared before the lock is released.
class SwitchClaim {
public:
    // IfFree: only when no switch, reload or reset runs. Exclusive: start-up and the
    // factory reset, which keep the others out already.
    enum Mode { IfFree, Exclusive };
    SwitchClaim(Engine& p_objEngine, Mode p_eMode) REQUIRES(p_objEngine.m_objEngineLock);
    ~SwitchClaim();
    SwitchClaim(const SwitchClaim&) = delete;
    SwitchClaim& operator=(const SwitchClaim&) = delete;
    explicit operator bool() const { return m_bHeld; }

private:
    SensorStateFlags& m_nFlags;
    bool m_bHeld;
};

}  // namespace sensorctl

#endif
