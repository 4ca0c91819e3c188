// The endpoint's parts shared by its service files.
#ifndef SENSOR_ONVIF_ENDPOINT_PRIVATE_H
#define SENSOR_ONVIF_ENDPOINT_PRIVATE_H

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sensordll/OnvifEndpoint.h>
#include <sensordll/SensorEvents.h>

#include "Soap.h"
#include "WsSecurity.h"

namespace sensoronvif {

// An operation's answer: the response body (inside env:Body), or a fault.
struct Reply {
    bool ok = true;
    std::string body;
    std::string header;  // optional env:Header content
    std::string notice;
    Fault fault;
    // An answer that waits (PullMessages): asked again until it gives one, at the
    // latest with last set, after waitMs.
    std::function<bool(bool p_bLast, Reply& p_objOut)> later;
    int waitMs = 0;
    static Reply of(std::string p_strBody) {
        Reply r;
        r.body = std::move(p_strBody);
        return r;
    }
    static Reply failed(Fault p_objFault) {
        Reply r;
        r.ok = false;
        r.fault = std::move(p_objFault);
        return r;
    }
};

// What an operation sees of its request.
struct Call {
    const tinyxml2::XMLElement* operation = nullptr;
    std::string serviceRoot;  // "http://host:port/onvif/"
    std::string path;         // the request's path
};

// A library event waiting in a pull point, with the time it came.
struct QueuedEvent {
    int channel = 0;
    SensorEvent event{};
    std::chrono::system_clock::time_point time;
};

// A pull point: its own address, lifetime and bounded queue.
struct Subscription {
    std::string id;
    std::chrono::system_clock::time_point termination;
    std::deque<QueuedEvent> queue;
    // The current state of the property topics is due (creation, SetSynchronizationPoint).
    bool synchronize = true;
    // The topics its filter asks for ("snst:..."; "" for a topic not of this service);
    // empty: every topic.
    std::vector<std::string> topics;
};

// A continuous focus move of one channel.
struct FocusMove {
    int direction = 0;  // +1 far, -1 near, 0 idle
    std::string error;
};

// The user schemes of a controller (the factory set is the one after them), and the
// preset token of a scheme.
int userSchemes(ISensorController& p_objController);
std::string presetToken(int p_nScheme, int p_nUserSchemes);

// The fixed scopes of a device: its type, model and name.
std::vector<std::string> deviceScopes(const OnvifDeviceInfo& p_objDevice);

class OnvifEndpoint::Impl {
public:
    explicit Impl(OnvifEndpointConfig p_objConfig);

    OnvifResponse handle(const OnvifRequest& p_objRequest);
    int tick();

    // Device service.
    Reply getSystemDateAndTime(const Call& p_objCall);
    Reply getCapabilities(const Call& p_objCall);
    Reply getServices(const Call& p_objCall);
    Reply getDeviceInformation(const Call& p_objCall);
    Reply getDeviceServiceCapabilities(const Call& p_objCall);
    Reply getScopes(const Call& p_objCall);
    Reply getNetworkInterfaces(const Call& p_objCall);
    Reply getHostname(const Call& p_objCall);
    Reply getNTP(const Call& p_objCall);
    Reply getDiscoveryMode(const Call& p_objCall);
    Reply getWsdlUrl(const Call& p_objCall);
    // Media service.
    Reply getProfiles(const Call& p_objCall);
    Reply getProfile(const Call& p_objCall);
    Reply getVideoSources(const Call& p_objCall);
    Reply getVideoSourceConfigurations(const Call& p_objCall);
    Reply getMediaServiceCapabilities(const Call& p_objCall);
    // Imaging service.
    Reply getImagingServiceCapabilities(const Call& p_objCall);
    Reply getImagingSettings(const Call& p_objCall);
    Reply setImagingSettings(const Call& p_objCall);
    Reply getOptions(const Call& p_objCall);
    Reply getMoveOptions(const Call& p_objCall);
    Reply move(const Call& p_objCall);
    Reply stop(const Call& p_objCall);
    Reply getStatus(const Call& p_objCall);
    Reply getPresets(const Call& p_objCall);
    Reply getCurrentPreset(const Call& p_objCall);
    Reply setCurrentPreset(const Call& p_objCall);
    // Event service and its pull points.
    Reply getEventServiceCapabilities(const Call& p_objCall);
    Reply getEventProperties(const Call& p_objCall);
    Reply createPullPointSubscription(const Call& p_objCall);
    Reply pullMessages(const Call& p_objCall);
    Reply renew(const Call& p_objCall);
    Reply unsubscribe(const Call& p_objCall);
    Reply setSynchronizationPoint(const Call& p_objCall);
    void publish(int p_nChannel, const SensorEvent& p_stEvent);
    // Whether a path is the address of a pull point (which may have ended).
    bool isSubscriptionPath(const std::string& p_strPath) const;

    OnvifEndpointConfig m_objConfig;
    // The scopes of GetScopes and of discovery.
    std::vector<std::string> scopes() const;

private:
    // The channel named by the operation's VideoSourceToken, or a ter:NoSource fault.
    const OnvifChannel* sourceOf(const Call& p_objCall, Fault& p_objFault) const;
    const OnvifChannel* channelByToken(const std::string& p_strToken, const char* p_szPrefix) const;
    std::string serviceCapabilities(const std::string& p_strService) const;
    std::string videoSourceConfiguration(const OnvifChannel& p_objChannel, const char* p_szElement) const;
    std::string profile(const OnvifChannel& p_objChannel, const char* p_szElement) const;
    std::chrono::system_clock::time_point now() const;

    UsernameTokenChecker m_objTokens;
    // Imaging operations of the endpoint run one at a time: a check and the application
    // it allows see the same settings.
    std::mutex m_objImagingMutex;
    std::mutex m_objFocusMutex;
    std::map<int, FocusMove> m_mapMoves;

    // The pull point of a request's path, or a fault; the events lock held.
    Subscription* subscriptionOf(const Call& p_objCall, Fault& p_objFault);
    void dropEnded(std::chrono::system_clock::time_point p_tNow);
    std::string notificationMessages(const std::vector<QueuedEvent>& p_vecEvents, bool p_bSynchronize);
    std::mutex m_objEventsMutex;
    std::vector<Subscription> m_vecSubscriptions;
    uint64_t m_nSubscriptionSeed = 0;
};

}  // namespace sensoronvif

#endif
