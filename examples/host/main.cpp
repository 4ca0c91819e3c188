// A minimal camera application: one controller for channel 1, one setting set and read
// back, shut-down. Built against an installed libsensordll.
#include <cstdio>
#include <vector>

#include "ISensorController.h"
#include "framework/ModuleConfigure.h"
#include "framework/VideoStream.h"

namespace {

// The application's video-stream module: one stream, nothing it reacts to itself.
class VideoModule : public VideoStreamModule {
public:
    void getStreamParams(std::vector<AVStreamParam>& streams) const override { streams.emplace_back(); }
    int notifySensorParam(int, int, int) const override { return 0; }
};

}  // namespace

int main() {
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
