// Judging a host's values without applying them: what the engine would do with each
// pair and whether the style's limits let a host write it, from what the controller
// already holds (schemes, key map, the limits and the sensor's value lists learnt at
// start-up). Nothing reaches the pipeline or a file. Imports judge their pairs here too.

#include <stdio.h>

#include <string>

#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "KvMutexManager.h"
#include "SensorKeyVal.h"

bool ISensorController::mapHasKey(u32 p_nKey) const {
    // The lookup of the engine without its log line.
    for (u32 i = 0; nullptr != m_pKeyCmdMap && i < m_nKeyCmdNum; ++i)
        if (m_pKeyCmdMap[i].key == p_nKey) return true;
    return false;
}

bool ISensorController::validateParameters(const std::string& p_strParameters, std::string& p_strReport) {
    // The same grouping the text entry applies, without its scratch array.
    std::vector<KeyVal> vecRecords(p_strParameters.size() / 5 + 1);
    u32 nCount = 0;
    keyval_str2st(p_strParameters, vecRecords.data(), static_cast<u32>(vecRecords.size()), nCount);
    return validateParameters(vecRecords.data(), nCount, p_strReport);
}

bool ISensorController::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum,
                                           std::string& p_strReport) {
    KV_LOCK_GUARD(m_mutex);
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    const int nCurScheme = m_nCurScheme.load();
    bool bAllTaken = true;
    for (u32 i = 0; p_pKeyval != nullptr && i < p_nKeyValNum; ++i) {
        bAllTaken = judgeRecord(nCurScheme, p_pKeyval[i], p_strReport) && bAllTaken;
        p_strReport += '\n';
    }
    return bAllTaken;
}

bool ISensorController::judgeRecord(int p_nScheme, const KeyVal& p_stKeyVal, std::string& p_strLine) {
    char szPair[48];
    snprintf(szPair, sizeof(szPair), "(%d,%d) ", static_cast<int>(p_stKeyVal.key), p_stKeyVal.value);
    p_strLine += szPair;
    sensorctl::KeyStanding stStanding;
    stStanding.bKnown = sensorctl::isFixedRouteKey(p_stKeyVal.key) || mapHasKey(p_stKeyVal.key);
    u32 nStored = 0;
    stStanding.bHeld = isSchemeIndex(p_nScheme) &&
                       getKeyValFromCache(static_cast<u32>(p_nScheme), p_stKeyVal.key, nStored) >= 0;
    stStanding.nStored = static_cast<s32>(nStored);
    const sensorctl::SettingVerdict stVerdict = m_pAddOns->rules.judge(p_stKeyVal, stStanding);
    stVerdict.appendText(p_strLine);
    return !stVerdict.refused();
}
