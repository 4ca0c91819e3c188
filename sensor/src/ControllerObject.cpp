// The controller object: construction, destruction, small accessors, window check.

#include <stdio.h>
#include <string.h>

#include "Controller.h"
#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "DevicePath.h"
#include "SensorLog.h"
#include "function.h"
#include "sensor.h"

using sensorctl::Controller;

using Flags = SensorStateFlags;

// Scheme -1 fails both index checks, so until a scheme is set schemeWindow gives 0 to 0 and
// paramCheck returns 507. The table pointers start null because the same index checks use
// m_ppUserKeyVal to tell whether any schemes are loaded.
Controller::Controller(ISensorController& p_objFace)
    : m_objFace(p_objFace),
      m_nCameraID(1),
      m_pSensorThread(nullptr),
      m_nLastScheme(-1),
      m_nCurScheme(-1),
      m_nParamMode(1),
      m_ppUserKeyVal(nullptr),
      m_pUserKeyValBlock(nullptr),
      m_pstKeyValTmp(nullptr),
      m_pFctKeyVal(nullptr),
      m_nKeyValSum(0),
      m_pstKeyValLPR(nullptr),
      m_pKeyCmdMap(nullptr),
      m_nVersion(8),
      m_pVideoStreamModule(nullptr),
      m_nKeyCmdNum(sensorctl::kKeyCmdCapacity),
      m_nLastSchedule(255),
      m_bLPRMode(false),
      m_bShowWDRFalg(true),
      m_bTimeScheme(false),
      m_bDNScheme(false),
      m_bSysConfHeld(false),
      m_pAddOns(new sensorctl::ControllerAddOns) {
    // Zeroing makes nSchemeSum 0, so isUserScheme refuses each index until the configuration is
    // filled.
    memset(&m_stSysConf, 0, sizeof(m_stSysConf));
    // The worker is bound to this object's address, so it has to end before the object does; the
    // destructor sees to that.
    m_pSensorThread =
        new GThread(function<int>(bind_funcobj(&Controller::sensorThread, this)), "SensorThread",
                    function<int>(&GThread::emptyFun), function<int>(&GThread::emptyFun));
    m_nFlags.reset();
    // Parsed at construction because setChannelID reads the device type from it.
    SystemInfoParser::parseMachineInfo(devicePath(SNS_MACHINE_INFO_FILE), m_objMachineInfo);
}

// The order matters: callbacks are cut off first, then the worker is stopped, and only then are
// the tables and configuration it could use released.
Controller::~Controller() {
    // No callback may run into a controller that is going away.
    m_pAddOns->events.setSink(SensorEventSink(), 0);
    if (m_pSensorThread != nullptr) {
        m_pSensorThread->stop();
        delete m_pSensorThread;
        m_pSensorThread = nullptr;
    }
    // A host that skipped uinit would leak the tables; the worker is gone, so they can go.
    releaseStorage();
    // The flag keeps a configuration that was never taken, or was already given back, from being
    // released here.
    if (m_bSysConfHeld) {
        uinitSysConf(&m_stSysConf);
        m_bSysConfHeld = false;
    }
}

// A thermal device ends up on camera 2 whatever channel is passed, and that number also selects
// the file name in paramFileName.
void Controller::setChannelID(int p_nChannel) {
    m_nCameraID = p_nChannel;
    if (DeviceType::THERMAL_DEVICE == m_objMachineInfo.getDeviceType()) m_nCameraID = 2;
}

void Controller::setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule) {
    m_pVideoStreamModule = p_pVideoStreamModule;
}

int Controller::getSensorType() { return m_stSysConf.moduleConfig.nModuleId; }

int Controller::getSensorStatus() { return m_nFlags.test(Flags::initialized_flag) ? 1 : 0; }

void Controller::printDebugMsg() {}

// Accepts one index more than isUserScheme: with nSchemeSum 4, this takes 0 to 4 and isUserScheme
// takes 0 to 3.
bool Controller::isSchemeIndex(int p_nScheme) const {
    return p_nScheme >= 0 && static_cast<u32>(p_nScheme) <= m_stSysConf.nSchemeSum &&
           m_ppUserKeyVal != nullptr;
}

bool Controller::isUserScheme(int p_nScheme) const {
    return p_nScheme >= 0 && static_cast<u32>(p_nScheme) < m_stSysConf.nSchemeSum &&
           m_ppUserKeyVal != nullptr;
}

// Times come out as hour * 100 + minute, so 8:30 is 830. The lock is recursive, so a thread
// already holding it can call this.
void Controller::schemeWindow(int p_nScheme, u32& p_nStart, u32& p_nEnd) {
    std::lock_guard<std::recursive_mutex> objEngine(m_objEngineLock);
    // A scheme without the window records has the empty window 0:00 to 0:00.
    u32 nValue[sensorctl::kEndMinPos + 1] = {0, 0, 0, 0, 0};
    // The records are read by position, not by key, so the scheme needs at least five of them.
    if (isSchemeIndex(p_nScheme) && m_nKeyValSum > sensorctl::kEndMinPos) {
        for (u32 nPos = sensorctl::kStartHourPos; nPos <= sensorctl::kEndMinPos; ++nPos)
            nValue[nPos] = static_cast<u32>(m_ppUserKeyVal[p_nScheme][nPos].value);
    }
    p_nStart = 100u * nValue[sensorctl::kStartHourPos] + nValue[sensorctl::kStartMinPos];
    p_nEnd = 100u * nValue[sensorctl::kEndHourPos] + nValue[sensorctl::kEndMinPos];
}

// Returns 0 for a usable window in the current scheme, 505 for a start past 2400, 506 for an end
// past 2400 and 507 for a window that is empty or runs backwards.
int Controller::paramCheck() {
    u32 nStart = 0;
    u32 nEnd = 0;
    schemeWindow(m_nCurScheme.load(), nStart, nEnd);
    if (nStart > 2400) {
        SNS_DBG(0, "failed!!!! nParamSchemeStartTime(%d)\n", static_cast<int>(nStart));
        return 505;
    }
    if (nEnd > 2400) {
        SNS_DBG(0, "failed!!!! nParamSchemeEndTime(%d)\n", static_cast<int>(nEnd));
        return 506;
    }
    // A window can't cross midnight: 2200 to 600 gives 507, as does 800 to 800, while 0 to 2400
    // passes as the full day.
    if (nStart < nEnd) return 0;
    SNS_DBG(0, "failed!!!! nParamSchemeStartTime(%d) nParamSchemeEndTime(%d)\n", static_cast<int>(nStart),
            static_cast<int>(nEnd));
    return 507;
}

// A name longer than p_nSize - 1 characters is cut short but still terminated, so the caller's
// buffer must have room for the whole name.
void Controller::paramFileName(int p_nScheme, char* p_szName, size_t p_nSize) const {
    if (2 == m_nCameraID)
        snprintf(p_szName, p_nSize, SNS_THERMAL_PARAM_FILE_FMT, p_nScheme);
    else
        snprintf(p_szName, p_nSize, SNS_PARAM_FILE_FMT, p_nScheme);
}
