// Ranges of the exposure and lens settings, and the UI files the host fetches.
#include <stdio.h>
#include <string.h>

#include <string>

#include "Controller.h"
#include "KvMutexManager.h"
#include "SensorFile.h"
#include "SensorInternal.h"
#include "SensorLog.h"
#include "ia_ioctrl.h"

using sensorctl::Controller;

namespace {

// The settings whose supported values the host may list.
bool isRangeCommand(int p_nCmd) {
    return p_nCmd == KEY_MAX_SHUTTER || p_nCmd == KEY_FIX_SHUTTER || p_nCmd == KEY_IRIS_POSITION ||
           p_nCmd == KEY_AUTO_FOCUS_NEAR_LIMIT;
}

// The driver's own count is bounded by the size of cmd_list before the loop uses it as an index
// limit.
bool isListed(const ia_dynamic_params_cmds_st& p_stCmds, int p_nCmd) {
    const int nCount = sensorinternal::boundedCount(p_stCmds.cmd_cnt, IA_DYNAMIC_CMDS_MAX);
    for (int i = 0; i < nCount; ++i)
        if (p_stCmds.cmd_list[i] == p_nCmd) return true;
    return false;
}

// The language with this id, else the first one; null when the table is empty.
const LanguageConfig* chooseLanguage(const SysConfig& p_stSysConf, int p_nLanguageId) {
    // The result points into the table of p_stSysConf, so callers copy the text out while they
    // still hold m_mutex. With ids 3 and 7 in the table, asking for 9 gives the entry of 3.
    if (p_stSysConf.pLanguage == nullptr || p_stSysConf.nLanguageSum == 0) return nullptr;
    for (u32 i = 0; i < p_stSysConf.nLanguageSum; ++i)
        if (p_stSysConf.pLanguage[i].nLanguageId == p_nLanguageId) return &p_stSysConf.pLanguage[i];
    return &p_stSysConf.pLanguage[0];
}

// Building a std::string from a null pointer is undefined, so a missing file name becomes empty
// text here.
std::string textOrEmpty(const char* p_szText) {
    return p_szText != nullptr ? std::string(p_szText) : std::string();
}

}  // namespace

// True does not promise a list: p_nDefault and p_strRange are filled only for an attribute of type
// 0.
bool Controller::getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange) {
    ia_dynamic_params_cmds_st stCmds;
    // Zeroed so that a failed query which writes nothing leaves a count of 0; the command then
    // counts as not listed and the method returns false.
    memset(&stCmds, 0, sizeof(stCmds));
    const int nListRet =
        ia_ioctrl_v2(m_nCameraID - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stCmds);
    SNS_ASSERT(SNS_SUCCESS == nListRet,
               "SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
               "(void*)(&dnaCmdList))",
               "");
    if (!isRangeCommand(p_nCmd) || !isListed(stCmds, p_nCmd)) return false;

    // Cleared first: a query the zoom/focus lock drops then reads as default 0, no items.
    ia_dynamic_params_attr_st stDynamicParam;
    memset(&stDynamicParam, 0, sizeof(stDynamicParam));
    const int nRangeRet = doIaCmd(static_cast<u32>(p_nCmd), IA_CMD_OPT_GET_PARAM_RNAGE, &stDynamicParam);
    SNS_ASSERT(SNS_SUCCESS == nRangeRet,
               "SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&stDynamicParam))", "");
    // Only type 0 is read as an item list; for another type both outputs stay as the caller passed
    // them. A cleared, unanswered record also has type 0 and so goes on below.
    if (stDynamicParam.attr_type != 0) return true;

    p_nDefault = stDynamicParam.default_val;
    const int nItems = sensorinternal::boundedCount(stDynamicParam.items_cnt, IA_DYNAMIC_ITEMS_MAX);
    // Items are appended with a space between them: 25, 50 and 100 add "25 50 100". Text already
    // in p_strRange is kept.
    for (int i = 0; i < nItems; ++i) {
        if (i > 0) p_strRange += ' ';
        p_strRange += std::to_string(stDynamicParam.item[i]);
    }
    printf("cmd=%d DefaltParam=%d strParamRange=%s\n", p_nCmd, p_nDefault, p_strRange.c_str());
    return true;
}

std::string Controller::getUIStyleFile() {
    KV_LOCK_GUARD(m_mutex);
    std::string strTmp;
    // A null style name is passed on as empty text.
    const char* szStyle = m_stSysConf.szUIStyle != nullptr ? m_stSysConf.szUIStyle : "";
    const int nRet = getDnaStyle(m_nCameraID, szStyle, strTmp, m_bShowWDRFalg.load());
    SNS_ASSERT(SNS_SUCCESS == nRet,
               "SNS_SUCCESS == getDnaStyle(m_nCameraID,m_stSysConf.szUIStyle, strTmp,m_bShowWDRFalg)", "");
    SNS_INFO(0, "%s\n", strTmp.c_str());
    return strTmp;
}

// Empty text covers both an empty language table and an entry without a file name.
std::string Controller::getUILanguageFile(int p_nLanguageId) {
    KV_LOCK_GUARD(m_mutex);
    SNS_DBG(0, "LanguageId(%d)\n", p_nLanguageId);
    const LanguageConfig* pLanguage = chooseLanguage(m_stSysConf, p_nLanguageId);
    return pLanguage != nullptr ? textOrEmpty(pLanguage->szLanguageFile) : std::string();
}

// Chooses its entry as getUILanguageFile does, so both files fetched for one id come from the same
// language, also when the id is unknown.
std::string Controller::getUICommonFile(int p_nLanguageId) {
    KV_LOCK_GUARD(m_mutex);
    SNS_DBG(0, "LanguageId(%d)\n", p_nLanguageId);
    const LanguageConfig* pLanguage = chooseLanguage(m_stSysConf, p_nLanguageId);
    return pLanguage != nullptr ? textOrEmpty(pLanguage->szCommonFile) : std::string();
}
