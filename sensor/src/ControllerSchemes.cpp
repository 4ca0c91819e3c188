// Scheme switching and the host's choice of scheme and selection mode.

#include <atomic>

#include "ControllerPrivate.h"
#include "KvMutexManager.h"
#include "SensorLog.h"
#include "framework/KvTime.h"

using Flags = SensorStateFlags;

namespace sensorctl {

namespace {
std::atomic<int> g_nSwitchesInFlight{0};
std::atomic<int> g_nSwitchPeak{0};
}  // namespace

SwitchProbe::SwitchProbe() {
    const int nNow = g_nSwitchesInFlight.fetch_add(1) + 1;
    int nPeak = g_nSwitchPeak.load();
    while (nNow > nPeak && !g_nSwitchPeak.compare_exchange_weak(nPeak, nNow)) {
    }
}

SwitchProbe::~SwitchProbe() { g_nSwitchesInFlight.fetch_sub(1); }

int SwitchProbe::peak() { return g_nSwitchPeak.load(); }

void SwitchProbe::resetPeak() { g_nSwitchPeak.store(g_nSwitchesInFlight.load()); }

}  // namespace sensorctl

namespace {

// The host's poll interval while a switch or reset is in progress.
void waitHalfSecond() { KorvadTime(0, 500000).wait(); }

}  // namespace

int ISensorController::switch_to(int p_nScheme, bool p_bForce) {
    // A caller outside the controller waits for any switch or reset in progress.
    waitAndClaim(Flags::switching_flag);
    applySwitch(p_nScheme, p_bForce);
    return SNS_SUCCESS;
}

int ISensorController::switchExclusive(int p_nScheme, bool p_bForce) {
    // Start-up (before the worker runs) and the factory reset (holding resetting_flag)
    // already keep every other switch out.
    m_nFlags.set(Flags::switching_flag);
    applySwitch(p_nScheme, p_bForce);
    return SNS_SUCCESS;
}

void ISensorController::applySwitch(int p_nScheme, bool p_bForce) {
    {
        sensorctl::SwitchProbe objProbe;
        std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
        SNS_DBG(0, "switch_to(): %d -> %d\n", m_nCurScheme.load(), p_nScheme);
        if (SNS_ASSERT(isSchemeIndex(p_nScheme), "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum",
                       "p_nScheme(%d)\n", p_nScheme)) {
            m_nLastScheme = m_nCurScheme.load();
            m_nCurScheme = p_nScheme;
            KeyVal* pScheme = m_ppUserKeyVal[p_nScheme];
            if (p_bForce) {
                applyParameters(pScheme, m_nKeyValSum, false);
            } else {
                // Equal values are skipped against the scheme being left; the rest is
                // stored back into the array it came from.
                SNS_ASSERT(SNS_SUCCESS == applyParameters(pScheme, m_nKeyValSum, true),
                           "SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)",
                           "m_nCurScheme(%d) m_nKeyValSum(%d)\n", m_nCurScheme.load(),
                           static_cast<int>(m_nKeyValSum));
            }
        }
    }
    // Cleared only after the body has left the probe, so the next claimant starts clean.
    m_nFlags.clear(Flags::switching_flag);
}

void ISensorController::waitAndClaim(u32 p_nFlag) {
    // One compare-and-set: no busy flag set, now mine. The worker uses the same claim.
    while (!m_nFlags.trySetIfNone(p_nFlag, Flags::kBusyMask)) waitHalfSecond();
}

bool ISensorController::setParamScheme(int p_nScheme) {
    KV_LOCK_GUARD(m_mutex);
    if (!SNS_ASSERT(isSchemeIndex(p_nScheme), "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum",
                    "p_nScheme(%d)\n", p_nScheme)) {
        return false;
    }
    waitAndClaim(Flags::switching_flag);
    applySwitch(p_nScheme, false);
    return true;
}

bool ISensorController::getParamScheme(int& p_nScheme) {
    KV_LOCK_GUARD(m_mutex);
    p_nScheme = m_nCurScheme.load();
    return true;
}

bool ISensorController::setParamMode(int p_nMode) {
    KV_LOCK_GUARD(m_mutex);
    SNS_ASSERT(static_cast<u32>(p_nMode) <= 1, "0 == p_nMode || 1 == p_nMode", "p_nMode(%d)\n", p_nMode);
    while (m_nFlags.test(Flags::kBusyMask)) waitHalfSecond();
    m_nParamMode = p_nMode;
    return true;
}

bool ISensorController::getParamMode(int& p_nMode) {
    KV_LOCK_GUARD(m_mutex);
    p_nMode = m_nParamMode.load();
    return true;
}
