// Judging a host's values without applying them: what the engine would do with each
// pair and whether the style's limits let a host write it, from what the controller
// already holds (schemes, key map, the limits and the sensor's value lists learnt at
// start-up). Nothing reaches the pipeline or a file. Imports judge their pairs here too.

#include <stdio.h>

#include <string>

#include <sensordll/SensorKeyVal.h>

#include "Controller.h"
#include "ControllerPrivate.h"

namespace sensorctl {

bool Controller::validateParameters(const std::string& p_strParameters, std::string& p_strReport) {
    // The same grouping the text entry applies, without its scratch array.
    std::vector<KeyVal> vecRecords(p_strParameters.size() / 5 + 1);
    u32 nCount = 0;
    keyval_str2st(p_strParameters, vecRecords.data(), static_cast<u32>(vecRecords.size()), nCount);
    return validateParameters(vecRecords.data(), nCount, p_strReport);
}

bool Controller::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::string& p_strReport) {
    if (stateInFlux()) {
        refuseCalledBack("validateParameters");
        return false;
    }
    SNS_HOST_ENTRY();
    EngineHold objEngine(m_objEngine);
    const int nCurScheme = m_objStore.current();
    bool bAllTaken = true;
    for (u32 i = 0; p_pKeyval != nullptr && i < p_nKeyValNum; ++i) {
        bAllTaken = judgeRecord(nCurScheme, p_pKeyval[i], p_strReport) && bAllTaken;
        p_strReport += '\n';
    }
    return bAllTaken;
}

bool Controller::judgeRecord(int p_nScheme, const KeyVal& p_stKeyVal, std::string& p_strLine) {
    char szPair[48];
    snprintf(szPair, sizeof(szPair), "(%d,%d) ", static_cast<int>(p_stKeyVal.key), p_stKeyVal.value);
    p_strLine += szPair;
    // Where the engine would take the value, then the style's limits on it.
    const RecordOutcome stTry = m_objEngine.tryRecord(p_stKeyVal, p_nScheme);
    KeyStanding stStanding;
    stStanding.bKnown = stTry.bKnown;
    stStanding.bHeld = stTry.bHeld;
    stStanding.nStored = stTry.nStored;
    std::string strLimits;
    const SettingVerdict stVerdict = m_objStyle.judge(p_stKeyVal, stStanding, strLimits);
    // What the limits let through, the engine may still keep from the pipeline or send as
    // another value.
    const bool bAdmitted =
        SettingVerdict::Accepted == stVerdict.eKind || SettingVerdict::Corrected == stVerdict.eKind;
    if (bAdmitted && stTry.bCommand && !stTry.bSent)
        p_strLine += "kept " + std::to_string(stTry.nKept);
    else if (SettingVerdict::Accepted == stVerdict.eKind && stTry.bSent && stTry.nSent != p_stKeyVal.value)
        p_strLine += "sent " + std::to_string(stTry.nSent);
    else
        p_strLine += strLimits;
    return !stVerdict.refused();
}

}  // namespace sensorctl
