// Starts a controller for channel 1 on the camera file system under SENSOR_ROOT, puts the
// ONVIF endpoint in front of it and asks the device service for its clock.
#include <cstdio>
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/OnvifEndpoint.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/platform/VideoStream.h>

namespace {

// Initialises one sensor controller and passes a single SOAP request directly to the endpoint's
// handle(), with no socket involved. The request names the device service path and carries no
// credentials. The answer becomes a line on stdout and the exit code. The stub video module offers
// one default stream and returns 0 to each notification.
class VideoModule : public VideoStreamModule {
public:
    void getStreamParams(std::vector<AVStreamParam>& streams) const override { streams.emplace_back(); }
    int notifySensorParam(int, int, int) const override { return 0; }
};

}  // namespace

int main() {
    VideoModule video;
    ISensorController sensor;
    // Channel, video module and module description are all set before init(). The same channel
    // number 1 is given to OnvifChannel::fixed below.
    sensor.setChannelID(1);
    sensor.setVideoStreamModule(&video);
    ModuleConfigure module;
    module.setModuleId(3);
    module.setParameters("sensor=imx385");
    module.setDetail("(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)");
    if (!sensor.init(module)) {
        std::fprintf(stderr, "onvif-host: init failed\n");
        return 1;
    }

    sensoronvif::OnvifEndpointConfig config;
    config.channels.push_back(sensoronvif::OnvifChannel::fixed(1, sensor));
    sensoronvif::OnvifEndpoint onvif(std::move(config));
    sensoronvif::OnvifRequest request;
    request.path = "/onvif/device_service";
    request.headers = {{"Content-Type", "application/soap+xml"}};
    request.body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
        "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>"
        "</s:Body></s:Envelope>";
    const sensoronvif::OnvifResponse response = onvif.handle(request);
    // The controller is shut down only after handle() has returned, and the checks below need just
    // the response.
    sensor.uinit();

    // Status 200 alone is not enough: the body must also name the response element and a UTC time.
    const bool answered = response.status == 200 &&
                          response.body.find("GetSystemDateAndTimeResponse") != std::string::npos &&
                          response.body.find("UTCDateTime") != std::string::npos;
    std::printf("onvif-host: GetSystemDateAndTime -> HTTP %d%s\n", response.status,
                answered ? "" : " (unexpected)");
    if (!answered) std::fprintf(stderr, "%s\n", response.body.c_str());
    return answered ? 0 : 1;
}
