// Judging a host's values without applying them: what the engine would do with each
// pair, from what the controller already holds (schemes, key map, the style's limits and
// the sensor's value lists learnt at start-up). Nothing reaches the pipeline or a file.

#include <stdio.h>

#include <string>

#include "Controller.h"
#include "ControllerPrivate.h"
#include "SensorKeyVal.h"

namespace sensorctl {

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

// What the engine does with a value the limits admit: the pipeline gets nothing and the
// scheme keeps X ("kept X"), the sensor takes its nearest supported value ("corrected X"),
// the pipeline gets another value than the scheme keeps ("sent X"), or as asked.
void appendEngineVerdict(const RecordOutcome& p_stTry, s32 p_nValue, bool p_bCorrected, s32 p_nCorrected,
                         std::string& p_strOut) {
    if (p_stTry.bCommand && !p_stTry.bSent)
        p_strOut += "kept " + std::to_string(p_stTry.nKept);
    else if (p_bCorrected)
        p_strOut += "corrected " + std::to_string(p_nCorrected);
    else if (p_stTry.bSent && p_stTry.nSent != p_nValue)
        p_strOut += "sent " + std::to_string(p_stTry.nSent);
    else
        p_strOut += "accepted";
}

}  // namespace

bool Controller::validateParameters(const std::string& p_strParameters, std::string& p_strReport) {
    // The same grouping the text entry applies, without its scratch array.
    std::vector<KeyVal> vecRecords(p_strParameters.size() / 5 + 1);
    u32 nCount = 0;
    keyval_str2st(p_strParameters, vecRecords.data(), static_cast<u32>(vecRecords.size()), nCount);
    return validateParameters(vecRecords.data(), nCount, p_strReport);
}

bool Controller::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::string& p_strReport) {
    SNS_HOST_LOCK(m_mutex);
    MutexLock objEngine(m_objEngine.lock());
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
    // Where the engine would take the value, then the style's limits on it.
    const RecordOutcome stTry = m_objEngine.tryRecord(p_stKeyVal);
    bool bTaken = true;
    bool bAdmitted = false;
    bool bCorrected = false;
    s32 nCorrected = 0;
    {
        MutexLock objStyle(m_objStyle.lock());
        const SettingRule* pRule = m_objStyle.rules().find(nKey);
        if (!stTry.bKnown) {
            p_strReport += "unknown";
            bTaken = false;
        } else if (!stTry.bHeld) {
            p_strReport += "not-in-style";
            bTaken = false;
        } else if (stTry.bUnchanged) {
            p_strReport += "unchanged";
        } else if (nullptr != pRule && pRule->bSensorValues && !contains(pRule->vecSensorValues, nValue)) {
            bAdmitted = true;
            bCorrected = true;
            nCorrected = SettingRules::nearest(pRule->vecSensorValues, nValue);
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
            bAdmitted = true;
        }
    }
    if (bAdmitted) appendEngineVerdict(stTry, nValue, bCorrected, nCorrected, p_strReport);
    p_strReport += '\n';
    return bTaken;
}

}  // namespace sensorctl
