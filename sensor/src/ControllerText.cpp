// Values by number and as text: the host's set, get and sensor-check entries.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/StringHandler.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "Controller.h"
#include "ControllerPrivate.h"
#include "ReportSites.h"
#include "SensorInternal.h"

namespace sensorctl {

namespace {

// Infrared settings that the current scheme lacks read as -1 ("not offered") without
// asking the library.
bool isInfraredKey(int p_nKey) {
    switch (p_nKey) {
        case KEY_IR_SWITCH:
        case KEY_IR_MODE:
        case KEY_IR_MANUAL_STRG_NEAR:
        case KEY_IR_MANUAL_STRG_MEDIUM:
        case KEY_IR_MANUAL_STRG_FAR:
            return true;
        default:
            return false;
    }
}

constexpr int kSensorCheckRead = 2;

// One field of an id list, read as atoi reads it, except that a number that does not fit
// [min, max] fails instead of overflowing.
bool idField(const std::string& p_strField, int64_t p_nMin, int64_t p_nMax, int32_t& p_nValue) {
    // The first parse runs on the copy pProbe and only tells whether there is a number at all;
    // pBegin stays at the start for the parse that checks the range.
    const char* pBegin = p_strField.c_str();
    const char* pEnd = pBegin + p_strField.size();
    const char* pProbe = pBegin;
    int32_t nIgnored = 0;
    // A field without a number is atoi's 0.
    if (!sensorinternal::parseDecimal(&pProbe, pEnd, &nIgnored)) {
        p_nValue = 0;
        return true;
    }
    int64_t nNumber = 0;
    if (!sensorinternal::parseDecimalInRange(&pBegin, pEnd, p_nMin, p_nMax, &nNumber)) return false;
    // The cast through uint32_t keeps the low 32 bits: where the range admits a number above
    // INT32_MAX, such as 4294967295, the result is the int with the same bits, -1.
    p_nValue = static_cast<int32_t>(static_cast<uint32_t>(nNumber));
    return true;
}

}  // namespace

int Controller::setParameters(const std::string& p_strParameters, bool p_bUpdateCache) {
    if (stateInFlux()) {
        refuseCalledBack("setParameters");
        KeyVal stFirst = KeyVal();
        u32 nCount = 0;
        keyval_str2st(p_strParameters, &stFirst, 1, nCount);
        return 0 == nCount ? 0 : -static_cast<int>(stFirst.key);
    }
    SNS_HOST_ENTRY();
    SNS_DBG(0, "p_Parameters1111111111(%s)\n", p_strParameters.c_str());
    return m_objEngine.setText(p_strParameters, p_bUpdateCache);
}

int Controller::setParameter(int p_nKey, int p_nValue, bool p_bUpdateCache) {
    if (stateInFlux()) {
        refuseCalledBack("setParameter");
        return -p_nKey;
    }
    SNS_HOST_ENTRY();
    SNS_DBG(0, "p_Parameters22222222222(%d, %d)\n", p_nKey, p_nValue);
    KeyVal stKeyVal = {static_cast<u32>(p_nKey), p_nValue};
    return m_objEngine.setParameters(&stKeyVal, 1, p_bUpdateCache);
}

bool Controller::getParameter(int p_nKey, int& p_nVal) {
    if (stateInFlux()) {
        refuseCalledBack("getParameter");
        return false;
    }
    SNS_HOST_ENTRY();
    AssertScope objAsserts(m_objEvents);
    SNS_DBG(0, "p_nKey(%d)\n", p_nKey);
    {
        EngineHold objEngine(m_objEngine);
        u32 nStored = static_cast<u32>(-1);
        if (m_objStore.getKeyValFromCache(static_cast<u32>(m_objStore.current()), static_cast<u32>(p_nKey),
                                          nStored) >= 0) {
            p_nVal = static_cast<int>(nStored);
            return true;
        }
    }
    if (isInfraredKey(p_nKey)) {
        p_nVal = -1;
        return true;
    }
    // Keys no scheme holds are asked of the library by their own number, unless that
    // command would fill a record into the caller's one int.
    const u32 nCmd = static_cast<u32>(p_nKey);
    const int nRet =
        takesOneWord(nCmd, IA_CMD_OPT_GET) ? m_objBridge.doIaCmd(nCmd, IA_CMD_OPT_GET, &p_nVal) : kRefusedCmd;
    SNS_ASSERT_AT(site::kGetParameter, SNS_SUCCESS == nRet,
                  "SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)", "get key(%d) val from 2a err",
                  p_nKey);
    return SNS_SUCCESS == nRet;
}

// Ids that do not fit or cannot be read are left out rather than failing the whole list, so the
// caller must match pairs by key, not by position. Each id takes the locks anew inside
// getParameter.
bool Controller::getParameters(const std::string& p_strIds, std::string& p_strOut) {
    std::vector<std::string> vecIds;
    if (!parseSensorParameter(p_strIds, vecIds)) {
        printf("%s%d getParameters fail p_strIds = %s \n", __FILE__, __LINE__, p_strIds.c_str());
        return false;
    }
    // Cleared only once the list has parsed; a malformed list leaves the caller's text as it was.
    p_strOut.clear();
    int nValue = 0;
    for (const std::string& strId : vecIds) {
        int32_t nKey = 0;
        if (!idField(strId, sensorinternal::kKeyTextMin, sensorinternal::kKeyTextMax, nKey)) continue;
        if (!getParameter(nKey, nValue)) continue;
        // The longest pair, two ints of 11 characters with brackets and comma, takes 25 characters
        // and the terminator, so 32 bytes hold it.
        char szPair[32];
        snprintf(szPair, sizeof(szPair), "(%d,%d)", nKey, nValue);
        p_strOut += szPair;
    }
    printf("@@ out_Parameters = %s @@\n", p_strOut.c_str());
    return true;
}

bool Controller::getAllParameters(std::string& p_strOut) {
    if (stateInFlux()) {
        refuseCalledBack("getAllParameters");
        return false;
    }
    SNS_HOST_ENTRY();
    AssertScope objAsserts(m_objEvents);
    EngineHold objEngine(m_objEngine);
    const int nCurScheme = m_objStore.current();
    if (m_objStore.isSchemeIndex(nCurScheme)) {
        // The sensor corrects the stored values of its dynamic settings; the values before
        // tell what changed.
        std::vector<KeyVal> vecScheme = m_objStore.scheme(nCurScheme);
        const std::vector<KeyVal> vecBefore = vecScheme;
        const u32 nKeyValSum = static_cast<u32>(vecScheme.size());
        KeyVal stNone = KeyVal();
        KeyVal* pScheme = vecScheme.empty() ? &stNone : vecScheme.data();
        const int nRet = keyval_correct(m_objBridge.channel() - 1, pScheme, nKeyValSum);
        const bool bEvents = m_objReporter.eventsWanted();
        for (u32 i = 0; i < nKeyValSum; ++i) {
            if (vecBefore[i].value == vecScheme[i].value) continue;
            m_objStore.setKeyValToCache(static_cast<u32>(nCurScheme), vecScheme[i].key,
                                        static_cast<u32>(vecScheme[i].value), true);
            if (bEvents)
                m_objReporter.noteCorrected(vecScheme[i].key, vecBefore[i].value, vecScheme[i].value);
        }
        SNS_ASSERT_AT(
            site::kGetAllParameters, SNS_SUCCESS == nRet,
            "SNS_SUCCESS == keyval_correct(m_nCameraID-1,m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum)",
            "m_nCurScheme(%d) m_nKeyValSum(%d)\n", nCurScheme, static_cast<int>(nKeyValSum));
        keyval_st2str(p_strOut, pScheme, nKeyValSum);
    }
    SNS_DBG(0, "current scheme: %d\n%s\n", nCurScheme, p_strOut.c_str());
    return true;
}

// The whole text must be a single bracketed list. "(3,7)" has its first ')' at position 4, the
// last character, and yields "3" and "7"; "()" fails because its ')' is at 1, and "(3)(7)" because
// its first ')' is not the last character.
bool Controller::parseSensorParameter(const std::string& p_strText, std::vector<std::string>& p_vecItems) {
    if (p_strText.empty()) return false;
    if (p_strText.find('(') != 0) return false;
    const size_t nClose = p_strText.find(')');
    if (nClose == std::string::npos || nClose != p_strText.size() - 1 || nClose < 2) return false;
    StringHandler::split(p_strText.substr(1, nClose - 1), p_vecItems, ",");
    return !p_vecItems.empty();
}

// Asks the library directly, without the scheme cache; p_nValue holds a status only when this
// returns true.
bool Controller::getCmdExecStatus(int p_nCmd, int& p_nValue) {
    if (SNS_SUCCESS != m_objBridge.doIaCmd(static_cast<u32>(p_nCmd), IA_CMD_OPT_GET_EXEC_STATUS, &p_nValue))
        return false;
    SNS_DBG(0, "=================  get exec status cmd(0x%x)       value(%d)   ======================\n",
            static_cast<unsigned>(p_nCmd), p_nValue);
    return true;
}

int Controller::SensorCheck(std::string& p_strText) {
    std::vector<std::string> vecFields;
    ia_sensor_check_st stCheck = {0, 0, 0, 0};
    // The order matters: the size is checked before the fields are indexed. Fields after the third
    // are ignored.
    const bool bParsed = parseSensorParameter(p_strText, vecFields) && vecFields.size() >= 3 &&
                         idField(vecFields[0], INT32_MIN, INT32_MAX, stCheck.param1) &&
                         idField(vecFields[1], INT32_MIN, INT32_MAX, stCheck.param2) &&
                         idField(vecFields[2], INT32_MIN, INT32_MAX, stCheck.param3);
    if (!bParsed) {
        printf("%s%d getParameters fail p_strIds = %s \n", __FILE__, __LINE__, p_strText.c_str());
        return 0;
    }
    // A second field of 2 asks for a reading; anything else writes.
    const bool bRead = stCheck.param2 == kSensorCheckRead;
    const int nRet = ia_ioctrl_v2(m_objBridge.channel() - 1, IA_CMD_SENSOR_CHECK,
                                  bRead ? IA_CMD_OPT_GET : IA_CMD_OPT_SET, &stCheck);
    // Only a reading replaces the caller's text: "(1,2,0)" comes back as the bare result, without
    // brackets. A write leaves the text as it was.
    if (bRead) p_strText = std::to_string(stCheck.result);
    return nRet;
}

bool Controller::getBeaway(int& p_nVal) { return getParameter(KEY_BEAWAY, p_nVal); }

bool Controller::getMirrorValue(int& p_nVal) { return getParameter(KEY_MIRROR, p_nVal); }

bool Controller::setMirrorMode(int p_nVal) {
    // The set updates the cache, so that the flush below has the new value to store; a failed set
    // skips the flush.
    if (SNS_SUCCESS != setParameter(KEY_MIRROR, p_nVal, true)) return false;
    // The mirror must survive a restart: not stored is not done.
    return SNS_SUCCESS == flush();
}

// Unlike setMirrorMode this does not flush, so true means the value was taken, not that it is
// stored.
bool Controller::setDNMode(int p_nVal) { return SNS_SUCCESS == setParameter(KEY_DN_MODE, p_nVal, true); }

}  // namespace sensorctl
