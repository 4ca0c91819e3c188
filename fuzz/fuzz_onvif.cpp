// SOAP requests to the ONVIF endpoint of a running controller: bodies with any
// envelope, WS-Security header and operation. No request may crash, read past its
// text or leave the endpoint unusable.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <sensordll/ISensorController.h>
#include <sensordll/OnvifEndpoint.h>

#include "FuzzRoot.h"

namespace {
ISensorController* g_pController = nullptr;
sensoronvif::OnvifEndpoint* g_pEndpoint = nullptr;
sensoronvif::OnvifUserMap g_objUsers;
const char* const kPaths[] = {"/onvif/device_service", "/onvif/media_service", "/onvif/imaging_service"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pController = &fuzzroot::startedController();
    g_objUsers.add("operator", "secret");
    sensoronvif::OnvifEndpointConfig config;
    config.channels.push_back(sensoronvif::OnvifChannel::fixed(1, *g_pController));
    config.users = &g_objUsers;
    // A fixed clock, so tokens of the corpus keep their age.
    config.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1772359200)); };
    g_pEndpoint = new sensoronvif::OnvifEndpoint(config);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    sensoronvif::OnvifRequest request;
    request.path = kPaths[data[0] % 3];
    // One bit says the host's server authenticated the caller, so operations past the
    // login are reached without a valid digest.
    if (data[0] & 0x80) request.authenticatedUser = "operator";
    request.headers.emplace_back("Host", "127.0.0.1:8080");
    request.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    g_pEndpoint->handle(request);
    g_pEndpoint->tick();
    return 0;
}
