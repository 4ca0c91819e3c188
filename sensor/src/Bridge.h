// The command bridge: the one way from the controller to the image-algorithm library and
// to the host's video-stream module, with what it needs to address them (channel,
// machine information, the borrowed module) and the lens lock it enforces. Not exported.
#ifndef SENSOR_BRIDGE_H
#define SENSOR_BRIDGE_H

#include <atomic>

#include <sensordll/SensorTypes.h>
#include <sensordll/platform/MachineInfo.h>
#include <sensordll/platform/VideoStream.h>

#include "StateFlags.h"

namespace sensorctl {

class Bridge {
public:
    // Reads the machine information.
    explicit Bridge(const SensorStateFlags& p_objFlags);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void setChannelID(int p_nChannel);
    // The 1-based channel; 2 is the thermal one.
    int channel() const { return m_nCameraID; }
    void setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule);
    const VideoStreamModule* videoStreamModule() const { return m_pVideoStreamModule; }
    const MachineInfo& machineInfo() const { return m_objMachineInfo; }

    int doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int notifyToVideo(int p_nKey, int p_nVal);

    // While locked, the focus and zoom commands go nowhere.
    void setZoomFocusLocked(bool p_bLocked) { m_bLockZoomFocus.store(p_bLocked); }
    // Whether doIaCmd would drop this command now.
    bool dropsCommand(u32 p_nCmd) const;
    // Whether doIaCmd_User would drop its command now.
    bool dropsUserCommand() const;

private:
    const SensorStateFlags& m_nFlags;
    int m_nCameraID;
    MachineInfo m_objMachineInfo;
    const VideoStreamModule* m_pVideoStreamModule;
    // The lock flag of the zoom and focus settings, read by every command on any thread.
    std::atomic<bool> m_bLockZoomFocus{false};
};

}  // namespace sensorctl

#endif
