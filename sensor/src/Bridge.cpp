// Command bridge: every setting reaches the image-algorithm library or the video-stream
// module through these three calls.
#include "Bridge.h"

#include <string.h>

#include <sensordll/DevicePath.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/ia_ioctrl.h>

namespace sensorctl {

namespace {

// Focus and zoom commands that the host's zoom/focus lock freezes.
constexpr u32 kLockedCmdFirst = KEY_AUTO_FOCUS_MODE;  // 1536
constexpr u32 kLockedCmdLast = KEY_LENS_RESET;        // 1616

bool isZoomFocusCmd(u32 p_nCmd) { return p_nCmd >= kLockedCmdFirst && p_nCmd <= kLockedCmdLast; }

// First 32-bit word of a value or record, for the trace lines.
s32 firstWord(const void* p_pVal) {
    s32 nWord = 0;
    if (p_pVal != nullptr) memcpy(&nWord, p_pVal, sizeof(nWord));
    return nWord;
}

}  // namespace

Bridge::Bridge(const SensorStateFlags& p_objFlags)
    : m_nFlags(p_objFlags), m_nCameraID(1), m_pVideoStreamModule(nullptr) {
    SystemInfoParser::parseMachineInfo(devicePath(SNS_MACHINE_INFO_FILE), m_objMachineInfo);
}

void Bridge::setChannelID(int p_nChannel) {
    m_nCameraID = p_nChannel;
    if (DeviceType::THERMAL_DEVICE == m_objMachineInfo.getDeviceType()) m_nCameraID = 2;
}

void Bridge::setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule) {
    m_pVideoStreamModule = p_pVideoStreamModule;
}

bool Bridge::dropsCommand(u32 p_nCmd) const { return m_bLockZoomFocus.load() && isZoomFocusCmd(p_nCmd); }

bool Bridge::dropsUserCommand() const { return m_nFlags.test(SensorStateFlags::kUserCmdMask); }

int Bridge::doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_DBG(0, "====================== cmd:%d dir:%d val:%d ======m_nCameraID=(%d)===============begin\n",
            static_cast<int>(p_nKey), static_cast<int>(p_nDir), firstWord(p_pVal), m_nCameraID);
    // A locked lens must not move, and a read must not report a position either: the
    // caller's variable stays as it was.
    if (dropsCommand(p_nKey)) return SNS_SUCCESS;

    const int nRet =
        ia_ioctrl_v2(m_nCameraID - 1, static_cast<ia_cmd_e>(p_nKey), static_cast<int>(p_nDir), p_pVal);
    SNS_DBG(0, "====================== cmd:%d dir:%d val:%d =====================end\n",
            static_cast<int>(p_nKey), static_cast<int>(p_nDir), firstWord(p_pVal));
    return nRet;
}

int Bridge::doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    // One-shot actions (lens moves, focus once, ...) are never replayed while settings
    // are being re-applied by init, a switch or a reset.
    if (dropsUserCommand()) {
        SNS_DBG(0, "ignored auto focus once !!!\n");
        return SNS_SUCCESS;
    }
    return doIaCmd(p_nKey, p_nDir, p_pVal);
}

int Bridge::notifyToVideo(int p_nKey, int p_nVal) {
    if (m_pVideoStreamModule == nullptr) return SNS_SUCCESS;
    // The thermal unit's video module knows its one sensor as channel 1.
    const int nChannel = m_objMachineInfo.getDeviceType() == DeviceType::THERMAL_DEVICE ? 1 : m_nCameraID;
    return m_pVideoStreamModule->notifySensorParam(nChannel, p_nKey, p_nVal);
}

}  // namespace sensorctl
