// The style: the controller's system configuration with the merged style text, the
// dynamic style and the factory set made from it, the value rules learnt on the way,
// the ranges the sensor reports and the UI files the host fetches. Not exported.
#ifndef SENSOR_STYLE_CONFIG_H
#define SENSOR_STYLE_CONFIG_H

#include <atomic>
#include <string>

#include <sensordll/SensorTypes.h>
#include <sensordll/platform/ModuleConfigure.h>

#include "Bridge.h"
#include "Mutex.h"
#include "SensorInternal.h"
#include "SettingRules.h"

namespace sensorctl {

class StyleConfig {
public:
    explicit StyleConfig(Bridge& p_objBridge);
    // Releases a system configuration that no uinit released.
    ~StyleConfig();
    StyleConfig(const StyleConfig&) = delete;
    StyleConfig& operator=(const StyleConfig&) = delete;

    // Start-up: the system configuration for the module, with the machine information
    // read for it and the merged style's document handed out (initSysConf's result).
    int start(const ModuleConfigure& p_objModuleConfigure, MachineInfo& p_objMachineInfo,
              sensorinternal::MergedStyle& p_objMerged) EXCLUDES(m_objStyleLock);
    // The factory set out of the dynamic style (getFctData's result), and the value rules
    // learnt on the same walk.
    int readFactorySet(KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity,
                       sensorinternal::MergedStyle& p_objMerged) EXCLUDES(m_objStyleLock);
    // Releases the system configuration's texts; a second call releases nothing.
    void release() EXCLUDES(m_objStyleLock);

    u32 schemeSum() const EXCLUDES(m_objStyleLock);
    // The scheme count for the one check made before the controller lock: a factory reset
    // rewrites the configuration meanwhile.
    u32 schemeSumSeen() const { return m_nSchemeSumSeen.load(); }
    int getSensorType() const EXCLUDES(m_objStyleLock);
    // The module's detail text.
    std::string detail() const EXCLUDES(m_objStyleLock);
    // The module configuration as start-up copied it.
    ModuleConfigure storedModuleConfig() const EXCLUDES(m_objStyleLock);

    bool getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange);
    std::string getUIStyleFile() EXCLUDES(m_objStyleLock);
    std::string getUILanguageFile(int p_nLanguageId) EXCLUDES(m_objStyleLock);
    std::string getUICommonFile(int p_nLanguageId) EXCLUDES(m_objStyleLock);

    // The style's limits on a host's value (SettingRules::judge).
    void judge(const KeyVal& p_stKeyVal, const KeyStanding& p_stStanding, PairVerdict& p_stOut) const
        EXCLUDES(m_objStyleLock);
    // A setting's limits as start-up adapted them (SettingRules::limits).
    bool limits(u32 p_nKey, SettingLimits& p_stOut) const EXCLUDES(m_objStyleLock);

    // The wide-dynamic-range option is offered.
    bool showWDR() const { return m_bShowWDRFalg.load(); }
    void setShowWDR(bool p_bShow) { m_bShowWDRFalg.store(p_bShow); }

    Mutex& lock() RETURN_CAPABILITY(m_objStyleLock) { return m_objStyleLock; }
    SysConfig& sysConf() REQUIRES(m_objStyleLock) { return m_stSysConf; }
    const SettingRules& rules() const REQUIRES(m_objStyleLock) { return m_objRules; }

private:
    Bridge& m_objBridge;
    mutable Mutex m_objStyleLock;
    SysConfig m_stSysConf GUARDED_BY(m_objStyleLock);
    // m_stSysConf owns its style text (released once, by the first uinit).
    bool m_bSysConfHeld GUARDED_BY(m_objStyleLock) = false;
    std::atomic<u32> m_nSchemeSumSeen{0};
    std::atomic<bool> m_bShowWDRFalg{true};
    // The style's limits and the sensor's value lists, for the value checks.
    SettingRules m_objRules GUARDED_BY(m_objStyleLock);
};

}  // namespace sensorctl

#endif
