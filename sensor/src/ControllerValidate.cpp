// Judging a host's values without applying them: the try of the engine's run over a
// staged copy of the schemes (so each pair sees the ones before it), then the style's
// limits on each pair. Nothing is set in the pipeline and nothing is stored; the sensor
// is asked only how it corrects a value it does not list. Imports judge their pairs'
// limits here too.

#include <stdio.h>

#include <string>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/platform/ia_ioctrl.h>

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
    std::vector<RecordOutcome> vecOutcomes;
    if (nullptr != p_pKeyval) m_objEngine.tryParameters(p_pKeyval, p_nKeyValNum, vecOutcomes);
    bool bAllTaken = true;
    for (size_t i = 0; i < vecOutcomes.size(); ++i) {
        bAllTaken = judgeRecord(p_pKeyval[i], vecOutcomes[i], p_strReport) && bAllTaken;
        p_strReport += '\n';
    }
    return bAllTaken;
}

SettingVerdict Controller::judgeLimits(const KeyVal& p_stKeyVal, const RecordOutcome& p_stOutcome) {
    KeyStanding stStanding;
    stStanding.bKnown = p_stOutcome.bKnown;
    stStanding.bHeld = p_stOutcome.bHeld;
    stStanding.nStored = p_stOutcome.nStored;
    SettingVerdict stVerdict = m_objStyle.judge(p_stKeyVal, stStanding);
    // What the sensor makes of a value it does not list only it can say; asking changes
    // nothing. Only a value that reaches it is corrected.
    if (SettingVerdict::SensorCorrects == stVerdict.eKind && p_stOutcome.stTrace.bSent) {
        s32 nValue = p_stOutcome.stTrace.nSent;
        if (SNS_SUCCESS == m_objBridge.doIaCmd(p_stOutcome.stTrace.nCmd, IA_CMD_OPT_CORRECT_PARAM, &nValue)) {
            stVerdict.eKind = SettingVerdict::Corrected;
            stVerdict.nCorrected = nValue;
        }
    }
    return stVerdict;
}

bool Controller::judgeRecord(const KeyVal& p_stKeyVal, const RecordOutcome& p_stOutcome, std::string& p_strLine) {
    char szPair[48];
    snprintf(szPair, sizeof(szPair), "(%d,%d) ", static_cast<int>(p_stKeyVal.key), p_stKeyVal.value);
    p_strLine += szPair;
    // A set stops at the pair before, whose handler fails.
    if (!p_stOutcome.bReached) {
        p_strLine += "not-reached";
        return true;
    }
    const SettingVerdict stVerdict = judgeLimits(p_stKeyVal, p_stOutcome);
    // What the limits let through, the engine may still keep from the pipeline or send as
    // another value.
    const bool bAdmitted = SettingVerdict::Accepted == stVerdict.eKind ||
                           SettingVerdict::Corrected == stVerdict.eKind ||
                           SettingVerdict::SensorCorrects == stVerdict.eKind;
    const RecordTrace& stTrace = p_stOutcome.stTrace;
    if (bAdmitted && p_stOutcome.bCommand && !stTrace.bSent)
        p_strLine += "kept " + std::to_string(p_stOutcome.nKept);
    else if (SettingVerdict::Accepted == stVerdict.eKind && stTrace.bSent && stTrace.nSent != p_stKeyVal.value)
        p_strLine += "sent " + std::to_string(stTrace.nSent);
    else
        stVerdict.appendText(p_strLine);
    return !stVerdict.refused();
}

}  // namespace sensorctl
