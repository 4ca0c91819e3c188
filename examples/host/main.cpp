// A minimal camera application: one controller for channel 1, one setting set and read
// back, shut-down. Built against an installed libsensordll.
//
// The library reads and writes the camera's file system under SENSOR_ROOT (the real root
// when unset, as on a camera). On a PC that is a copy of the sample file system:
//   cp -r data/rootfs cam && SENSOR_ROOT=$PWD/cam build-host/sensor-host
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/platform/VideoStream.h>

namespace {

// The application's video-stream module: one stream, nothing it reacts to itself.
class VideoModule : public VideoStreamModule {
public:
    void getStreamParams(std::vector<AVStreamParam>& streams) const override { streams.emplace_back(); }
    int notifySensorParam(int, int, int) const override { return 0; }
};

// The machine information every camera has: without it, this is not a camera's file system
// and the library would write its merged style into the development machine's /tmp.
bool cameraRootUsable(std::string& root) {
    const char* given = std::getenv("SENSOR_ROOT");
    root = given != nullptr && given[0] != '\0' ? given : "/";
    struct stat info;
    const std::string machineInfo = root + "/mnt/mtd/code/factory_setting/machineinfo.ini";
    return stat(machineInfo.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int main() {
    std::string root;
    if (!cameraRootUsable(root)) {
        std::fprintf(stderr,
                     "sensor-host: %s holds no camera file system (no "
                     "mnt/mtd/code/factory_setting/machineinfo.ini); on a PC, set SENSOR_ROOT to a copy "
                     "of the sample file system (data/rootfs)\n",
                     root.c_str());
        return 1;
    }
    VideoModule video;
    ISensorController sensor;
    sensor.setChannelID(1);
    sensor.setVideoStreamModule(&video);

    ModuleConfigure module;
    module.setModuleId(3);
    module.setParameters("sensor=imx385");
    module.setDetail("(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)");
    if (!sensor.init(module)) {
        std::fprintf(stderr, "sensor-host: init failed\n");
        return 1;
    }

    const int result = sensor.setParameter(KEY_BRIGHTNESS, 60, true);
    int brightness = -1;
    const bool read = sensor.getParameter(KEY_BRIGHTNESS, brightness);
    sensor.uinit();

    std::printf("sensor-host: set brightness 60 -> %d, read back %d\n", result, brightness);
    return result == SNS_SUCCESS && read && brightness == 60 ? 0 : 1;
}
