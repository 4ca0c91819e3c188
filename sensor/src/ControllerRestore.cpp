// Undoing changes: one key, the current scheme's file, the factory reset.

#include <string.h>

#include <string>
#include <vector>

#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "DevicePath.h"
#include "KvMutexManager.h"
#include "SensorFile.h"
#include "SensorLog.h"
#include "framework/KvTime.h"

using Flags = SensorStateFlags;

int ISensorController::restore(int p_nKey) {
    KV_LOCK_GUARD(m_mutex);
    SNS_DBG(0, "p_nKey(%d)\n", p_nKey);
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    const int nCurScheme = m_nCurScheme.load();
    // With no scheme current there is nothing to restore from.
    int nPos = -1;
    if (isSchemeIndex(nCurScheme))
        nPos = sensorctl::findKeyPos(m_ppUserKeyVal[nCurScheme], m_nKeyValSum, static_cast<u32>(p_nKey));
    if (!SNS_ASSERT(-1 != nPos, "-1 != nPos", "restore key(%d) failed! make sure it is sensor ui key \n",
                    p_nKey))
        return -1;
    return applyParameters(&m_ppUserKeyVal[nCurScheme][nPos], 1, false);
}

bool ISensorController::restoreAeMode() {
    if (SNS_SUCCESS != restore(KEY_EXPOSE_MODE)) return false;
    return SNS_SUCCESS == restore(KEY_AUTO_FOCUS_MODE);
}

bool ISensorController::resetToLastParameters() {
    SNS_DBG(0, "");
    if (static_cast<u32>(m_nCurScheme.load()) >= m_nSchemeSumSeen.load()) return true;
    KV_LOCK_GUARD(m_mutex);
    bool bRet = true;
    {
        // Waits out a worker switch or a host set in progress; the scheme whose file is
        // read is the one current from here on. The flag is set only under the engine
        // lock: a set still running must not have its failures excused by the reload.
        std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
        m_nFlags.set(Flags::restoring_flag);
        const int nCurScheme = m_nCurScheme.load();
        if (isUserScheme(nCurScheme) && nullptr != m_pstKeyValTmp) {
            char szTmp[256];
            paramFileName(nCurScheme, szTmp, sizeof(szTmp));
            // Records a short file lacks then equal the current ones and are skipped.
            memcpy(m_pstKeyValTmp, m_ppUserKeyVal[nCurScheme], sizeof(KeyVal) * m_nKeyValSum);
            const int nRead = keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum);
            SNS_ASSERT(SNS_SUCCESS == nRead,
                       "SNS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)",
                       "szTmp(%s), m_nKeyValSum(%d)\n", szTmp, static_cast<int>(m_nKeyValSum));
            if (SNS_ERR_NOT_READ == nRead || SNS_ERR_NO_FILE == nRead) {
                bRet = false;
            } else {
                if (static_cast<size_t>(nCurScheme) < m_vecSchemeUnread.size())
                    m_vecSchemeUnread[nCurScheme] = false;
                bRet = SNS_SUCCESS == applyParameters(m_pstKeyValTmp, m_nKeyValSum, true);
            }
        }
        m_nFlags.clear(Flags::restoring_flag);
    }
    return bRet;
}

ModuleConfigure ISensorController::storedModuleConfig() const {
    const ModuleConfig& stModule = m_stSysConf.moduleConfig;
    ModuleConfigure objConfigure;
    objConfigure.setDetail(
        std::string(stModule.szDetail, strnlen(stModule.szDetail, sizeof(stModule.szDetail))));
    objConfigure.setModuleId(stModule.nModuleId);
    objConfigure.setParameters(
        std::string(stModule.szParameters, strnlen(stModule.szParameters, sizeof(stModule.szParameters))));
    return objConfigure;
}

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

bool ISensorController::resetParameters() {
    // Taken before the controller lock, which a callback being waited for may need.
    sensorctl::DeliveryHold objHold(m_pAddOns->events, true);
    KV_LOCK_GUARD(m_mutex);
    sensorctl::AssertScope objAsserts(m_pAddOns->events);
    SNS_DBG(0, "resetting\n");
    // Waits for a worker switch in progress, then keeps every other switch out.
    waitAndClaim(Flags::resetting_flag);
    const u32 nSchemeSum = m_stSysConf.nSchemeSum;
    SNS_ASSERT(
        SNS_SUCCESS == switchExclusive(static_cast<int>(nSchemeSum), false, SwitchReason::FactoryReset),
        "SNS_SUCCESS == switch_to(m_stSysConf.nSchemeSum)", "m_stSysConf.nSchemeSum(%d)\n",
        static_cast<int>(nSchemeSum));
    {
        std::lock_guard<std::mutex> objStorage(sensorctl::storageMutex());
        sy_system(sensorctl::removeParamFilesCommand().c_str(), 30);
    }
    // uinitSysConf releases the style; the module copy is taken before it.
    const ModuleConfigure objStored = storedModuleConfig();
    uinit();
    const ModuleConfigure objModuleConfigure = restartModuleConfig(objStored);
    SNS_ASSERT(init(objModuleConfigure), "init(objModuleConfigure)", "");
    // The reset ends on scheme 0 whatever start-up chose, without applying it.
    const int nBefore = m_nCurScheme.exchange(0);
    if (0 != nBefore) noteSwitch(nBefore, 0, SwitchReason::FactoryReset);
    m_nFlags.clear(Flags::resetting_flag);
    // The camera runs on the factory set either way; the host learns whether it is stored.
    return m_bFilesStored;
}
