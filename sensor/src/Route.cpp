// The two modes of a run: the store and the pipeline themselves, or a staged copy and a
// note of what would be sent.
#include "Route.h"

#include <string.h>

#include <sensordll/SensorLog.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "ControllerPrivate.h"

namespace sensorctl {

u32 SchemeView::stored(u32 p_nKey) {
    u32 nValue = 0;
    get(static_cast<u32>(current()), p_nKey, nValue);
    return nValue;
}

bool SchemeView::same(const KeyVal& p_stKeyVal) {
    u32 nStored = 0;
    if (get(static_cast<u32>(inForce()), p_stKeyVal.key, nStored) < 0) return false;
    return static_cast<s32>(nStored) == p_stKeyVal.value;
}

StagedSchemes::StagedSchemes(const SchemeStore& p_objStore, const SelectionRule& p_objRule)
    : m_nCurrent(p_objStore.current()),
      m_nInForce(p_objStore.schemeInForce()),
      m_nLast(p_objStore.last()),
      m_nSchemeSum(p_objStore.schemeSum()),
      m_objRule(p_objRule) {
    // Without arrays (before start-up) there is nothing to stage.
    if (!p_objStore.isSchemeIndex(0)) return;
    for (u32 i = 0; i <= m_nSchemeSum; ++i) m_vecSchemes.push_back(p_objStore.scheme(static_cast<int>(i)));
}

int StagedSchemes::get(u32 p_nScheme, u32 p_nKey, u32& p_nValue) {
    if (p_nScheme >= m_vecSchemes.size()) return -1;
    const std::vector<KeyVal>& vecScheme = m_vecSchemes[p_nScheme];
    const int nPos = findKeyPos(vecScheme.data(), static_cast<u32>(vecScheme.size()), p_nKey);
    if (nPos < 0) return -1;
    p_nValue = static_cast<u32>(vecScheme[static_cast<size_t>(nPos)].value);
    return nPos;
}

int StagedSchemes::put(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) {
    if ((!p_bAnyScheme && p_nScheme >= m_nSchemeSum) || p_nScheme > m_nSchemeSum) return -2;
    if (p_nScheme >= m_vecSchemes.size()) return -2;
    std::vector<KeyVal>& vecScheme = m_vecSchemes[p_nScheme];
    const int nPos = findKeyPos(vecScheme.data(), static_cast<u32>(vecScheme.size()), p_nKey);
    if (nPos < 0) return -1;
    vecScheme[static_cast<size_t>(nPos)].value = static_cast<s32>(p_nValue);
    return nPos;
}

int RouteContext::doIaCmd(u32 p_nCmd, u32 p_nDir, void* p_pVal) {
    if (m_objBridge.dropsCommand(p_nCmd)) return setting() ? m_objBridge.doIaCmd(p_nCmd, p_nDir, p_pVal) : 0;
    if (IA_CMD_OPT_SET == p_nDir) {
        m_stTrace.bSent = true;
        m_stTrace.nCmd = p_nCmd;
        // A record command carries the record's value in its own field.
        if (takesOneWord(p_nCmd, IA_CMD_OPT_SET))
            memcpy(&m_stTrace.nSent, p_pVal, sizeof(m_stTrace.nSent));
        else
            m_stTrace.nSent = m_nRecordValue;
    }
    return setting() ? m_objBridge.doIaCmd(p_nCmd, p_nDir, p_pVal) : SNS_SUCCESS;
}

int RouteContext::doIaCmd_User(u32 p_nCmd, u32 p_nDir, void* p_pVal) {
    // One-shot actions are never replayed while settings are being re-applied.
    if (m_objBridge.dropsUserCommand()) return setting() ? m_objBridge.doIaCmd_User(p_nCmd, p_nDir, p_pVal) : 0;
    return doIaCmd(p_nCmd, p_nDir, p_pVal);
}

int RouteContext::notifyToVideo(int p_nKey, int p_nVal) {
    ++m_stTrace.nNotes;
    return setting() ? m_objBridge.notifyToVideo(p_nKey, p_nVal) : SNS_SUCCESS;
}

}  // namespace sensorctl
