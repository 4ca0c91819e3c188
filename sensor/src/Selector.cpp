// Automatic scheme selection: one pass of the worker thread, the day/night rule with its
// calm spans and the time schedule.

#include "Selector.h"

#include <string.h>

#include <sensordll/SensorLog.h>
#include <sensordll/function.h>
#include <sensordll/platform/KvTime.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "ControllerPrivate.h"
#include "ReportSites.h"
#include "SensorFile.h"
#include "SensorInternal.h"

namespace sensorctl {

using Flags = SensorStateFlags;

namespace {

constexpr long long kMicrosPerSecond = 1000000;

// A detail field in seconds, read as the detail fields write numbers (signed); 0 when
// absent.
long long detailSeconds(const char* p_szDetail, const char* p_szField) {
    char szValue[10] = {};
    if (0 != getDetailFieldToStr(p_szDetail, p_szField, szValue)) return 0;
    return sensorinternal::decimalValue(szValue);
}

}  // namespace

Selector::Selector(Engine& p_objEngine, SchemeStore& p_objStore, Bridge& p_objBridge,
                   EventChannel& p_objEvents, const SensorStateFlags& p_objFlags)
    : m_objEngine(p_objEngine),
      m_objStore(p_objStore),
      m_objBridge(p_objBridge),
      m_objEvents(p_objEvents),
      m_nFlags(p_objFlags),
      m_pSensorThread(new GThread(function<int>(bind_funcobj(&Selector::sensorThread, this)), "SensorThread",
                                  function<int>(&GThread::emptyFun), function<int>(&GThread::emptyFun))) {}

Selector::~Selector() {
    m_pSensorThread->stop();
    delete m_pSensorThread;
}

bool Selector::start() { return m_pSensorThread->start(); }

bool Selector::stop() { return m_pSensorThread->stop(); }

int Selector::sensorThread() {
    AssertScope objAsserts(m_objEvents);
    if (!m_nFlags.test(Flags::resetting_flag)) KorvadTime(1, 0).wait();
    if (0 == m_nParamMode.load()) return 0;
    // The decision and its switch see one consistent state; nothing sleeps while this is
    // held, and every switch claims its flag under it.
    MutexLock objPass(m_objPassLock);
    EngineHold objEngine(m_objEngine);
    if (m_objEngine.dayNightRule()) {
        selectByDayNight();
    } else if (m_objEngine.timeRule()) {
        int nScheme = 0;
        int nSchedule = 0;
        SNS_ASSERT_AT(site::kSensorThread, SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule),
                      "SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule)", "nScheme(%d)\n", nScheme);
        selectBySchedule(nScheme, nSchedule);
    }
    return 0;
}

bool Selector::getDNState(int& p_nState) {
    return SNS_SUCCESS == m_objBridge.doIaCmd(IA_CMD_DN_STATE, IA_CMD_OPT_GET, &p_nState);
}

int Selector::judgeCurScheme(int& p_nScheme, int& p_nSchedule) {
    const KvDeviceTimeRecord stNow = KvDeviceTime::getCurrentTime();
    const u32 nNow = 100u * stNow.hour + stNow.minute;
    p_nSchedule = 0;
    for (u32 i = 0; i < m_objStore.schemeSum(); ++i) {
        u32 nStart = 0;
        u32 nEnd = 0;
        m_objStore.schemeWindow(static_cast<int>(i), nStart, nEnd);
        if (nStart <= nNow && nNow < nEnd) {
            p_nScheme = static_cast<int>(i);
            p_nSchedule = 1;
            return SNS_SUCCESS;
        }
    }
    p_nScheme = 0;
    return SNS_SUCCESS;
}

int Selector::dayNightScheme() {
    int nState = 0;
    getDNState(nState);
    return 0 != nState ? 1 : 0;
}

void Selector::selectByDayNight() {
    const int nScheme = dayNightScheme();
    // Automatic choices pick user schemes only: a unit with one user scheme keeps it at
    // night rather than running on the factory set, whose changes no flush can store.
    if (nScheme == m_objStore.current() || !m_objStore.isUserScheme(nScheme)) {
        m_nCandidate = -1;
        return;
    }
    if (!calmAllows(nScheme)) return;
    {
        SwitchClaim objClaim(m_objEngine, SwitchClaim::IfFree);
        if (!objClaim) return;
        SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", nScheme);
        m_objEngine.applySwitch(nScheme, false, SwitchReason::DayNight);
    }
    m_nCandidate = -1;
    m_bSwitched = 0 != m_nHold.load();
    if (m_bSwitched) m_nLastSwitch = KvMonotonicTime::getMicroseconds();
}

bool Selector::calmAllows(int p_nScheme) {
    const long long nDwell = m_nDwell.load() * kMicrosPerSecond;
    const long long nHold = m_nHold.load() * kMicrosPerSecond;
    // Without dwell and hold the pass reads no clock and switches at once.
    if (0 == nDwell && 0 == nHold) return true;
    // Spans on the monotonic clock: setting the device time neither ends nor restarts them.
    const long long nNow = KvMonotonicTime::getMicroseconds();
    if (m_nCandidate != p_nScheme) {
        m_nCandidate = p_nScheme;
        m_nCandidateSince = nNow;
    }
    if (nNow - m_nCandidateSince < nDwell) return false;
    if (m_bSwitched && nNow - m_nLastSwitch < nHold) return false;
    return true;
}

void Selector::readDayNightCalm(const char* p_szDetail) {
    // Absent fields mean no dwell and no hold; so does a field out of range, reported.
    const long long nDwell = detailSeconds(p_szDetail, "dn_dwell");
    const long long nHold = detailSeconds(p_szDetail, "dn_hold");
    const bool bDwell = SNS_ASSERT_AT(site::kReadDayNightCalm, isDayNightCalmSpan(nDwell),
                                      "isDayNightCalmSpan(nDwell)", "dn_dwell(%lld)\n", nDwell);
    const bool bHold = SNS_ASSERT_AT(site::kReadDayNightCalm, isDayNightCalmSpan(nHold),
                                     "isDayNightCalmSpan(nHold)", "dn_hold(%lld)\n", nHold);
    setDayNightCalm(bDwell ? static_cast<u32>(nDwell) : 0, bHold ? static_cast<u32>(nHold) : 0);
    MutexLock objPass(m_objPassLock);
    m_nCandidate = -1;
    m_bSwitched = false;
}

bool Selector::setDayNightCalm(u32 p_nDwell, u32 p_nHold) {
    if (!isDayNightCalmSpan(p_nDwell) || !isDayNightCalmSpan(p_nHold)) return false;
    m_nDwell = p_nDwell;
    m_nHold = p_nHold;
    return true;
}

bool Selector::getDayNightCalm(u32& p_nDwell, u32& p_nHold) {
    p_nDwell = m_nDwell.load();
    p_nHold = m_nHold.load();
    return true;
}

void Selector::selectBySchedule(int p_nScheme, int p_nSchedule) {
    int nScheme = p_nScheme;
    const int nSchedule = p_nSchedule;
    if (!m_bLPRMode.load()) {
        if (nScheme == m_objStore.current() || !m_objStore.isUserScheme(nScheme)) return;
        SwitchClaim objClaim(m_objEngine, SwitchClaim::IfFree);
        if (!objClaim) return;
        SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", nScheme);
        m_objEngine.applySwitch(nScheme, false, SwitchReason::Schedule);
        return;
    }
    // LPR: outside every window the day/night state chooses.
    if (0 == nSchedule) nScheme = dayNightScheme();
    if (nSchedule == m_nLastSchedule && nScheme == m_objStore.current()) return;
    if (!m_objStore.isUserScheme(nScheme)) return;
    SwitchClaim objClaim(m_objEngine, SwitchClaim::IfFree);
    if (!objClaim) return;
    if (0 == nSchedule) {
        m_objEngine.applyLPRSwitch(nScheme, SwitchReason::LPR);
        m_nLastSchedule = 0;
        return;
    }
    SNS_DBG(0, "SCHEME: auto switch_to(%d)\n", nScheme);
    // Entering a window from outside re-applies every record of its scheme.
    m_objEngine.applySwitch(nScheme, 1 != m_nLastSchedule, SwitchReason::Schedule);
    m_nLastSchedule = 1;
}

}  // namespace sensorctl
