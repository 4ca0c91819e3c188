// Judging a host's values without applying them: what the engine would do with each
// pair, from what the controller already holds (schemes, key map, the style's limits and
// the sensor's value lists learnt at start-up). Nothing reaches the pipeline or a file.

#include <stdio.h>

#include <string>

#include "Controller.h"
#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "KvMutexManager.h"
#include "SensorKeyVal.h"

using sensorctl::Controller;

namespace {

bool contains(const std::vector<s32>& p_vecValues, s32 p_nValue) {
    for (s32 nValue : p_vecValues)
        if (nValue == p_nValue) return true;
    return false;
}

void appendValues(std::string& p_strOut, const std::vector<s32>& p_vecValues) {
    for (size_t i = 0; i < p_vecValues.size(); ++i) {
        if (i > 0) p_strOut += ' ';
        p_strOut += std::to_string(p_vecValues[i]);
    }
}

}  // namespace

bool Controller::mapHasKey(u32 p_nKey) const {
    // The lookup of the engine without its log line.
    for (u32 i = 0; nullptr != m_pKeyCmdMap && i < m_nKeyCmdNum; ++i)
        if (m_pKeyCmdMap[i].key == p_nKey) return true;
    return false;
}

bool Controller::validateParameters(const std::string& p_strParameters, std::string& p_strReport) {
    // The same grouping the text entry applies, without its scratch array.
    std::vector<KeyVal> vecRecords(p_strParameters.size() / 5 + 1);
    u32 nCount = 0;
    keyval_str2st(p_strParameters, vecRecords.data(), static_cast<u32>(vecRecords.size()), nCount);
    return validateParameters(vecRecords.data(), nCount, p_strReport);
}

bool Controller::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::string& p_strReport) {
    KV_LOCK_GUARD(m_mutex);
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    bool bAllTaken = true;
    for (u32 i = 0; p_pKeyval != nullptr && i < p_nKeyValNum; ++i)
        bAllTaken = judgeRecord(p_pKeyval[i], p_strReport) && bAllTaken;
    return bAllTaken;
}

bool Controller::judgeRecord(const KeyVal& p_stKeyVal, std::string& p_strReport) {
    char szPair[48];
    snprintf(szPair, sizeof(szPair), "(%d,%d) ", static_cast<int>(p_stKeyVal.key), p_stKeyVal.value);
    p_strReport += szPair;
    const u32 nKey = p_stKeyVal.key;
    const s32 nValue = p_stKeyVal.value;
    bool bTaken = true;
    const int nCurScheme = m_nCurScheme.load();
    u32 nStored = 0;
    const bool bInScheme =
        isSchemeIndex(nCurScheme) && getKeyValFromCache(static_cast<u32>(nCurScheme), nKey, nStored) >= 0;
    const sensorctl::SettingRule* pRule = m_pAddOns->rules.find(nKey);
    if (!sensorctl::isFixedRouteKey(nKey) && !mapHasKey(nKey)) {
        p_strReport += "unknown";
        bTaken = false;
    } else if (!bInScheme) {
        p_strReport += "not-in-style";
        bTaken = false;
    } else if (static_cast<s32>(nStored) == nValue) {
        p_strReport += "unchanged";
    } else if (nullptr != pRule && pRule->bSensorValues && !contains(pRule->vecSensorValues, nValue)) {
        p_strReport += "corrected ";
        p_strReport += std::to_string(sensorctl::SettingRules::nearest(pRule->vecSensorValues, nValue));
    } else if (nullptr != pRule &&
               ((pRule->bHasMin && nValue < pRule->nMin) || (pRule->bHasMax && nValue > pRule->nMax))) {
        p_strReport += "out-of-range ";
        p_strReport += pRule->bHasMin ? std::to_string(pRule->nMin) : std::string();
        p_strReport += "..";
        p_strReport += pRule->bHasMax ? std::to_string(pRule->nMax) : std::string();
        bTaken = false;
    } else if (nullptr != pRule && !pRule->bSensorValues && !pRule->vecOptions.empty() &&
               !contains(pRule->vecOptions, nValue)) {
        p_strReport += "out-of-range ";
        appendValues(p_strReport, pRule->vecOptions);
        bTaken = false;
    } else {
        p_strReport += "accepted";
    }
    p_strReport += '\n';
    return bTaken;
}
