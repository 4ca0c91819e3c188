// WS-Discovery datagrams to a device's discovery messages: any bytes, probes of any
// types and scopes. None may crash or read past its text; only a probe is answered.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <sensordll/OnvifDiscovery.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sensoronvif::OnvifDiscovery* device = [] {
        sensoronvif::OnvifDeviceInfo info;
        info.model = "fuzz";
        info.name = "unit 1";
        return new sensoronvif::OnvifDiscovery(info, {"http://127.0.0.1:8080/onvif/device_service"},
                                               "urn:uuid:00000000-0000-4000-8000-000000000000");
    }();
    const std::string answer = device->answer(std::string(reinterpret_cast<const char*>(data), size));
    if (!answer.empty() && answer.find("ProbeMatches") == std::string::npos) __builtin_trap();
    return 0;
}
