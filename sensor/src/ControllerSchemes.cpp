// Scheme switching and the host's choice of scheme and selection mode.

#include "Controller.h"
#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "KvMutexManager.h"
#include "SensorLog.h"
#include "framework/KvTime.h"

using sensorctl::Controller;

using Flags = SensorStateFlags;

namespace {

// The host's poll interval while a switch or reset is in progress.
void waitHalfSecond() { KorvadTime(0, 500000).wait(); }

}  // namespace

int Controller::switch_to(int p_nScheme, bool p_bForce) {
    // A caller outside the controller waits for any switch or reset in progress.
    waitAndClaimSwitch();
    applySwitch(p_nScheme, p_bForce, SwitchReason::Host);
    releaseSwitch();
    return SNS_SUCCESS;
}

int Controller::switchExclusive(int p_nScheme, bool p_bForce, SwitchReason p_eReason) {
    // Start-up (before the worker runs) and the factory reset (holding resetting_flag)
    // already keep every other switch out; a host's set still finishes first.
    m_objEngineLock.lock();
    m_nFlags.set(Flags::switching_flag);
    applySwitch(p_nScheme, p_bForce, p_eReason);
    releaseSwitch();
    return SNS_SUCCESS;
}

bool Controller::claimSwitch() {
    // Taken under the engine lock, so that a set in progress never sees the flag of a
    // switch that has not begun: the engine compares with the scheme being left only
    // while that switch's own records run.
    m_objEngineLock.lock();
    if (m_nFlags.trySetIfNone(Flags::switching_flag, Flags::kBusyMask)) return true;
    m_objEngineLock.unlock();
    return false;
}

void Controller::waitAndClaimSwitch() {
    while (!claimSwitch()) waitHalfSecond();
}

void Controller::releaseSwitch() {
    m_nFlags.clear(Flags::switching_flag);
    m_objEngineLock.unlock();
}

void Controller::applySwitch(int p_nScheme, bool p_bForce, SwitchReason p_eReason) {
    SNS_DBG(0, "switch_to(): %d -> %d\n", m_nCurScheme.load(), p_nScheme);
    if (!SNS_ASSERT(isSchemeIndex(p_nScheme), "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum",
                    "p_nScheme(%d)\n", p_nScheme))
        return;
    m_nLastScheme = m_nCurScheme.load();
    m_nCurScheme = p_nScheme;
    noteSwitch(m_nLastScheme.load(), p_nScheme, switchReason(p_eReason));
    KeyVal* pScheme = m_ppUserKeyVal[p_nScheme];
    if (p_bForce) {
        applyParameters(pScheme, m_nKeyValSum, false);
        return;
    }
    // Equal values are skipped against the scheme being left; the rest is stored back
    // into the array it came from.
    SNS_ASSERT(SNS_SUCCESS == applyParameters(pScheme, m_nKeyValSum, true),
               "SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)",
               "m_nCurScheme(%d) m_nKeyValSum(%d)\n", m_nCurScheme.load(), static_cast<int>(m_nKeyValSum));
}

void Controller::waitAndClaim(u32 p_nFlag) {
    // One compare-and-set: no busy flag set, now mine.
    while (!m_nFlags.trySetIfNone(p_nFlag, Flags::kBusyMask)) waitHalfSecond();
}

bool Controller::setParamScheme(int p_nScheme) {
    KV_LOCK_GUARD(m_mutex);
    if (!SNS_ASSERT(isSchemeIndex(p_nScheme), "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum",
                    "p_nScheme(%d)\n", p_nScheme)) {
        return false;
    }
    waitAndClaimSwitch();
    applySwitch(p_nScheme, false, SwitchReason::Host);
    releaseSwitch();
    return true;
}

bool Controller::getParamScheme(int& p_nScheme) {
    KV_LOCK_GUARD(m_mutex);
    p_nScheme = m_nCurScheme.load();
    return true;
}

bool Controller::setParamMode(int p_nMode) {
    KV_LOCK_GUARD(m_mutex);
    SNS_ASSERT(static_cast<u32>(p_nMode) <= 1, "0 == p_nMode || 1 == p_nMode", "p_nMode(%d)\n", p_nMode);
    while (m_nFlags.test(Flags::kBusyMask)) waitHalfSecond();
    m_nParamMode = p_nMode;
    return true;
}

bool Controller::getParamMode(int& p_nMode) {
    KV_LOCK_GUARD(m_mutex);
    p_nMode = m_nParamMode.load();
    return true;
}
