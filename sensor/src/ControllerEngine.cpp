// The parameter engine: applies a list of settings key by key, stores what went
// through, and writes the current scheme to its file.

#include <stdio.h>

#include "Controller.h"
#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "KvMutexManager.h"
#include "SensorFile.h"
#include "SensorLog.h"
#include "ia_ioctrl.h"

using sensorctl::Controller;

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

}  // namespace

int Controller::setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache) {
    sensorctl::AssertScope objAsserts(m_pAddOns->events);
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    return applyParameters(p_pKeyval, p_nKeyValNum, p_bUpdateCache);
}

int Controller::applyParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache) {
    for (u32 i = 0; i < p_nKeyValNum; ++i) {
        KeyVal& stKeyVal = p_pKeyval[i];
        if (p_bUpdateCache && isKeyValSame(stKeyVal)) {
            SNS_PDBG(0,
                     "ignore, (%u,%u) is newest, m_nFlags.switching_flag(%d), m_nLastScheme(%d), "
                     "m_nCurScheme(%d)!!!\n",
                     stKeyVal.key, static_cast<u32>(stKeyVal.value),
                     m_nFlags.test(Flags::switching_flag) ? 1 : 0, m_nLastScheme.load(), m_nCurScheme.load());
            continue;
        }
        // What the pipeline had before, for the event: the scheme being left during a
        // switch, the current one otherwise (the same pick as the same-value check).
        const bool bEvents = eventsWanted();
        const s32 nAsked = stKeyVal.value;
        u32 nOld = 0;
        bool bHasOld = false;
        if (bEvents) {
            const int nFrom =
                m_nFlags.test(Flags::switching_flag) ? m_nLastScheme.load() : m_nCurScheme.load();
            bHasOld = nFrom >= 0 && getKeyValFromCache(static_cast<u32>(nFrom), stKeyVal.key, nOld) >= 0;
        }
        if (SNS_SUCCESS != routeRecord(i, stKeyVal)) return -static_cast<int>(stKeyVal.key);
        if (bEvents) {
            if (nAsked != stKeyVal.value) noteCorrected(stKeyVal.key, nAsked, stKeyVal.value);
            noteApplied(stKeyVal.key, bHasOld, static_cast<s32>(nOld), stKeyVal.value);
        }
        if (!p_bUpdateCache) continue;
        const int nCurScheme = m_nCurScheme.load();
        if (-1 == setKeyValToCache(static_cast<u32>(nCurScheme), stKeyVal.key,
                                   static_cast<u32>(stKeyVal.value), false)) {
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
    fputs("\n", stdout);
    return 0;
}

int Controller::routeRecord(u32 p_nIndex, KeyVal& p_stKeyVal) {
    const u32 nKey = p_stKeyVal.key;
    if (sensorctl::isFixedRouteKey(nKey)) {
        if (KEY_SCHEME_MODE == nKey && 0 == m_nCurScheme.load()) applySchemeMode(p_stKeyVal.value);
        return SNS_SUCCESS;
    }
    if (2 == m_nCameraID) {
        // The thermal channel's fixed routes; their results are not looked at.
        switch (nKey) {
            case KEY_MIRROR:
                doMirror(KEY_MIRROR, IA_CMD_OPT_SET, &p_stKeyVal.value);
                return SNS_SUCCESS;
            case KEY_NONE_COLOR_MODE:
            case KEY_TEMPERATURE_STRIP_SWITCH:
                notifyToVideo(static_cast<int>(nKey), p_stKeyVal.value);
                return SNS_SUCCESS;
            case KEY_ANTI_SHAKE_SWITCH:
                doDIS(KEY_ANTI_SHAKE_SWITCH, IA_CMD_OPT_SET, &p_stKeyVal.value);
                return SNS_SUCCESS;
            default:
                break;
        }
    }
    if (m_bDNScheme.load() && isDayNightKey(nKey)) {
        // Night follows what day sets; on the night scheme itself nothing is sent.
        if (0 != m_nCurScheme.load()) return SNS_SUCCESS;
        // Without a second user scheme index 1 is the factory set, which must stay factory.
        if (isUserScheme(1)) setKeyValToCache(1, nKey, static_cast<u32>(p_stKeyVal.value), true);
    }
    return applyThroughMap(p_nIndex, p_stKeyVal);
}

void Controller::applySchemeMode(s32 p_nValue) {
    u32 nMode = 0;
    if (1 == p_nValue) nMode = 1;
    if (2 == p_nValue) nMode = 2;
    m_bTimeScheme = (1 == nMode);
    m_bDNScheme = (2 == nMode);
    // Scheme 0 gets the value itself through the store step.
    for (u32 j = 1; j < m_stSysConf.nSchemeSum; ++j) setKeyValToCache(j, KEY_SCHEME_MODE, nMode, true);
}

int Controller::applyThroughMap(u32 p_nIndex, KeyVal& p_stKeyVal) {
    keycmd stKeyCmdTmp;
    const bool bMapped = SNS_ASSERT(-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_stKeyVal.key, stKeyCmdTmp),
                                    "-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_pKeyval[i].key, stKeyCmdTmp)",
                                    "p_pKeyval[%u].key(%u)", p_nIndex, p_stKeyVal.key);
    if (!bMapped) {
        SNS_PDBG(32, "not find (%d) \n", static_cast<int>(p_stKeyVal.key));
        // A command without a row is still reached by its number.
        stKeyCmdTmp.key = p_stKeyVal.key;
        stKeyCmdTmp.ia_cmd = p_stKeyVal.key;
        stKeyCmdTmp.func = &ISensorController::doIaCmd;
        snprintf(stKeyCmdTmp.key_name, sizeof(stKeyCmdTmp.key_name), "%s", "unknow key");
        snprintf(stKeyCmdTmp.func_name, sizeof(stKeyCmdTmp.func_name), "%s", "ISensorController::doIaCmd");
    }
    SNS_PDBG(31, "====================== set %s (%d,%d) func:%s ia_cmd:%d =====================\n",
             stKeyCmdTmp.key_name, static_cast<int>(p_stKeyVal.key), p_stKeyVal.value, stKeyCmdTmp.func_name,
             static_cast<int>(stKeyCmdTmp.ia_cmd));
    // Rows without a handler are routed before the lookup; never call through a null one.
    if (nullptr == stKeyCmdTmp.func) return SNS_SUCCESS;
    int nRet = sensorctl::kRefusedCmd;
    // Only the map's own rows may build records; a key reached by its number alone is
    // sent only when its command takes the one word the record holds.
    if (bMapped || sensorctl::takesOneWord(stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET)) {
        // The handler works on a word of its own, so a command that took more would show
        // in a sanitizer build instead of reaching into the neighbouring record.
        s32 nValue = p_stKeyVal.value;
        nRet = (m_objFace.*stKeyCmdTmp.func)(stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET, &nValue);
        p_stKeyVal.value = nValue;
    }
    if (SNS_SUCCESS != nRet && isReportedFailure(nRet)) {
        SNS_ERR("set %s (%d,%d) func:%s ia_cmd:%d ~~~failed ia_ret=%d\n", stKeyCmdTmp.key_name,
                static_cast<int>(p_stKeyVal.key), p_stKeyVal.value, stKeyCmdTmp.func_name,
                static_cast<int>(stKeyCmdTmp.ia_cmd), nRet);
    }
    return nRet;
}

int Controller::flush() {
    KV_LOCK_GUARD(m_mutex);
    sensorctl::AssertScope objAsserts(m_pAddOns->events);
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    const int nCurScheme = m_nCurScheme.load();
    if (static_cast<u32>(nCurScheme) >= m_stSysConf.nSchemeSum || nullptr == m_ppUserKeyVal) return 0;
    int nRet = paramCheck();
    if (0 == nRet) {
        char szName[256];
        paramFileName(nCurScheme, szName, sizeof(szName));
        const bool bUnread =
            static_cast<size_t>(nCurScheme) < m_vecSchemeUnread.size() && m_vecSchemeUnread[nCurScheme];
        if (!SNS_ASSERT(!bUnread, "!m_vecSchemeUnread[m_nCurScheme]",
                        "file_name(%s) was not read; not overwritten\n", szName))
            nRet = SNS_ERR_NOT_STORED;
        else
            nRet = keyValToFile(szName, m_ppUserKeyVal[nCurScheme], m_nKeyValSum);
    }
    noteStored(nCurScheme, nRet);
    return nRet;
}
