// Start-up and shut-down of a controller.

#include <string.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "DevicePath.h"
#include "SensorFile.h"
#include "SensorInternal.h"
#include "SensorLog.h"
#include "framework/KvTime.h"
#include "sensor.h"

using Flags = SensorStateFlags;

namespace sensorctl {

std::mutex& storageMutex() {
    static std::mutex s_objMutex;
    return s_objMutex;
}

std::string removeParamFilesCommand() {
    // The root is quoted; the glob after it stays open for the shell.
    static const char kVerb[] = "rm -rf ";
    static_assert(sizeof(SNS_REMOVE_PARAM_FILES_CMD) > sizeof(kVerb), "the command names a pattern");
    const char* szPattern = &SNS_REMOVE_PARAM_FILES_CMD[sizeof(kVerb) - 1];
    return std::string(kVerb) + deviceRootShellQuoted() + szPattern;
}

}  // namespace sensorctl

namespace {

constexpr const char* kHi3516AV200 = "Hi3516AV200";
constexpr const char* kHi3516AV200Thermal = "Hi3516AV200Thermal";
constexpr int kSmallStreamHeight = 255;

// Settings of the LPR unit's night scheme when its file is first written.
struct NightDefault {
    u32 key;
    s32 value;
};
constexpr NightDefault kLPRNightDefaults[] = {
    {KEY_DN_MODE, 0}, {KEY_MAX_SHUTTER, 18},         {KEY_METER_AREA, 1},
    {KEY_IR_MODE, 2}, {KEY_IR_MANUAL_STRG_NEAR, 40},
};

// A detail field in seconds, read as the detail fields write numbers (signed); 0 when
// absent.
long long detailSeconds(const char* p_szDetail, const char* p_szField) {
    char szValue[10] = {};
    if (0 != getDetailFieldToStr(p_szDetail, p_szField, szValue)) return 0;
    return sensorinternal::decimalValue(szValue);
}

bool fileExists(const char* p_szDeviceName) { return 0 == access(devicePath(p_szDeviceName).c_str(), F_OK); }

}  // namespace

bool ISensorController::init(const ModuleConfigure& p_objModuleConfigure) {
    // No callback reads the state while it is built; start-up's events follow.
    sensorctl::DeliveryHold objHold(m_pAddOns->events, false);
    sensorctl::AssertScope objAsserts(m_pAddOns->events);
    m_nFlags.clear(Flags::initialized_flag);
    m_nFlags.set(Flags::initializing_flag);
    m_bFilesStored = true;
    // Left by writes that a power cut or a kill interrupted; nothing else removes them.
    sensorinternal::removeStaleTemporaries();

    // The machine information is read once per start, here; the merged style is parsed
    // once, its document going on to the dynamic style.
    MachineInfo objMachineInfo;
    sensorinternal::MergedStyle objMergedStyle;
    SNS_ASSERT(SNS_SUCCESS == sensorinternal::initSysConf(m_nCameraID, p_objModuleConfigure, &m_stSysConf,
                                                          objMachineInfo, &objMergedStyle),
               "SNS_SUCCESS == initSysConf(m_nCameraID,p_objModuleConfigure, &m_stSysConf)", "");
    m_bSysConfHeld = true;
    m_nSchemeSumSeen = m_stSysConf.nSchemeSum;
    readDayNightCalm();

    // The factory buffer and the LPR scratch array share the map's capacity.
    const u32 nCapacity = m_nKeyCmdNum;
    m_pFctKeyVal = new KeyVal[nCapacity]();
    m_pstKeyValLPR = new KeyVal[nCapacity]();
    m_nKeyValSum = 0;
    // The value checks learn the style's limits and the sensor's lists on the same walk.
    sensorctl::SettingRules objRules;
    SNS_ASSERT(SNS_SUCCESS == sensorctl::factoryData(
                                  m_nCameraID, m_stSysConf.szUIStyle != nullptr ? m_stSysConf.szUIStyle : "",
                                  m_pFctKeyVal, &m_nKeyValSum, m_bShowWDRFalg.load(), nCapacity, &objRules,
                                  &objMergedStyle),
               "SNS_SUCCESS == getFctData(m_nCameraID,m_stSysConf.szUIStyle, m_pFctKeyVal, "
               "&m_nKeyValSum,m_bShowWDRFalg)",
               "m_nKeyValSum(%d)\n", static_cast<int>(m_nKeyValSum));
    if (m_nKeyValSum > nCapacity) m_nKeyValSum = nCapacity;
    {
        std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
        m_pAddOns->rules = std::move(objRules);
    }

    allocateSchemes();
    SNS_DBG(0, "m_nKeyCmdNum(%d), m_nKeyValNum(%d)\n", static_cast<int>(m_nKeyCmdNum),
            static_cast<int>(m_nKeyValSum));
    KeyVal* pFactory = m_pFctKeyVal;
    m_pFctKeyVal = nullptr;
    if (nullptr != m_ppUserKeyVal) {
        // Every scheme starts as the factory set, so a short or damaged file leaves
        // factory values behind, never stale memory.
        for (u32 i = 0; i <= m_stSysConf.nSchemeSum; ++i)
            memcpy(m_ppUserKeyVal[i], pFactory, sizeof(KeyVal) * m_nKeyValSum);
        m_pFctKeyVal = m_ppUserKeyVal[m_stSysConf.nSchemeSum];
    }
    delete[] pFactory;

    // The version file and the parameter-file removal are shared by every controller of
    // the process: one start-up at a time checks, removes, loads and stamps them.
    std::unique_lock<std::mutex> objStorage(sensorctl::storageMutex());
    const bool bVersionCurrent = checkVersion();

    DeviceType objDeviceType;
    objDeviceType.setDeviceTypeId(objMachineInfo.getDeviceType());
    const std::string strDetail(
        m_stSysConf.moduleConfig.szDetail,
        strnlen(m_stSysConf.moduleConfig.szDetail, sizeof(m_stSysConf.moduleConfig.szDetail)));
    if (DeviceType::LPR == objDeviceType.getDeviceTypeId() &&
        std::string::npos == strDetail.find("(isInfrared=0)") &&
        std::string::npos == strDetail.find("(isInfrared=1)")) {
        m_bLPRMode = true;
    }

    if (nullptr != m_ppUserKeyVal) loadSchemes();

    // Rewritten only when it changes: a start on a current file writes nothing to flash.
    if (!bVersionCurrent &&
        !SNS_ASSERT(SNS_SUCCESS == setVersion(m_nVersion), "SNS_SUCCESS == setVersion(m_nVersion)",
                    "m_nVersion(%d)\n", static_cast<int>(m_nVersion)))
        m_bFilesStored = false;
    objStorage.unlock();

    buildKeyCmdMap();
    m_pstKeyValTmp = new KeyVal[m_nKeyValSum]();

    if (!m_bDNScheme.load() && !m_bTimeScheme.load()) switchExclusive(0, false, SwitchReason::StartUp);
    sensorThread();

    SNS_ASSERT(m_pSensorThread->start(), "m_pSensorThread->start()", "");

    checkStreams(objMachineInfo.getHardwareModel());

    m_nFlags.clear(Flags::initializing_flag);
    m_nFlags.set(Flags::initialized_flag);
    SNS_DBG(0, "ISensorController::initSensor  success\n");
    return true;
}

void ISensorController::readDayNightCalm() {
    // Absent fields mean no dwell and no hold; so does a field out of range, reported.
    const char* szDetail = m_stSysConf.moduleConfig.szDetail;
    const long long nDwell = detailSeconds(szDetail, "dn_dwell");
    const long long nHold = detailSeconds(szDetail, "dn_hold");
    const bool bDwell =
        SNS_ASSERT(isDayNightCalmSpan(nDwell), "isDayNightCalmSpan(nDwell)", "dn_dwell(%lld)\n", nDwell);
    const bool bHold =
        SNS_ASSERT(isDayNightCalmSpan(nHold), "isDayNightCalmSpan(nHold)", "dn_hold(%lld)\n", nHold);
    setDayNightCalm(bDwell ? static_cast<u32>(nDwell) : 0, bHold ? static_cast<u32>(nHold) : 0);
    m_pAddOns->calm.nCandidate = -1;
    m_pAddOns->calm.bSwitched = false;
}

void ISensorController::allocateSchemes() {
    // An absurd scheme count from the detail text must not wrap or abort: without
    // arrays the controller runs with no scheme.
    const size_t nSchemes = static_cast<size_t>(m_stSysConf.nSchemeSum) + 1;
    m_pUserKeyValBlock = new (std::nothrow) KeyVal[nSchemes * m_nKeyValSum]();
    m_ppUserKeyVal = nullptr == m_pUserKeyValBlock ? nullptr : new (std::nothrow) KeyVal*[nSchemes];
    if (!SNS_ASSERT(nullptr != m_ppUserKeyVal, "m_ppUserKeyVal",
                    "m_stSysConf.nSchemeSum(%u) m_nKeyValSum(%u)\n", m_stSysConf.nSchemeSum, m_nKeyValSum)) {
        delete[] m_pUserKeyValBlock;
        m_pUserKeyValBlock = nullptr;
        return;
    }
    for (size_t i = 0; i < nSchemes; ++i) m_ppUserKeyVal[i] = m_pUserKeyValBlock + i * m_nKeyValSum;
}

bool ISensorController::checkVersion() {
    u32 nLocal = 0;
    bool bExact = false;
    if (0 != sensorinternal::readVersionFile(&nLocal, &bExact))
        nLocal = 0;
    else if (nLocal == m_nVersion)
        return bExact;
    SNS_WARN(
        "check the sensor version,   local(%u) --> libsensordll.so(%u), source the "
        "cmd: " SNS_REMOVE_PARAM_FILES_CMD "\n",
        nLocal, m_nVersion);
    sy_system(sensorctl::removeParamFilesCommand().c_str(), 30);
    return false;
}

void ISensorController::loadSchemes() {
    m_vecSchemeUnread.assign(m_stSysConf.nSchemeSum, false);
    for (u32 i = 0; i < m_stSysConf.nSchemeSum; ++i) {
        char szName[256];
        paramFileName(static_cast<int>(i), szName, sizeof(szName));
        // The camera runs on from memory when the flash refuses the file.
        if (!fileExists(szName) && SNS_SUCCESS != createParamFile(i, szName)) m_bFilesStored = false;
        if (SNS_ERR_NOT_READ == keyValFromFile(szName, m_ppUserKeyVal[i], m_nKeyValSum)) {
            // Its factory values in memory must not replace the user's settings on flash.
            SNS_WARN("scheme %u: %s could not be read; it is not written until read again or reset\n", i,
                     szName);
            m_vecSchemeUnread[i] = true;
        }
        if (0 != i) continue;
        u32 nMode = 0;
        if (getKeyValFromCache(0, KEY_SCHEME_MODE, nMode) >= 0) {
            m_bTimeScheme = (1 == nMode);
            m_bDNScheme = (2 == nMode);
        }
    }
}

int ISensorController::createParamFile(u32 p_nScheme, char* p_szName) {
    if (m_bLPRMode && 1 == p_nScheme) {
        memcpy(m_pstKeyValLPR, m_pFctKeyVal, sizeof(KeyVal) * m_nKeyValSum);
        for (const NightDefault& stDefault : kLPRNightDefaults) {
            const int nPos = sensorctl::findKeyPos(m_pstKeyValLPR, m_nKeyValSum, stDefault.key);
            if (nPos >= 0) m_pstKeyValLPR[nPos].value = stDefault.value;
        }
        return keyValToFile(p_szName, m_pstKeyValLPR, m_nKeyValSum);
    }
    // Without LPR the first scheme starts with no automatic selection, and the factory
    // set keeps that from here on.
    if (!m_bLPRMode && 0 == p_nScheme) setKeyValToCache(m_stSysConf.nSchemeSum, KEY_SCHEME_MODE, 0, true);
    return keyValToFile(p_szName, m_pFctKeyVal, m_nKeyValSum);
}

void ISensorController::checkStreams(const std::string& p_strHardwareModel) {
    // Each flag is decided first and stored once: another controller's handlers read the
    // corridor flag meanwhile and must never see it flip on and off again.
    bool bShowWDR = true;
    bool bShowBeaway = true;
    std::vector<AVStreamParam> vecStreams;
    if (nullptr != m_pVideoStreamModule) m_pVideoStreamModule->getStreamParams(vecStreams);
    const bool bCorridorLimited =
        kHi3516AV200 == p_strHardwareModel || kHi3516AV200Thermal == p_strHardwareModel;
    for (const AVStreamParam& objStream : vecStreams) {
        if (50 == objStream.getFrameRate() || 60 == objStream.getFrameRate()) bShowWDR = false;
        if (bCorridorLimited && 1 == objStream.getVideoEncoderType() &&
            objStream.getVideoHeight() <= kSmallStreamHeight) {
            bShowBeaway = false;
        }
    }
    m_bShowWDRFalg = bShowWDR;
    setshowBeawayFalg(bShowBeaway);
}

void ISensorController::uinit() {
    if (!m_nFlags.test(Flags::initialized_flag)) return;
    m_nFlags.set(Flags::uninitializing_flag);
    SNS_ASSERT(m_pSensorThread->stop(), "m_pSensorThread->stop()", "");
    // The sink hears the whole run before it ends, and no callback reads what goes.
    sensorctl::DeliveryHold objHold(m_pAddOns->events, true);
    releaseStorage();
    // A second uinit finds nothing held and releases nothing twice.
    if (m_bSysConfHeld) {
        uinitSysConf(&m_stSysConf);
        m_bSysConfHeld = false;
    }
    m_nParamMode = 1;
    m_nFlags.clear(Flags::uninitializing_flag);
}

void ISensorController::releaseStorage() {
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    delete[] m_pstKeyValTmp;
    m_pstKeyValTmp = nullptr;
    delete[] m_pKeyCmdMap;
    m_pKeyCmdMap = nullptr;
    delete[] m_pUserKeyValBlock;
    m_pUserKeyValBlock = nullptr;
    delete[] m_ppUserKeyVal;
    m_ppUserKeyVal = nullptr;
    delete[] m_pstKeyValLPR;
    m_pstKeyValLPR = nullptr;
    m_vecSchemeUnread.clear();
    m_nLastScheme = -1;
    m_nCurScheme = -1;
    m_nKeyValSum = 0;
    m_pFctKeyVal = nullptr;
}
