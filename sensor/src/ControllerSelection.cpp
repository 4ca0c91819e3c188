// Automatic scheme selection: one pass of the worker thread, the time schedule and
// the LPR variant's switch.

#include <string.h>

#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "SensorLog.h"
#include "framework/KvTime.h"
#include "ia_ioctrl.h"

using Flags = SensorStateFlags;

int ISensorController::sensorThread() {
    sensorctl::AssertScope objAsserts(m_pAddOns->events);
    if (!m_nFlags.test(Flags::resetting_flag)) KorvadTime(1, 0).wait();
    if (0 == m_nParamMode.load()) return 0;
    // The decision and its switch see one consistent state; nothing sleeps while this is
    // held, and every switch claims its flag under it.
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    if (m_bDNScheme.load()) {
        selectByDayNight();
    } else if (m_bTimeScheme.load()) {
        int nScheme = 0;
        int nSchedule = 0;
        SNS_ASSERT(SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule),
                   "SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule)", "nScheme(%d)\n", nScheme);
        selectBySchedule(nScheme, nSchedule);
    }
    return 0;
}

bool ISensorController::getDNState(int& p_nState) {
    return SNS_SUCCESS == doIaCmd(IA_CMD_DN_STATE, IA_CMD_OPT_GET, &p_nState);
}

int ISensorController::judgeCurScheme(int& p_nScheme, int& p_nSchedule) {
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

int ISensorController::LPR_switch_to(int p_nScheme) {
    waitAndClaimSwitch();
    if (SNS_ASSERT(isSchemeIndex(p_nScheme) && nullptr != m_pstKeyValLPR,
                   "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n",
                   p_nScheme))
        applyLPRSwitch(p_nScheme, SwitchReason::Host);
    releaseSwitch();
    return 0;
}

void ISensorController::applyLPRSwitch(int p_nScheme, SwitchReason p_eReason) {
    // The callers checked p_nScheme; the copy exists while the controller runs.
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

constexpr long long kMicrosPerSecond = 1000000;

int dayNightScheme(ISensorController& p_objController) {
    int nState = 0;
    p_objController.getDNState(nState);
    return 0 != nState ? 1 : 0;
}

}  // namespace

void ISensorController::selectByDayNight() {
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
    if (stCalm.bSwitched) stCalm.nLastSwitch = KvMonotonicTime::getMicroseconds();
}

bool ISensorController::calmAllows(int p_nScheme) {
    sensorctl::DayNightCalm& stCalm = m_pAddOns->calm;
    const long long nDwell = stCalm.nDwell.load() * kMicrosPerSecond;
    const long long nHold = stCalm.nHold.load() * kMicrosPerSecond;
    // Without dwell and hold the pass reads no clock and switches at once.
    if (0 == nDwell && 0 == nHold) return true;
    // Spans on the monotonic clock: setting the device time neither ends nor restarts them.
    const long long nNow = KvMonotonicTime::getMicroseconds();
    if (stCalm.nCandidate != p_nScheme) {
        stCalm.nCandidate = p_nScheme;
        stCalm.nCandidateSince = nNow;
    }
    if (nNow - stCalm.nCandidateSince < nDwell) return false;
    if (stCalm.bSwitched && nNow - stCalm.nLastSwitch < nHold) return false;
    return true;
}

bool ISensorController::setDayNightCalm(u32 p_nDwell, u32 p_nHold) {
    if (!isDayNightCalmSpan(p_nDwell) || !isDayNightCalmSpan(p_nHold)) return false;
    m_pAddOns->calm.nDwell = p_nDwell;
    m_pAddOns->calm.nHold = p_nHold;
    return true;
}

bool ISensorController::getDayNightCalm(u32& p_nDwell, u32& p_nHold) {
    p_nDwell = m_pAddOns->calm.nDwell.load();
    p_nHold = m_pAddOns->calm.nHold.load();
    return true;
}

void ISensorController::selectBySchedule(int p_nScheme, int p_nSchedule) {
    if (!m_bLPRMode) {
        if (p_nScheme == m_nCurScheme.load() || !isUserScheme(p_nScheme)) return;
        if (!claimSwitch()) return;
        SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", p_nScheme);
        applySwitch(p_nScheme, false, SwitchReason::Schedule);
        releaseSwitch();
        return;
    }
    // LPR: outside every window the day/night state chooses.
    if (0 == p_nSchedule) p_nScheme = dayNightScheme(*this);
    if (p_nSchedule == m_nLastSchedule && p_nScheme == m_nCurScheme.load()) return;
    if (!isUserScheme(p_nScheme)) return;
    if (!claimSwitch()) return;
    if (0 == p_nSchedule) {
        applyLPRSwitch(p_nScheme, SwitchReason::LPR);
        releaseSwitch();
        m_nLastSchedule = 0;
        return;
    }
    SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", p_nScheme);
    // Entering a window from outside re-applies every record of its scheme.
    applySwitch(p_nScheme, 1 != m_nLastSchedule, SwitchReason::Schedule);
    releaseSwitch();
    m_nLastSchedule = 1;
}
