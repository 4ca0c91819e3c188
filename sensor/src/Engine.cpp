// The parameter engine: applies a list of settings key by key and stores what went
// through; switches schemes; says what it would do with a record without doing it.

#include "Engine.h"

#include <stdio.h>
#include <string.h>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/KvTime.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "ControllerPrivate.h"
#include "ReportSites.h"

namespace sensorctl {

using Flags = SensorStateFlags;

namespace {

// Keys whose values scheme 0 hands on to scheme 1 under day/night selection.
bool isDayNightKey(u32 p_nKey) {
    switch (p_nKey) {
        case KEY_DN_MODE:
        case KEY_DTN_THR:
        case KEY_NTD_THR:
        case KEY_DTN_H:
        case KEY_DTN_M:
        case KEY_NTD_H:
        case KEY_NTD_M:
            return true;
        default:
            return false;
    }
}

// A handler failure that gets its own error line.
bool isReportedFailure(int p_nResult) { return -1 == p_nResult || -4 == p_nResult || -5 == p_nResult; }

// The host's poll interval while a switch or reset is in progress.
void waitHalfSecond() { KorvadTime(0, 500000).wait(); }

// Calls back into the engine that one thread may stack (a callback's set whose handler
// calls the callback again, and so on).
constexpr u32 kMaxNesting = 4;

// Where a record goes, by its key: the one routing decision of applying and trying.
enum class Route {
    SchemeMode,     // stored; on scheme 0 it sets the selection rule
    SchemeOnly,     // placeholders and the time window: stored, read by the scheme only
    ThermalMirror,  // the thermal channel's fixed routes, results not looked at
    ThermalVideo,
    ThermalDIS,
    NightFollows,  // a day/night setting on the night scheme under day/night selection
    Map,           // through the key-command map
};

Route routeOf(u32 p_nKey, int p_nChannel, bool p_bDayNightRule, int p_nCurScheme) {
    if (isFixedRouteKey(p_nKey)) return KEY_SCHEME_MODE == p_nKey ? Route::SchemeMode : Route::SchemeOnly;
    if (2 == p_nChannel) {
        switch (p_nKey) {
            case KEY_MIRROR:
                return Route::ThermalMirror;
            case KEY_NONE_COLOR_MODE:
            case KEY_TEMPERATURE_STRIP_SWITCH:
                return Route::ThermalVideo;
            case KEY_ANTI_SHAKE_SWITCH:
                return Route::ThermalDIS;
            default:
                break;
        }
    }
    // Night follows what day sets; on the night scheme itself nothing is sent.
    if (p_bDayNightRule && isDayNightKey(p_nKey) && 0 != p_nCurScheme) return Route::NightFollows;
    return Route::Map;
}

}  // namespace

Engine::Engine(SchemeStore& p_objStore, Bridge& p_objBridge, Handlers& p_objHandlers, Reporter& p_objReporter,
               EventChannel& p_objEvents, SensorStateFlags& p_objFlags)
    : m_objStore(p_objStore),
      m_objBridge(p_objBridge),
      m_objHandlers(p_objHandlers),
      m_objReporter(p_objReporter),
      m_objEvents(p_objEvents),
      m_nFlags(p_objFlags),
      m_objLive(p_objStore, m_objRule) {
    MutexLock objLock(m_objEngineLock);
    m_nKeyCmdNum = kKeyCmdCapacity;
}

Engine::~Engine() { release(); }

EngineHold::EngineHold(Engine& p_objEngine) NO_THREAD_SAFETY_ANALYSIS
    : m_objEngine(p_objEngine),
      m_bTaken(!p_objEngine.m_objEngineLock.heldHere()) {
    if (m_bTaken)
        m_objEngine.m_objEngineLock.lock();
    else
        ++m_objEngine.m_nNesting;
}

EngineHold::~EngineHold() NO_THREAD_SAFETY_ANALYSIS {
    if (m_bTaken)
        m_objEngine.m_objEngineLock.unlock();
    else
        --m_objEngine.m_nNesting;
}

bool EngineHold::tooDeep() const NO_THREAD_SAFETY_ANALYSIS { return m_objEngine.m_nNesting > kMaxNesting; }

int Engine::refuseNestedSet(const KeyVal* p_pKeyval, u32 p_nKeyValNum) {
    if (0 == p_nKeyValNum) return 0;
    SNS_WARN("a callback's set nested %u deep is not applied: (%u,%d)\n", kMaxNesting + 1, p_pKeyval[0].key,
             p_pKeyval[0].value);
    return -static_cast<int>(p_pKeyval[0].key);
}

int Engine::setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache) {
    AssertScope objAsserts(m_objEvents);
    EngineHold objEngine(*this);
    if (objEngine.tooDeep()) return refuseNestedSet(p_pKeyval, p_nKeyValNum);
    return applyParameters(p_pKeyval, p_nKeyValNum, p_bUpdateCache);
}

int Engine::setText(const std::string& p_strParameters, bool p_bUpdateCache) {
    EngineHold objEngine(*this);
    AssertScope objAsserts(m_objEvents);
    u32 nCount = 0;
    if (objEngine.nested()) {
        // The scratch array may be what the interrupted work walks.
        std::vector<KeyVal> vecRecords(m_nKeyValSum);
        if (!vecRecords.empty())
            keyval_str2st(p_strParameters, vecRecords.data(), static_cast<u32>(vecRecords.size()), nCount);
        if (objEngine.tooDeep()) return refuseNestedSet(vecRecords.data(), nCount);
        return applyParameters(vecRecords.data(), nCount, p_bUpdateCache);
    }
    // Before init there is no scratch array, hence nothing to apply.
    if (m_pstKeyValTmp != nullptr) keyval_str2st(p_strParameters, m_pstKeyValTmp, m_nKeyValSum, nCount);
    return applyParameters(m_pstKeyValTmp, nCount, p_bUpdateCache);
}

int Engine::applyParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache, int p_nWriteThrough) {
    RouteContext objContext(RouteMode::Set, m_objBridge, m_objLive);
    return run(p_pKeyval, p_nKeyValNum, p_bUpdateCache, p_nWriteThrough, objContext, nullptr);
}

void Engine::tryParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<RecordOutcome>& p_vecOut) {
    p_vecOut.assign(p_nKeyValNum, RecordOutcome());
    if (0 == p_nKeyValNum) return;
    std::vector<KeyVal> vecRecords(p_pKeyval, p_pKeyval + p_nKeyValNum);
    StagedSchemes objStaged(m_objStore, m_objRule);
    RouteContext objContext(RouteMode::Try, m_objBridge, objStaged);
    run(vecRecords.data(), p_nKeyValNum, true, -1, objContext, p_vecOut.data());
}

RecordOutcome Engine::standing(const KeyVal& p_stKeyVal, int p_nScheme) {
    RecordOutcome stOut;
    stOut.bReached = true;
    stOut.bKnown = Route::Map != routeOf(p_stKeyVal.key, m_objBridge.channel(), m_objRule.dayNight(),
                                         m_objStore.current()) ||
                   rowIndex(p_stKeyVal.key) >= 0;
    u32 nStored = 0;
    stOut.bHeld = m_objStore.isSchemeIndex(p_nScheme) &&
                  m_objStore.getKeyValFromCache(static_cast<u32>(p_nScheme), p_stKeyVal.key, nStored) >= 0;
    stOut.nStored = static_cast<s32>(nStored);
    stOut.nKept = p_stKeyVal.value;
    return stOut;
}

int Engine::runHandler(HandlerId p_eHandler, u32 p_nKey, u32 p_nDir, void* p_pVal) {
    RouteContext objContext(RouteMode::Set, m_objBridge, m_objLive);
    return m_objHandlers.run(p_eHandler, p_nKey, p_nDir, p_pVal, objContext);
}

int Engine::run(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache, int p_nWriteThrough,
                RouteContext& p_objContext, RecordOutcome* p_pOut) {
    SchemeView& objSchemes = p_objContext.schemes();
    const bool bSetting = p_objContext.setting();
    for (u32 i = 0; i < p_nKeyValNum; ++i) {
        KeyVal& stKeyVal = p_pKeyval[i];
        RecordOutcome stNone;
        RecordOutcome& stOut = nullptr != p_pOut ? p_pOut[i] : stNone;
        stOut.bReached = true;
        // What the pipeline had before, for a try's verdict and for the event: the scheme
        // being left during a switch, the current one otherwise (the same pick as the
        // same-value check). A set without events looks nothing up for it.
        const bool bEvents = bSetting && m_objReporter.eventsWanted();
        if (nullptr != p_pOut || bEvents) {
            u32 nStored = 0;
            stOut.bHeld = objSchemes.get(static_cast<u32>(objSchemes.inForce()), stKeyVal.key, nStored) >= 0;
            stOut.nStored = static_cast<s32>(nStored);
        }
        stOut.nKept = stKeyVal.value;
        if (p_bUpdateCache && objSchemes.same(stKeyVal)) {
            stOut.bUnchanged = true;
            // The route it would take still tells whether the engine knows the key.
            stOut.bKnown = Route::Map != routeOf(stKeyVal.key, p_objContext.channel(),
                                                 objSchemes.rule().dayNight(), objSchemes.current()) ||
                           rowIndex(stKeyVal.key) >= 0;
            if (bSetting)
                SNS_PDBG(0,
                         "ignore, (%u,%u) is newest, m_nFlags.switching_flag(%d), m_nLastScheme(%d), "
                         "m_nCurScheme(%d)!!!\n",
                         stKeyVal.key, static_cast<u32>(stKeyVal.value),
                         m_nFlags.test(Flags::switching_flag) ? 1 : 0, objSchemes.last(), objSchemes.current());
            continue;
        }
        const s32 nAsked = stKeyVal.value;
        p_objContext.beginRecord(nAsked);
        const int nRouted = routeRecord(i, stKeyVal, p_objContext, stOut);
        stOut.stTrace = p_objContext.trace();
        stOut.nKept = stKeyVal.value;
        stOut.nResult = nRouted;
        // A record of the scheme itself keeps what its handler wrote into it (an option the
        // unit does not offer is kept off), whether the handler then succeeded or not.
        if (p_nWriteThrough >= 0 && nAsked != stKeyVal.value)
            objSchemes.put(static_cast<u32>(p_nWriteThrough), stKeyVal.key, static_cast<u32>(stKeyVal.value),
                           true);
        if (SNS_SUCCESS != nRouted) return -static_cast<int>(stKeyVal.key);
        if (bEvents) {
            if (nAsked != stKeyVal.value) m_objReporter.noteCorrected(stKeyVal.key, nAsked, stKeyVal.value);
            m_objReporter.noteApplied(stKeyVal.key, stOut.bHeld, stOut.nStored, stKeyVal.value);
        }
        if (!p_bUpdateCache) continue;
        const int nCurScheme = objSchemes.current();
        const int nPut =
            objSchemes.put(static_cast<u32>(nCurScheme), stKeyVal.key, static_cast<u32>(stKeyVal.value), false);
        stOut.bStored = nPut >= 0;
        if (-1 == nPut && bSetting) {
            SNS_DBG(0,
                    "SET_KEY_VAL FAILED, m_nCurScheme(%d), p_pKeyval[%d].key(%d), p_pKeyval[%d].value(%d),  "
                    "maybe "
                    "jixin\n",
                    nCurScheme, static_cast<int>(i), static_cast<int>(stKeyVal.key), static_cast<int>(i),
                    stKeyVal.value);
        }
    }
    // Buffered like the rest of standard output: a terminal still gets it at once (line
    // buffering), a file or pipe with the next statement that prints.
    if (bSetting) fputs("\n", stdout);
    return 0;
}

int Engine::routeRecord(u32 p_nIndex, KeyVal& p_stKeyVal, RouteContext& p_objContext, RecordOutcome& p_stOut) {
    SchemeView& objSchemes = p_objContext.schemes();
    const u32 nKey = p_stKeyVal.key;
    const Route eRoute = routeOf(nKey, p_objContext.channel(), objSchemes.rule().dayNight(), objSchemes.current());
    p_stOut.bKnown = true;
    p_stOut.bCommand = Route::SchemeMode != eRoute && Route::SchemeOnly != eRoute;
    switch (eRoute) {
        case Route::SchemeMode:
            if (0 == objSchemes.current()) routeSchemeMode(p_stKeyVal.value, p_objContext);
            return SNS_SUCCESS;
        case Route::SchemeOnly:
        case Route::NightFollows:
            return SNS_SUCCESS;
        case Route::ThermalMirror:
            m_objHandlers.doMirror(KEY_MIRROR, IA_CMD_OPT_SET, &p_stKeyVal.value, p_objContext);
            return SNS_SUCCESS;
        case Route::ThermalVideo:
            p_objContext.notifyToVideo(static_cast<int>(nKey), p_stKeyVal.value);
            return SNS_SUCCESS;
        case Route::ThermalDIS:
            m_objHandlers.doDIS(KEY_ANTI_SHAKE_SWITCH, IA_CMD_OPT_SET, &p_stKeyVal.value, p_objContext);
            return SNS_SUCCESS;
        case Route::Map:
            break;
    }
    // Day on scheme 0 sets night too. Without a second user scheme index 1 is the factory
    // set, which must stay factory.
    if (objSchemes.rule().dayNight() && isDayNightKey(nKey) && objSchemes.isUserScheme(1))
        objSchemes.put(1, nKey, static_cast<u32>(p_stKeyVal.value), true);
    return routeMap(p_nIndex, p_stKeyVal, p_objContext, p_stOut);
}

void Engine::routeSchemeMode(s32 p_nValue, RouteContext& p_objContext) {
    SchemeView& objSchemes = p_objContext.schemes();
    u32 nMode = 0;
    if (1 == p_nValue) nMode = 1;
    if (2 == p_nValue) nMode = 2;
    objSchemes.rule().take(nMode);
    // Scheme 0 gets the value itself through the store step.
    for (u32 j = 1; j < objSchemes.schemeSum(); ++j) objSchemes.put(j, KEY_SCHEME_MODE, nMode, true);
}

int Engine::rowIndex(u32 p_nKey) {
    for (u32 i = 0; nullptr != m_pKeyCmdMap && i < m_nKeyCmdNum; ++i)
        if (m_pKeyCmdMap[i].key == p_nKey) return static_cast<int>(i);
    return -1;
}

int Engine::routeMap(u32 p_nIndex, KeyVal& p_stKeyVal, RouteContext& p_objContext, RecordOutcome& p_stOut) {
    const bool bSetting = p_objContext.setting();
    keycmd stKeyCmdTmp;
    const int nRow = bSetting ? findRow(m_pKeyCmdMap, p_stKeyVal.key, stKeyCmdTmp) : rowIndex(p_stKeyVal.key);
    const bool bMapped = nRow >= 0;
    if (bSetting &&
        !SNS_ASSERT_AT(site::kSetParameters, bMapped,
                       "-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_pKeyval[i].key, stKeyCmdTmp)",
                       "p_pKeyval[%u].key(%u)", p_nIndex, p_stKeyVal.key))
        SNS_PDBG(32, "not find (%d) \n", static_cast<int>(p_stKeyVal.key));
    // A command without a row is still reached by its number, as a plain command.
    const HandlerId eHandler = bMapped ? kKeyCmdRows[nRow].handler : HandlerId::doIaCmd;
    const u32 nCmd = bMapped ? kKeyCmdRows[nRow].ia_cmd : p_stKeyVal.key;
    p_stOut.bKnown = bMapped;
    p_stOut.bCommand = HandlerId::NONE != eHandler;
    if (bSetting) {
        const char* szKeyName = bMapped ? stKeyCmdTmp.key_name : "unknow key";
        const char* szFuncName = bMapped ? stKeyCmdTmp.func_name : "ISensorController::doIaCmd";
        SNS_PDBG(31, "====================== set %s (%d,%d) func:%s ia_cmd:%d =====================\n",
                 szKeyName, static_cast<int>(p_stKeyVal.key), p_stKeyVal.value, szFuncName,
                 static_cast<int>(nCmd));
    }
    // Rows without a handler are routed before the lookup; never call a missing one.
    if (HandlerId::NONE == eHandler) return SNS_SUCCESS;
    int nRet = kRefusedCmd;
    // Only the map's own rows may build records; a key reached by its number alone is
    // sent only when its command takes the one word the record holds.
    if (bMapped || takesOneWord(nCmd, IA_CMD_OPT_SET)) {
        // The handler works on a word of its own, so a command that took more would show
        // in a sanitizer build instead of reaching into the neighbouring record.
        s32 nValue = p_stKeyVal.value;
        nRet = m_objHandlers.run(eHandler, nCmd, IA_CMD_OPT_SET, &nValue, p_objContext);
        p_stKeyVal.value = nValue;
    }
    if (bSetting && SNS_SUCCESS != nRet && isReportedFailure(nRet)) {
        SNS_ERR("set %s (%d,%d) func:%s ia_cmd:%d ~~~failed ia_ret=%d\n",
                bMapped ? stKeyCmdTmp.key_name : "unknow key", static_cast<int>(p_stKeyVal.key),
                p_stKeyVal.value, bMapped ? stKeyCmdTmp.func_name : "ISensorController::doIaCmd",
                static_cast<int>(nCmd), nRet);
    }
    return nRet;
}

SwitchClaim::SwitchClaim(Engine& p_objEngine, Mode p_eMode) : m_nFlags(p_objEngine.m_nFlags), m_bHeld(true) {
    if (Exclusive == p_eMode)
        m_nFlags.set(Flags::switching_flag);
    else
        m_bHeld = m_nFlags.trySetIfNone(Flags::switching_flag, Flags::kBusyMask);
}

SwitchClaim::~SwitchClaim() {
    if (m_bHeld) m_nFlags.clear(Flags::switching_flag);
}

bool Engine::trySwitch(int p_nScheme, bool p_bForce, bool p_bLPR) {
    MutexLock objEngine(m_objEngineLock);
    SwitchClaim objClaim(*this, SwitchClaim::IfFree);
    if (!objClaim) return false;
    if (p_bLPR)
        applyLPRSwitch(p_nScheme, SwitchReason::Host);
    else
        applySwitch(p_nScheme, p_bForce, SwitchReason::Host);
    return true;
}

int Engine::switch_to(int p_nScheme, bool p_bForce) {
    // Inside the engine already, the switch or reset waited for would be this thread's.
    if (heldHere()) return SNS_ERR_REENTERED;
    // A caller outside the controller waits for any switch or reset in progress.
    while (!trySwitch(p_nScheme, p_bForce, false)) waitHalfSecond();
    return SNS_SUCCESS;
}

int Engine::LPR_switch_to(int p_nScheme) {
    if (heldHere()) return SNS_ERR_REENTERED;
    while (!trySwitch(p_nScheme, false, true)) waitHalfSecond();
    return 0;
}

int Engine::switchExclusive(int p_nScheme, bool p_bForce, SwitchReason p_eReason) {
    // Start-up (before the worker runs) and the factory reset (holding resetting_flag)
    // already keep every other switch out; a host's set still finishes first.
    MutexLock objEngine(m_objEngineLock);
    SwitchClaim objClaim(*this, SwitchClaim::Exclusive);
    applySwitch(p_nScheme, p_bForce, p_eReason);
    return SNS_SUCCESS;
}

void Engine::applySwitch(int p_nScheme, bool p_bForce, SwitchReason p_eReason) {
    SNS_DBG(0, "switch_to(): %d -> %d\n", m_objStore.current(), p_nScheme);
    if (!SNS_ASSERT_AT(site::kSwitchTo, m_objStore.isSchemeIndex(p_nScheme),
                       "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n",
                       p_nScheme))
        return;
    const int nFrom = m_objStore.makeCurrent(p_nScheme);
    m_objReporter.noteSwitch(nFrom, p_nScheme, m_objReporter.switchReason(p_eReason));
    // The records go through a copy: the store step writes the scheme they came from.
    const u32 nCount = m_objStore.copyScheme(p_nScheme, m_pstKeyValTmp, m_nKeyValSum);
    if (p_bForce) {
        applyParameters(m_pstKeyValTmp, nCount, false, p_nScheme);
        return;
    }
    // Equal values are skipped against the scheme being left; the rest is stored back
    // into the array it came from.
    SNS_ASSERT_AT(site::kSwitchTo, SNS_SUCCESS == applyParameters(m_pstKeyValTmp, nCount, true),
                  "SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)",
                  "m_nCurScheme(%d) m_nKeyValSum(%d)\n", m_objStore.current(), static_cast<int>(nCount));
}

void Engine::applyLPRSwitch(int p_nScheme, SwitchReason p_eReason) {
    // The callers checked p_nScheme; the copy exists while the controller runs.
    if (!m_objStore.isSchemeIndex(p_nScheme) || nullptr == m_pstKeyValLPR) return;
    const int nFrom = m_objStore.makeCurrent(p_nScheme);
    m_objReporter.noteSwitch(nFrom, p_nScheme, m_objReporter.switchReason(p_eReason));
    // The applied copy runs with day/night mode 0; the stored scheme keeps its own.
    const u32 nCount = m_objStore.copyScheme(p_nScheme, m_pstKeyValLPR, m_nKeyCmdNum);
    const int nPos = findKeyPos(m_pstKeyValLPR, nCount, KEY_DN_MODE);
    if (nPos >= 0) m_pstKeyValLPR[nPos].value = 0;
    applyParameters(m_pstKeyValLPR, nCount, false);
}

}  // namespace sensorctl
