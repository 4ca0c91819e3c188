// Start-up and shut-down of a controller: the role objects filled in order, and emptied.

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <sensordll/SensorLog.h>

#include "Controller.h"
#include "ControllerPrivate.h"
#include "ReportSites.h"
#include "SensorInternal.h"

namespace sensorctl {

using Flags = SensorStateFlags;

namespace {

constexpr const char* kHi3516AV200 = "Hi3516AV200";
constexpr const char* kHi3516AV200Thermal = "Hi3516AV200Thermal";
constexpr int kSmallStreamHeight = 255;

}  // namespace

bool Controller::init(const ModuleConfigure& p_objModuleConfigure) {
    if (calledBack()) {
        refuseCalledBack("init");
        return false;
    }
    return startUp(p_objModuleConfigure);
}

void Controller::uinit() {
    if (calledBack()) {
        refuseCalledBack("uinit");
        return;
    }
    shutDown();
}

bool Controller::startUp(const ModuleConfigure& p_objModuleConfigure) {
    // A running controller keeps its tables, worker and unsaved values: a restart is
    // uinit first. So is another thread's start-up or shut-down under way.
    if (!m_nFlags.claimStart(ThreadHolds::has(lifecycleMark()))) {
        SNS_WARN("init: the controller runs or is being started or stopped; not started again\n");
        return false;
    }
    const ThreadMark objMark(lifecycleMark());
    // No callback reads the state while it is built; start-up's events follow.
    DeliveryHold objHold(m_objEvents, false);
    AssertScope objAsserts(m_objEvents);
    m_objStore.beginStart();
    // Left by writes that a power cut or a kill interrupted; nothing else removes them.
    sensorinternal::removeStaleTemporaries();

    // The machine information is read once per start, here; the merged style is parsed
    // once, its document going on to the dynamic style.
    MachineInfo objMachineInfo;
    sensorinternal::MergedStyle objMergedStyle;
    SNS_ASSERT_AT(site::kInit,
                  SNS_SUCCESS == m_objStyle.start(p_objModuleConfigure, objMachineInfo, objMergedStyle),
                  "SNS_SUCCESS == initSysConf(m_nCameraID,p_objModuleConfigure, &m_stSysConf)", "");
    const std::string strDetail = m_objStyle.detail();
    m_objSelector.readDayNightCalm(strDetail.c_str());

    // The factory buffer and the LPR scratch array share the map's capacity.
    const u32 nCapacity = m_objEngine.capacity();
    std::unique_ptr<KeyVal[]> pFactory(new KeyVal[nCapacity]());
    m_objEngine.allocateLPRScratch(nCapacity);
    u32 nKeyValSum = 0;
    SNS_ASSERT_AT(
        site::kInit,
        SNS_SUCCESS == m_objStyle.readFactorySet(pFactory.get(), &nKeyValSum, nCapacity, objMergedStyle),
        "SNS_SUCCESS == getFctData(m_nCameraID,m_stSysConf.szUIStyle, m_pFctKeyVal, "
        "&m_nKeyValSum,m_bShowWDRFalg)",
        "m_nKeyValSum(%d)\n", static_cast<int>(nKeyValSum));
    if (nKeyValSum > nCapacity) nKeyValSum = nCapacity;

    m_objStore.allocateSchemes(m_objStyle.schemeSum(), pFactory.get(), nKeyValSum);
    SNS_DBG(0, "m_nKeyCmdNum(%d), m_nKeyValNum(%d)\n", static_cast<int>(nCapacity),
            static_cast<int>(nKeyValSum));
    pFactory.reset();

    // The version file and the parameter-file removal are shared by every controller of
    // the process: one start-up at a time checks, removes, loads and stamps them.
    {
        MutexLock objStorage(storageMutex());
        const bool bVersionCurrent = m_objStore.checkVersion();

        DeviceType objDeviceType;
        objDeviceType.setDeviceTypeId(objMachineInfo.getDeviceType());
        if (DeviceType::LPR == objDeviceType.getDeviceTypeId() &&
            std::string::npos == strDetail.find("(isInfrared=0)") &&
            std::string::npos == strDetail.find("(isInfrared=1)")) {
            m_objSelector.setLPRMode(true);
        }

        u32 nMode = 0;
        if (m_objStore.loadSchemes(m_objSelector.lprMode(), nMode)) m_objEngine.takeSchemeMode(nMode);
        // Rewritten only when it changes: a start on a current file writes nothing to flash.
        const u32 nVersion = m_objStore.version();
        if (!bVersionCurrent)
            SNS_ASSERT_AT(site::kInit, SNS_SUCCESS == m_objStore.stampVersion(),
                          "SNS_SUCCESS == setVersion(m_nVersion)", "m_nVersion(%d)\n",
                          static_cast<int>(nVersion));
    }

    m_objEngine.buildKeyCmdMap(nKeyValSum);

    if (!m_objEngine.dayNightRule() && !m_objEngine.timeRule())
        m_objEngine.switchExclusive(0, false, SwitchReason::StartUp);
    m_objSelector.sensorThread();

    SNS_ASSERT_AT(site::kInit, m_objSelector.start(), "m_pSensorThread->start()", "");

    checkStreams(objMachineInfo.getHardwareModel());

    m_nFlags.finishStart();
    SNS_DBG(0, "ISensorController::initSensor  success\n");
    return true;
}

void Controller::checkStreams(const std::string& p_strHardwareModel) {
    // Each flag is decided first and stored once: another controller's handlers read the
    // corridor flag meanwhile and must never see it flip on and off again.
    bool bShowWDR = true;
    bool bShowBeaway = true;
    std::vector<AVStreamParam> vecStreams;
    const VideoStreamModule* pVideoStreamModule = m_objBridge.videoStreamModule();
    if (nullptr != pVideoStreamModule) pVideoStreamModule->getStreamParams(vecStreams);
    const bool bCorridorLimited =
        kHi3516AV200 == p_strHardwareModel || kHi3516AV200Thermal == p_strHardwareModel;
    for (const AVStreamParam& objStream : vecStreams) {
        if (50 == objStream.getFrameRate() || 60 == objStream.getFrameRate()) bShowWDR = false;
        if (bCorridorLimited && 1 == objStream.getVideoEncoderType() &&
            objStream.getVideoHeight() <= kSmallStreamHeight) {
            bShowBeaway = false;
        }
    }
    m_objStyle.setShowWDR(bShowWDR);
    setshowBeawayFalg(bShowBeaway);
}

void Controller::shutDown() {
    // Nothing runs (never started, or stopped already), or another thread starts or stops it.
    if (!m_nFlags.claimStop(ThreadHolds::has(lifecycleMark()))) return;
    const ThreadMark objMark(lifecycleMark());
    SNS_ASSERT_AT(site::kUinit, m_objSelector.stop(), "m_pSensorThread->stop()", "");
    // The sink hears the whole run before it ends, and no callback reads what goes.
    DeliveryHold objHold(m_objEvents, true);
    m_objEngine.release();
    m_objStore.release();
    // A second uinit finds nothing held and releases nothing twice.
    m_objStyle.release();
    m_objSelector.setParamMode(1);
    m_nFlags.clear(Flags::uninitializing_flag);
}

}  // namespace sensorctl
