// Automatic scheme selection: one pass of the worker thread, the time schedule and
// the LPR variant's switch.

#include <string.h>

#include "Controller.h"
#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "SensorLog.h"
#include "framework/KvTime.h"
#include "ia_ioctrl.h"

using sensorctl::Controller;

using Flags = SensorStateFlags;

int Controller::sensorThread() {
    sensorctl::AssertScope objAsserts(m_pAddOns->events);
    if (!m_nFlags.test(Flags::resetting_flag)) KorvadTime(1, 0).wait();
    if (0 == m_nParamMode.load()) return 0;
    // The decision and its switch see one consistent state; nothing sleeps while this is
    // held, and every switch claims its flag under it.
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    if (m_bDNScheme.load())
        selectByDayNight();
    else if (m_bTimeScheme.load())
        selectBySchedule();
    return 0;
}

bool Controller::getDNState(int& p_nState) {
    return SNS_SUCCESS == doIaCmd(IA_CMD_DN_STATE, IA_CMD_OPT_GET, &p_nState);
}

int Controller::judgeCurScheme(int& p_nScheme, int& p_nSchedule) {
    const KvDeviceTimeRecord stNow = KvDeviceTime::getCurrentTime();
    const u32 nNow = 100u * stNow.hour + stNow.minute;
    p_nSchedule = 0;
    for (u32 i = 0; i < m_stSysConf.nSchemeSum; ++i) {
        u32 nStart = 0;
        u32 nEnd = 0;
        schemeWindow(static_cast<int>(i), nStart, nEnd);
        if (nStart <= nNow && nNow < nEnd) {
            p_nScheme = static_cast<int>(i);
            p_nSchedule = 1;
            return SNS_SUCCESS;
        }
    }
    p_nScheme = 0;
    return SNS_SUCCESS;
}

int Controller::LPR_switch_to(int p_nScheme) {
    waitAndClaimSwitch();
    applyLPRSwitch(p_nScheme, SwitchReason::Host);
    releaseSwitch();
    return 0;
}

void Controller::applyLPRSwitch(int p_nScheme, SwitchReason p_eReason) {
    if (!SNS_ASSERT(isSchemeIndex(p_nScheme) && nullptr != m_pstKeyValLPR,
                    "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n",
                    p_nScheme))
        return;
    m_nLastScheme = m_nCurScheme.load();
    m_nCurScheme = p_nScheme;
    noteSwitch(m_nLastScheme.load(), p_nScheme, switchReason(p_eReason));
    // The applied copy runs with day/night mode 0; the stored scheme keeps its own.
    memcpy(m_pstKeyValLPR, m_ppUserKeyVal[p_nScheme], sizeof(KeyVal) * m_nKeyValSum);
    const int nPos = sensorctl::findKeyPos(m_pstKeyValLPR, m_nKeyValSum, KEY_DN_MODE);
    if (nPos >= 0) m_pstKeyValLPR[nPos].value = 0;
    applyParameters(m_pstKeyValLPR, m_nKeyValSum, false);
}

namespace {

int dayNightScheme(Controller& p_objController) {
    int nState = 0;
    p_objController.getDNState(nState);
    return 0 != nState ? 1 : 0;
}

}  // namespace

void Controller::selectByDayNight() {
    const int nScheme = dayNightScheme(*this);
    sensorctl::DayNightCalm& stCalm = m_pAddOns->calm;
    // Automatic choices pick user schemes only: a unit with one user scheme keeps it at
    // night rather than running on the factory set, whose changes no flush can store.
    if (nScheme == m_nCurScheme.load() || !isUserScheme(nScheme)) {
        stCalm.nCandidate = -1;
        return;
    }
    if (!calmAllows(nScheme)) return;
    if (!claimSwitch()) return;
    SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", nScheme);
    applySwitch(nScheme, false, SwitchReason::DayNight);
    releaseSwitch();
    stCalm.nCandidate = -1;
    stCalm.bSwitched = 0 != stCalm.nHold.load();
    if (stCalm.bSwitched) stCalm.nLastSwitch = sensorctl::deviceSecondsNow();
}

bool Controller::calmAllows(int p_nScheme) {
    sensorctl::DayNightCalm& stCalm = m_pAddOns->calm;
    const long long nDwell = stCalm.nDwell.load();
    const long long nHold = stCalm.nHold.load();
    // Without dwell and hold the pass reads no clock and switches at once.
    if (0 == nDwell && 0 == nHold) return true;
    const long long nNow = sensorctl::deviceSecondsNow();
    // A clock set back starts the spans again rather than waiting for it to catch up.
    if (stCalm.nCandidate != p_nScheme || nNow < stCalm.nCandidateSince) {
        stCalm.nCandidate = p_nScheme;
        stCalm.nCandidateSince = nNow;
    }
    if (nNow - stCalm.nCandidateSince < nDwell) return false;
    if (stCalm.bSwitched && nNow >= stCalm.nLastSwitch && nNow - stCalm.nLastSwitch < nHold) return false;
    return true;
}

bool Controller::setDayNightCalm(u32 p_nDwell, u32 p_nHold) {
    // Longer than a day would mean never; a negative field read as u32 would too.
    const u32 nMax = 86400;
    m_pAddOns->calm.nDwell = p_nDwell < nMax ? p_nDwell : nMax;
    m_pAddOns->calm.nHold = p_nHold < nMax ? p_nHold : nMax;
    return true;
}

bool Controller::getDayNightCalm(u32& p_nDwell, u32& p_nHold) {
    p_nDwell = m_pAddOns->calm.nDwell.load();
    p_nHold = m_pAddOns->calm.nHold.load();
    return true;
}

void Controller::selectBySchedule() {
    int nScheme = 0;
    int nSchedule = 0;
    SNS_ASSERT(SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule),
               "SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule)", "nScheme(%d)\n", nScheme);
    if (!m_bLPRMode) {
        if (nScheme == m_nCurScheme.load() || !isUserScheme(nScheme)) return;
        if (!claimSwitch()) return;
        SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", nScheme);
        applySwitch(nScheme, false, SwitchReason::Schedule);
        releaseSwitch();
        return;
    }
    // LPR: outside every window the day/night state chooses.
    if (0 == nSchedule) nScheme = dayNightScheme(*this);
    if (nSchedule == m_nLastSchedule && nScheme == m_nCurScheme.load()) return;
    if (!isUserScheme(nScheme)) return;
    if (!claimSwitch()) return;
    if (0 == nSchedule) {
        applyLPRSwitch(nScheme, SwitchReason::LPR);
        releaseSwitch();
        m_nLastSchedule = 0;
        return;
    }
    SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", nScheme);
    // Entering a window from outside re-applies every record of its scheme.
    applySwitch(nScheme, 1 != m_nLastSchedule, SwitchReason::Schedule);
    releaseSwitch();
    m_nLastSchedule = 1;
}
