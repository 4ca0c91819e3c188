// The system configuration, the factory set and the value rules of a start, the ranges
// of the exposure and lens settings, and the UI files the host fetches.
#include "StyleConfig.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include <sensordll/SensorLog.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "ReportSites.h"
#include "SensorFile.h"
#include "sensor.h"

namespace sensorctl {
namespace {

// The settings whose supported values the host may list.
bool isRangeCommand(int p_nCmd) {
    // getSensorParamRange answers false for any other command, even one the sensor lists.
    return p_nCmd == KEY_MAX_SHUTTER || p_nCmd == KEY_FIX_SHUTTER || p_nCmd == KEY_IRIS_POSITION ||
           p_nCmd == KEY_AUTO_FOCUS_NEAR_LIMIT;
}

bool isListed(const ia_dynamic_params_cmds_st& p_stCmds, int p_nCmd) {
    // The count comes from the driver, so it goes through boundedCount with the array's capacity
    // before it limits the loop.
    const int nCount = sensorinternal::boundedCount(p_stCmds.cmd_cnt, IA_DYNAMIC_CMDS_MAX);
    for (int i = 0; i < nCount; ++i)
        if (p_stCmds.cmd_list[i] == p_nCmd) return true;
    return false;
}

// The language with this id, else the first one; null when the table is empty.
const LanguageConfig* chooseLanguage(const SysConfig& p_stSysConf, int p_nLanguageId) {
    // Both tests are needed for the fallback to entry 0 to be valid. The result points into the
    // configuration, so callers must use it while they still hold the style lock.
    if (p_stSysConf.pLanguage == nullptr || p_stSysConf.nLanguageSum == 0) return nullptr;
    for (u32 i = 0; i < p_stSysConf.nLanguageSum; ++i)
        if (p_stSysConf.pLanguage[i].nLanguageId == p_nLanguageId) return &p_stSysConf.pLanguage[i];
    return &p_stSysConf.pLanguage[0];
}

std::string textOrEmpty(const char* p_szText) {
    // Building a std::string from a null pointer is undefined, so a missing text becomes an empty
    // string here.
    return p_szText != nullptr ? std::string(p_szText) : std::string();
}

}  // namespace

// Zeroing gives the getters a defined state before start: null text pointers, which they test for,
// and a scheme count of 0.
StyleConfig::StyleConfig(Bridge& p_objBridge) : m_objBridge(p_objBridge) {
    MutexLock objLock(m_objStyleLock);
    memset(&m_stSysConf, 0, sizeof(m_stSysConf));
}

StyleConfig::~StyleConfig() { release(); }

int StyleConfig::start(const ModuleConfigure& p_objModuleConfigure, MachineInfo& p_objMachineInfo,
                       sensorinternal::MergedStyle& p_objMerged) {
    MutexLock objLock(m_objStyleLock);
    const int nRet = sensorinternal::initSysConf(m_objBridge.channel(), p_objModuleConfigure, &m_stSysConf,
                                                 p_objMachineInfo, &p_objMerged);
    // Set whatever nRet says, so release also passes the configuration of a failed start to
    // uinitSysConf.
    m_bSysConfHeld = true;
    // An atomic copy, so that schemeSumSeen can answer without waiting for the style lock.
    m_nSchemeSumSeen = m_stSysConf.nSchemeSum;
    return nRet;
}

// Call it after start, which fills the style text and the merged document used here. The lock is
// held from clearing the rules to compacting them, so judge and limits cannot see a half-built
// set.
int StyleConfig::readFactorySet(KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity,
                                sensorinternal::MergedStyle& p_objMerged) {
    MutexLock objLock(m_objStyleLock);
    // The value checks learn the style's limits and the sensor's lists on the same walk.
    m_objRules.clear();
    const int nRet =
        factoryData(m_objBridge.channel(), m_stSysConf.szUIStyle != nullptr ? m_stSysConf.szUIStyle : "",
                    p_pKeyVal, p_pnKeyValNum, m_bShowWDRFalg.load(), p_nCapacity, &m_objRules, &p_objMerged);
    // Done after the walk, because adding further rules would make the vectors grow again.
    m_objRules.compact();
    return nRet;
}

void StyleConfig::release() {
    MutexLock objLock(m_objStyleLock);
    // The flag makes the destructor harmless after an explicit release, and skips the work when
    // start never ran.
    if (!m_bSysConfHeld) return;
    uinitSysConf(&m_stSysConf);
    m_bSysConfHeld = false;
}

u32 StyleConfig::schemeSum() const {
    MutexLock objLock(m_objStyleLock);
    return m_stSysConf.nSchemeSum;
}

int StyleConfig::getSensorType() const {
    MutexLock objLock(m_objStyleLock);
    return m_stSysConf.moduleConfig.nModuleId;
}

std::string StyleConfig::detail() const {
    MutexLock objLock(m_objStyleLock);
    const ModuleConfig& stModule = m_stSysConf.moduleConfig;
    // strnlen stops at the end of the array, so a text that fills it without a terminator is still
    // read within its bounds.
    return std::string(stModule.szDetail, strnlen(stModule.szDetail, sizeof(stModule.szDetail)));
}

ModuleConfigure StyleConfig::storedModuleConfig() const {
    MutexLock objLock(m_objStyleLock);
    const ModuleConfig& stModule = m_stSysConf.moduleConfig;
    ModuleConfigure objConfigure;
    objConfigure.setDetail(
        std::string(stModule.szDetail, strnlen(stModule.szDetail, sizeof(stModule.szDetail))));
    objConfigure.setModuleId(stModule.nModuleId);
    objConfigure.setParameters(
        std::string(stModule.szParameters, strnlen(stModule.szParameters, sizeof(stModule.szParameters))));
    return objConfigure;
}

void StyleConfig::judge(const KeyVal& p_stKeyVal, const KeyStanding& p_stStanding, PairVerdict& p_stOut) const {
    MutexLock objLock(m_objStyleLock);
    m_objRules.judge(p_stKeyVal, p_stStanding, p_stOut);
}

bool StyleConfig::limits(u32 p_nKey, SettingLimits& p_stOut) const {
    MutexLock objLock(m_objStyleLock);
    return m_objRules.limits(p_nKey, p_stOut);
}

// Answers true when the command is one of the four and the sensor lists it; only then is its range
// queried. The style lock is not taken, since just the bridge is used. The outputs are written
// only for a value list.
bool StyleConfig::getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange) {
    ia_dynamic_params_cmds_st stCmds;
    memset(&stCmds, 0, sizeof(stCmds));
    const int nListRet =
        ia_ioctrl_v2(m_objBridge.channel() - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stCmds);
    SNS_ASSERT_AT(
        site::kGetSensorParamRange, SNS_SUCCESS == nListRet,
        "SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
        "(void*)(&dnaCmdList))",
        "");
    // This comes after the list query because isListed searches its result.
    if (!isRangeCommand(p_nCmd) || !isListed(stCmds, p_nCmd)) return false;

    // Cleared first: a query the zoom/focus lock drops then reads as default 0, no items.
    ia_dynamic_params_attr_st stDynamicParam;
    memset(&stDynamicParam, 0, sizeof(stDynamicParam));
    const int nRangeRet =
        m_objBridge.doIaCmd(static_cast<u32>(p_nCmd), IA_CMD_OPT_GET_PARAM_RNAGE, &stDynamicParam);
    SNS_ASSERT_AT(site::kGetSensorParamRange, SNS_SUCCESS == nRangeRet,
                  "SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&stDynamicParam))", "");
    // Not a value list, so there are no items to print: the answer is still true, but the default
    // and the text stay as the caller passed them.
    if (stDynamicParam.attr_type != 0) return true;

    p_nDefault = stDynamicParam.default_val;
    const int nItems = sensorinternal::boundedCount(stDynamicParam.items_cnt, IA_DYNAMIC_ITEMS_MAX);
    for (int i = 0; i < nItems; ++i) {
        // The separator goes before each item but the first, so 1, 2 and 4 add "1 2 4". The text
        // is appended to whatever p_strRange already holds.
        if (i > 0) p_strRange += ' ';
        p_strRange += std::to_string(stDynamicParam.item[i]);
    }
    printf("cmd=%d DefaltParam=%d strParamRange=%s\n", p_nCmd, p_nDefault, p_strRange.c_str());
    return true;
}

// The style is built anew on each call with the current wide-dynamic-range flag, so a change
// through setShowWDR shows in the next call. The lock is held throughout because szStyle points
// into the configuration.
std::string StyleConfig::getUIStyleFile() {
    MutexLock objLock(m_objStyleLock);
    std::string strTmp;
    const char* szStyle = m_stSysConf.szUIStyle != nullptr ? m_stSysConf.szUIStyle : "";
    const int nRet = getDnaStyle(m_objBridge.channel(), szStyle, strTmp, m_bShowWDRFalg.load());
    SNS_ASSERT_AT(site::kGetUIStyleFile, SNS_SUCCESS == nRet,
                  "SNS_SUCCESS == getDnaStyle(m_nCameraID,m_stSysConf.szUIStyle, strTmp,m_bShowWDRFalg)", "");
    SNS_INFO(0, "%s\n", strTmp.c_str());
    return strTmp;
}

std::string StyleConfig::getUILanguageFile(int p_nLanguageId) {
    MutexLock objLock(m_objStyleLock);
    SNS_DBG(0, "LanguageId(%d)\n", p_nLanguageId);
    const LanguageConfig* pLanguage = chooseLanguage(m_stSysConf, p_nLanguageId);
    // The text is copied into the returned string before the lock is released. An empty result
    // means either no language table or no file text for the chosen entry.
    return pLanguage != nullptr ? textOrEmpty(pLanguage->szLanguageFile) : std::string();
}

std::string StyleConfig::getUICommonFile(int p_nLanguageId) {
    MutexLock objLock(m_objStyleLock);
    SNS_DBG(0, "LanguageId(%d)\n", p_nLanguageId);
    // The same choice as in getUILanguageFile, so for an unknown id both files come from the first
    // entry of the table.
    const LanguageConfig* pLanguage = chooseLanguage(m_stSysConf, p_nLanguageId);
    return pLanguage != nullptr ? textOrEmpty(pLanguage->szCommonFile) : std::string();
}

}  // namespace sensorctl
