// SOAP requests to the ONVIF endpoint of a running controller: bodies with any
// envelope, WS-Security header and operation, to every service and to a pull point
// that library events keep filling. No request may crash, read past its text, leave
// the endpoint unusable or grow a pull point past its bounds.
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
std::string g_strPullPoint = "/onvif/event_service";
const char* const kPaths[] = {"/onvif/device_service", "/onvif/media_service", "/onvif/imaging_service",
                              "/onvif/event_service"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pController = &fuzzroot::startedController();
    g_objUsers.add("operator", "secret");
    sensoronvif::OnvifEndpointConfig config;
    config.channels.push_back(sensoronvif::OnvifChannel::fixed(1, *g_pController));
    config.users = &g_objUsers;
    config.maxQueuedEvents = 16;
    config.maxSubscriptions = 4;
    // A fixed clock, so tokens of the corpus keep their age.
    config.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1772359200)); };
    g_pEndpoint = new sensoronvif::OnvifEndpoint(config);
    // A pull point for the inputs to pull from, renew and end.
    sensoronvif::OnvifRequest create;
    create.path = "/onvif/event_service";
    create.authenticatedUser = "operator";
    create.headers.emplace_back("Host", "127.0.0.1:8080");
    create.body =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><CreatePullPointSubscription "
        "xmlns=\"http://www.onvif.org/ver10/events/wsdl\"><InitialTerminationTime>PT600S</InitialTerminationTime>"
        "</CreatePullPointSubscription></s:Body></s:Envelope>";
    const std::string body = g_pEndpoint->handle(create).body;
    const size_t at = body.find("/onvif/event_service/pull-");
    if (at != std::string::npos) g_strPullPoint = body.substr(at, body.find('<', at) - at);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    sensoronvif::OnvifRequest request;
    const unsigned target = data[0] % 5;
    request.path = target < 4 ? kPaths[target] : g_strPullPoint;
    // One bit says the host's server authenticated the caller, so operations past the
    // login are reached without a valid digest.
    if (data[0] & 0x80) request.authenticatedUser = "operator";
    request.headers.emplace_back("Host", "127.0.0.1:8080");
    request.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    SensorEvent event{};
    event.eKind = (data[0] & 0x40) ? SensorEventKind::SchemeSwitched : SensorEventKind::ValueApplied;
    event.nKey = 34;
    event.nNew = static_cast<s32>(size);
    g_pEndpoint->publish(1, event);
    sensoronvif::OnvifResponse response = g_pEndpoint->handle(request);
    if (response.later) {
        sensoronvif::OnvifResponse answer;
        response.later(false, answer);
        response.later(true, answer);
    }
    g_pEndpoint->tick();
    return 0;
}
