// Judging a host's values without applying them: the try of the engine's run over a
// staged copy of the schemes (so each pair sees the ones before it), then the style's
// limits on each pair. Nothing is set in the pipeline and nothing is stored; the sensor
// is asked only how it corrects a value it does not list. The check of check-then-set
// and of an import is the same judging, made under the holds of the set that follows.

#include <string>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "Controller.h"
#include "ControllerPrivate.h"

namespace sensorctl {

namespace {

// The answer of a value call made where the state is being built or released.
int refusedFirst(const KeyVal* p_pKeyval, u32 p_nKeyValNum) {
    return 0 == p_nKeyValNum || nullptr == p_pKeyval ? 0 : -static_cast<int>(p_pKeyval[0].key);
}

}  // namespace

bool Controller::validateParameters(const std::string& p_strParameters, std::string& p_strReport) {
    std::vector<PairVerdict> vecVerdicts;
    const bool bAllTaken = validateParameters(p_strParameters, vecVerdicts);
    for (const PairVerdict& stVerdict : vecVerdicts) p_strReport += sensorVerdictLine(stVerdict) + '\n';
    return bAllTaken;
}

bool Controller::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::string& p_strReport) {
    std::vector<PairVerdict> vecVerdicts;
    const bool bAllTaken = validateParameters(p_pKeyval, p_nKeyValNum, vecVerdicts);
    for (const PairVerdict& stVerdict : vecVerdicts) p_strReport += sensorVerdictLine(stVerdict) + '\n';
    return bAllTaken;
}

bool Controller::validateParameters(const std::string& p_strParameters, std::vector<PairVerdict>& p_vecOut) {
    // The same grouping the text entry applies, without its scratch array.
    std::vector<KeyVal> vecRecords(p_strParameters.size() / 5 + 1);
    u32 nCount = 0;
    keyval_str2st(p_strParameters, vecRecords.data(), static_cast<u32>(vecRecords.size()), nCount);
    return validateParameters(vecRecords.data(), nCount, p_vecOut);
}

bool Controller::validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecOut) {
    p_vecOut.clear();
    if (stateInFlux()) {
        refuseCalledBack("validateParameters");
        return false;
    }
    SNS_HOST_ENTRY();
    EngineHold objEngine(m_objEngine);
    return judgeBatch(p_pKeyval, p_nKeyValNum, p_vecOut);
}

int Controller::checkAndSetParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecOut) {
    p_vecOut.clear();
    if (stateInFlux()) {
        refuseCalledBack("checkAndSetParameters");
        return refusedFirst(p_pKeyval, p_nKeyValNum);
    }
    SNS_HOST_ENTRY();
    AssertScope objAsserts(m_objEvents);
    // One hold for the check and the set: no switch and no other host call between them.
    EngineHold objEngine(m_objEngine);
    if (objEngine.tooDeep()) return m_objEngine.refuseNestedSet(p_pKeyval, p_nKeyValNum);
    if (!judgeBatch(p_pKeyval, p_nKeyValNum, p_vecOut)) return SNS_ERR_REFUSED;
    if (0 == p_nKeyValNum) return SNS_SUCCESS;
    // The set works on a copy: a route may write its correction into the record.
    std::vector<KeyVal> vecRecords(p_pKeyval, p_pKeyval + p_nKeyValNum);
    return m_objEngine.applyParameters(vecRecords.data(), p_nKeyValNum, true);
}

bool Controller::getSettingLimits(int p_nKey, SettingLimits& p_stOut) {
    if (stateInFlux()) {
        refuseCalledBack("getSettingLimits");
        return false;
    }
    return m_objStyle.limits(static_cast<u32>(p_nKey), p_stOut);
}

bool Controller::judgeBatch(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecOut) {
    std::vector<RecordOutcome> vecOutcomes;
    if (nullptr != p_pKeyval) m_objEngine.tryParameters(p_pKeyval, p_nKeyValNum, vecOutcomes);
    bool bAllTaken = true;
    p_vecOut.reserve(vecOutcomes.size());
    for (size_t i = 0; i < vecOutcomes.size(); ++i) {
        p_vecOut.push_back(verdictOf(p_pKeyval[i], vecOutcomes[i]));
        bAllTaken = bAllTaken && !p_vecOut.back().refused();
    }
    return bAllTaken;
}

PairVerdict Controller::verdictOf(const KeyVal& p_stKeyVal, const RecordOutcome& p_stOutcome) {
    PairVerdict stVerdict;
    stVerdict.stPair = p_stKeyVal;
    stVerdict.nStored = p_stOutcome.nKept;
    stVerdict.bStored = p_stOutcome.bStored;
    const RecordTrace& stTrace = p_stOutcome.stTrace;
    stVerdict.bSent = stTrace.bSent;
    stVerdict.nSent = stTrace.nSent;
    // A set stops at the pair before, whose handler fails.
    if (!p_stOutcome.bReached) {
        stVerdict.eKind = VerdictKind::NotReached;
        return stVerdict;
    }
    KeyStanding stStanding;
    stStanding.bKnown = p_stOutcome.bKnown;
    stStanding.bHeld = p_stOutcome.bHeld;
    stStanding.nStored = p_stOutcome.nStored;
    m_objStyle.judge(p_stKeyVal, stStanding, stVerdict);
    // What the sensor makes of a value it does not list only it can say; asking changes
    // nothing. Only a value that reaches it is corrected.
    if (VerdictKind::CorrectedBySensor == stVerdict.eKind && stTrace.bSent) {
        s32 nValue = stTrace.nSent;
        if (SNS_SUCCESS == m_objBridge.doIaCmd(stTrace.nCmd, IA_CMD_OPT_CORRECT_PARAM, &nValue)) {
            stVerdict.eKind = VerdictKind::Corrected;
            stVerdict.nCorrected = nValue;
        }
    }
    // What the limits let through, the engine may still keep from the pipeline or send as
    // another value.
    const bool bAdmitted = VerdictKind::Accepted == stVerdict.eKind || VerdictKind::Corrected == stVerdict.eKind ||
                           VerdictKind::CorrectedBySensor == stVerdict.eKind;
    if (bAdmitted && p_stOutcome.bCommand && !stTrace.bSent)
        stVerdict.eKind = VerdictKind::Kept;
    else if (VerdictKind::Accepted == stVerdict.eKind && stTrace.bSent && stTrace.nSent != p_stKeyVal.value)
        stVerdict.eKind = VerdictKind::Sent;
    return stVerdict;
}

}  // namespace sensorctl
