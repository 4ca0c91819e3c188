// Undoing changes: one key, the current scheme's file, the factory reset.

#include <string>
#include <vector>

#include <sensordll/DevicePath.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/KvTime.h>

#include "Controller.h"
#include "ControllerPrivate.h"
#include "ReportSites.h"
#include "SensorFile.h"

namespace sensorctl {

using Flags = SensorStateFlags;

namespace {

// The module configuration file's first module for this unit, when the debug level asks
// for the file; otherwise, or when the file yields none, the stored copy.
ModuleConfigure restartModuleConfig(const ModuleConfigure& p_objStored) {
    updateDebugLevel();
    if (__atomic_load_n(&g_nDebugLevel, __ATOMIC_RELAXED) <= 5) return p_objStored;
    MachineInfo objMachineInfo;
    SystemInfoParser::parseMachineInfo(devicePath(SNS_MACHINE_INFO_FILE), objMachineInfo);
    std::vector<ModuleConfigure> vecModules;
    ModuleConfigureParser::parse(devicePath(SNS_MODULE_CONFIG_FILE), objMachineInfo.getHardwareModel(),
                                 objMachineInfo.getHardwareCode(), vecModules);
    if (vecModules.empty()) return p_objStored;
    return vecModules.front();
}

}  // namespace

int Controller::restore(int p_nKey) {
    if (stateInFlux()) {
        refuseCalledBack("restore");
        return -1;
    }
    SNS_HOST_ENTRY();
    SNS_DBG(0, "p_nKey(%d)\n", p_nKey);
    EngineHold objEngine(m_objEngine);
    const int nCurScheme = m_objStore.current();
    // With no scheme current there is nothing to restore from.
    u32 nValue = 0;
    const int nPos =
        m_objStore.isSchemeIndex(nCurScheme)
            ? m_objStore.getKeyValFromCache(static_cast<u32>(nCurScheme), static_cast<u32>(p_nKey), nValue)
            : -1;
    if (!SNS_ASSERT_AT(site::kRestore, -1 != nPos, "-1 != nPos",
                       "restore key(%d) failed! make sure it is sensor ui key \n", p_nKey))
        return -1;
    // The scheme's own record: what its handler writes into it stays there.
    KeyVal stKeyVal = {static_cast<u32>(p_nKey), static_cast<s32>(nValue)};
    return m_objEngine.applyParameters(&stKeyVal, 1, false, nCurScheme);
}

bool Controller::restoreAeMode() {
    if (SNS_SUCCESS != restore(KEY_EXPOSE_MODE)) return false;
    return SNS_SUCCESS == restore(KEY_AUTO_FOCUS_MODE);
}

bool Controller::resetToLastParameters() {
    if (calledBack()) {
        refuseCalledBack("resetToLastParameters");
        return false;
    }
    SNS_DBG(0, "");
    if (static_cast<u32>(m_objStore.current()) >= m_objStyle.schemeSumSeen()) return true;
    SNS_HOST_LOCK(m_mutex);
    bool bRet = true;
    {
        // Waits out a worker switch or a host set in progress; the scheme whose file is
        // read is the one current from here on. The flag is set only under the engine
        // lock: a set still running must not have its failures excused by the reload.
        EngineHold objEngine(m_objEngine);
        m_nFlags.set(Flags::restoring_flag);
        const int nCurScheme = m_objStore.current();
        KeyVal* pScratch = m_objEngine.scratch();
        const u32 nKeyValSum = m_objEngine.scratchSize();
        if (m_objStore.isUserScheme(nCurScheme) && nullptr != pScratch) {
            char szTmp[256];
            m_objStore.paramFileName(nCurScheme, szTmp, sizeof(szTmp));
            // Records a short file lacks then equal the current ones and are skipped.
            m_objStore.copyScheme(nCurScheme, pScratch, nKeyValSum);
            const int nRead = m_objStore.readSchemeFile(nCurScheme, pScratch);
            SNS_ASSERT_AT(site::kResetToLastParameters, SNS_SUCCESS == nRead,
                          "SNS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)",
                          "szTmp(%s), m_nKeyValSum(%d)\n", szTmp, static_cast<int>(nKeyValSum));
            if (SNS_ERR_NOT_READ == nRead || SNS_ERR_NO_FILE == nRead)
                bRet = false;
            else
                bRet = SNS_SUCCESS == m_objEngine.applyParameters(pScratch, nKeyValSum, true);
        }
        m_nFlags.clear(Flags::restoring_flag);
    }
    return bRet;
}

bool Controller::resetParameters() {
    if (calledBack()) {
        refuseCalledBack("resetParameters");
        return false;
    }
    // Taken before the controller lock, which a callback being waited for may need.
    DeliveryHold objHold(m_objEvents, true);
    SNS_HOST_LOCK(m_mutex);
    AssertScope objAsserts(m_objEvents);
    SNS_DBG(0, "resetting\n");
    // Waits for a worker switch in progress, then keeps every other switch out.
    waitAndClaim(Flags::resetting_flag);
    // Its shut-down and start-up are the reset's own; no other thread's may run meanwhile.
    const ThreadMark objMark(lifecycleMark());
    const u32 nSchemeSum = m_objStyle.schemeSum();
    SNS_ASSERT_AT(site::kResetParameters,
                  SNS_SUCCESS == m_objEngine.switchExclusive(static_cast<int>(nSchemeSum), false,
                                                             SwitchReason::FactoryReset),
                  "SNS_SUCCESS == switch_to(m_stSysConf.nSchemeSum)", "m_stSysConf.nSchemeSum(%d)\n",
                  static_cast<int>(nSchemeSum));
    bool bRemoved = false;
    {
        MutexLock objStorage(storageMutex());
        // The files must be gone, or the start-up below would load them again: a flash
        // that refuses the removal leaves the reset undone.
        const int nShell = sy_system(removeParamFilesCommand().c_str(), 30);
        bRemoved = 0 == nShell && !m_objStore.anyParamFileLeft();
        if (!bRemoved)
            SNS_WARN("factory reset: the parameter files were not removed (status %d); they stay in force\n",
                     nShell);
    }
    // uinitSysConf releases the style; the module copy is taken before it.
    const ModuleConfigure objStored = m_objStyle.storedModuleConfig();
    shutDown();
    const ModuleConfigure objModuleConfigure = restartModuleConfig(objStored);
    SNS_ASSERT_AT(site::kResetParameters, startUp(objModuleConfigure), "init(objModuleConfigure)", "");
    // The reset ends on scheme 0 whatever start-up chose, without applying it.
    const int nBefore = m_objStore.exchangeCurrent(0);
    if (0 != nBefore) m_objReporter.noteSwitch(nBefore, 0, SwitchReason::FactoryReset);
    // Every user scheme's file holds the factory set now, or the host learns which not.
    bool bStored = bRemoved && m_objStore.filesStored();
    for (u32 i = 0; i < m_objStore.schemeSum(); ++i) {
        const int nResult = bRemoved ? m_objStore.fileResult(static_cast<int>(i)) : SNS_ERR_NOT_STORED;
        m_objReporter.noteStored(static_cast<int>(i), nResult);
        bStored = bStored && SNS_SUCCESS == nResult;
    }
    m_nFlags.clear(Flags::resetting_flag);
    return bStored;
}

}  // namespace sensorctl
