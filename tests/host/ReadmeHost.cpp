// A host around the README's integration example: what the example leaves to the camera
// application (its video-stream module and module configuration) is defined here, and
// the example's statements run as they stand.
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/platform/VideoStream.h>

namespace {

class VideoModule : public VideoStreamModule {
public:
    void getStreamParams(std::vector<AVStreamParam>& streams) const override { streams.emplace_back(); }
    int notifySensorParam(int, int, int) const override { return 0; }
};

ModuleConfigure cameraModule() {
    ModuleConfigure module;
    module.setModuleId(3);
    module.setParameters("sensor=imx385");
    module.setDetail("(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)");
    return module;
}

}  // namespace

int main() {
    VideoModule videoModule;
    const ModuleConfigure moduleConfigure = cameraModule();
    {
#include "ReadmeExample.inc"
        return page.empty() ? 1 : 0;
    }
}
