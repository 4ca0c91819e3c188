// The controller's house: its role objects wired together, destruction, and the host
// operations that hold the controller lock around work of the role objects.

#include "Controller.h"

#include <sensordll/SensorLog.h>
#include <sensordll/platform/KvTime.h>

#include "ReportSites.h"

namespace sensorctl {

using Flags = SensorStateFlags;

namespace {

// The host's poll interval while a switch or reset is in progress.
void waitHalfSecond() { KorvadTime(0, 500000).wait(); }

}  // namespace

// The members are built in the order Controller.h declares them, which this list repeats. Each
// role object receives references only to members declared above it, so moving a declaration there
// can hand out a reference to something not yet built. Destruction runs the other way: the
// selector goes before the engine, and the engine before the store.
Controller::Controller()
    : m_objBridge(m_nFlags),
      m_objStyle(m_objBridge),
      m_objStore(m_nFlags, m_objBridge),
      m_objReporter(m_objEvents, m_objHistory, m_objStore, m_nFlags),
      m_objHandlers(m_objStyle, m_nFlags),
      m_objEngine(m_objStore, m_objBridge, m_objHandlers, m_objReporter, m_objEvents, m_nFlags),
      m_objSelector(m_objEngine, m_objStore, m_objBridge, m_objEvents, m_nFlags),
      m_objLens(*this, m_objBridge, m_objStyle) {}

Controller::~Controller() {
    // No callback may run into a controller that is going away.
    m_objEvents.setSink(SensorEventSink(), 0);
    // The worker first; a host that skipped uinit leaves the tables, which the role
    // objects release as they go.
    m_objSelector.stop();
}

int Controller::getSensorStatus() { return m_nFlags.test(Flags::initialized_flag) ? 1 : 0; }

// Any one of the three marks is enough. The record form of setParameters, for example, holds the
// engine without m_mutex. The marks belong to the calling thread, so a call from another thread is
// not refused but waits its turn.
bool Controller::calledBack() const {
    return m_mutex.heldHere() || m_objEngine.heldHere() || ThreadHolds::has(lifecycleMark());
}

// Once the scheme switch inside a start-up or reset holds the engine, this turns false and values
// and reads are answered again, while calledBack stays true.
bool Controller::stateInFlux() const { return ThreadHolds::has(lifecycleMark()) && !m_objEngine.heldHere(); }

void Controller::refuseCalledBack(const char* p_szCall) {
    SNS_WARN("%s called back from a callback of the controller's own work: refused\n", p_szCall);
}

int Controller::setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache) {
    if (stateInFlux()) {
        refuseCalledBack("setParameters");
        // A refusal has the form of a failed set, the negated key: a batch starting with key 1536
        // gives -1536. An empty batch gives 0, and its pointer is not read.
        return 0 == p_nKeyValNum ? 0 : -static_cast<int>(p_pKeyval[0].key);
    }
    return m_objEngine.setParameters(p_pKeyval, p_nKeyValNum, p_bUpdateCache);
}

int Controller::switch_to(int p_nScheme, bool p_bForce) {
    if (calledBack()) {
        refuseCalledBack("switch_to");
        return SNS_ERR_REENTERED;
    }
    return m_objEngine.switch_to(p_nScheme, p_bForce);
}

int Controller::LPR_switch_to(int p_nScheme) {
    if (calledBack()) {
        refuseCalledBack("LPR_switch_to");
        return SNS_ERR_REENTERED;
    }
    if (SNS_ASSERT_AT(site::kLPRSwitchTo, m_objStore.isSchemeIndex(p_nScheme),
                      "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n",
                      p_nScheme))
        m_objEngine.LPR_switch_to(p_nScheme);
    // An index that fails the check also ends here, so 0 does not tell the caller that a switch
    // took place.
    return 0;
}

int Controller::sensorThread() {
    if (calledBack()) {
        refuseCalledBack("sensorThread");
        return SNS_ERR_REENTERED;
    }
    return m_objSelector.sensorThread();
}

int Controller::flush() {
    if (stateInFlux()) {
        refuseCalledBack("flush");
        return SNS_ERR_REENTERED;
    }
    SNS_HOST_ENTRY();
    AssertScope objAsserts(m_objEvents);
    // Held from reading the index to the report, so that the check, the file name and the write
    // all concern the same scheme.
    EngineHold objEngine(m_objEngine);
    const int nCurScheme = m_objStore.current();
    // Only user schemes have a file to write. For any other scheme nothing is checked, written or
    // noted, and the answer is 0.
    if (!m_objStore.isUserScheme(nCurScheme)) return 0;
    int nRet = m_objStore.paramCheck();
    if (0 == nRet) {
        char szName[256];
        m_objStore.paramFileName(nCurScheme, szName, sizeof(szName));
        // The macro yields the condition's result, so this branch is the failed case. Writing here
        // would replace settings on disk that were never loaded.
        if (!SNS_ASSERT_AT(site::kFlush, !m_objStore.isUnread(nCurScheme), "!m_vecSchemeUnread[m_nCurScheme]",
                           "file_name(%s) was not read; not overwritten\n", szName))
            nRet = SNS_ERR_NOT_STORED;
        else
            nRet = m_objStore.writeScheme(nCurScheme);
    }
    // Reached after a failed check, a refused overwrite and a write alike, so failures are noted
    // too.
    m_objReporter.noteStored(nCurScheme, nRet);
    return nRet;
}

void Controller::waitAndClaim(u32 p_nFlag) {
    // One compare-and-set: no busy flag set, now mine.
    while (!m_nFlags.trySetIfNone(p_nFlag, Flags::kBusyMask)) waitHalfSecond();
}

bool Controller::setParamScheme(int p_nScheme) {
    // This test has to come before the lock: once m_mutex is taken, heldHere would be true for
    // every caller.
    if (calledBack()) {
        refuseCalledBack("setParamScheme");
        return false;
    }
    SNS_HOST_LOCK(m_mutex);
    if (!SNS_ASSERT_AT(site::kSetParamScheme, m_objStore.isSchemeIndex(p_nScheme),
                       "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n",
                       p_nScheme)) {
        return false;
    }
    m_objEngine.switch_to(p_nScheme, false);
    // True means that the index was accepted and the request handed to the engine; the engine's
    // own result is not part of the answer.
    return true;
}

bool Controller::getParamScheme(int& p_nScheme) {
    // On refusal p_nScheme keeps the caller's value.
    if (stateInFlux()) {
        refuseCalledBack("getParamScheme");
        return false;
    }
    SNS_HOST_ENTRY();
    p_nScheme = m_objStore.current();
    return true;
}

bool Controller::setParamMode(int p_nMode) {
    if (calledBack()) {
        refuseCalledBack("setParamMode");
        return false;
    }
    // Stays held through the wait for the busy flags, which keeps other holders of this lock out.
    // The worker can still finish, since it never takes m_mutex.
    SNS_HOST_LOCK(m_mutex);
    // The cast lets one comparison cover both bounds: -1 becomes 4294967295 and fails.
    SNS_ASSERT_AT(site::kSetParamMode, static_cast<u32>(p_nMode) <= 1, "0 == p_nMode || 1 == p_nMode",
                  "p_nMode(%d)\n", p_nMode);
    while (m_nFlags.test(Flags::kBusyMask)) waitHalfSecond();
    m_objSelector.setParamMode(p_nMode);
    return true;
}

bool Controller::getParamMode(int& p_nMode) {
    if (stateInFlux()) {
        refuseCalledBack("getParamMode");
        return false;
    }
    SNS_HOST_ENTRY();
    p_nMode = m_objSelector.paramMode();
    return true;
}

std::string Controller::getUIStyleFile() {
    if (stateInFlux()) {
        refuseCalledBack("getUIStyleFile");
        return std::string();
    }
    SNS_HOST_ENTRY();
    return m_objStyle.getUIStyleFile();
}

std::string Controller::getUILanguageFile(int p_nLanguageId) {
    if (stateInFlux()) {
        refuseCalledBack("getUILanguageFile");
        return std::string();
    }
    SNS_HOST_ENTRY();
    return m_objStyle.getUILanguageFile(p_nLanguageId);
}

std::string Controller::getUICommonFile(int p_nLanguageId) {
    if (stateInFlux()) {
        refuseCalledBack("getUICommonFile");
        return std::string();
    }
    SNS_HOST_ENTRY();
    return m_objStyle.getUICommonFile(p_nLanguageId);
}

bool Controller::setEventSink(const SensorEventSink& p_fnSink, u32 p_nQueueSize) {
    // The running callback may wait for what this thread holds.
    return m_objEvents.setSink(p_fnSink, p_nQueueSize, !calledBack());
}

// Follows the same waiting rule as setEventSink: a thread inside the controller's work does not
// wait for the running callback, which may itself be waiting for the engine this thread holds.
void Controller::clearEventSink() { m_objEvents.setSink(SensorEventSink(), 0, !calledBack()); }

u32 Controller::getDroppedEvents() { return m_objEvents.dropped(); }

u32 Controller::getMergedEvents() { return m_objEvents.merged(); }

void Controller::drainEvents() {
    // The caller gets no sign of this early return, so events may still be queued afterwards.
    if (calledBack()) return;
    m_objEvents.drain();
}

// Takes no controller lock and has no refusal, so it also answers during a start-up or reset.
bool Controller::getSwitchHistory(std::vector<SchemeSwitchRecord>& p_vecOut) {
    m_objHistory.copy(p_vecOut);
    return true;
}

u32 Controller::getSwitchesPerHour() { return m_objHistory.perHour(deviceSecondsNow()); }

}  // namespace sensorctl
