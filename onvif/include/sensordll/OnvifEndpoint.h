/**
 * @file OnvifEndpoint.h
 * @brief An ONVIF endpoint (Device, Media, Imaging and Event services) over the controllers of
 * a camera, independent of any HTTP server: the host's server hands each request under
 * the endpoint's base path to handle() and sends back what it returns.
 */
#ifndef SENSOR_ONVIF_ENDPOINT_H
#define SENSOR_ONVIF_ENDPOINT_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sensordll/OnvifExport.h>
#include <sensordll/SensorEvents.h>

class ISensorController;

namespace sensoronvif {

/// The users allowed in: name to password. Supplied by the host (its users file).
class SENSOR_ONVIF_API OnvifUserStore {
public:
    virtual ~OnvifUserStore();
    /// @return true with the user's password, false for an unknown user.
    virtual bool findPassword(const std::string& p_strUser, std::string& p_strPassword) const = 0;
};

/// A user store held in memory.
class SENSOR_ONVIF_API OnvifUserMap : public OnvifUserStore {
public:
    /// Adds or replaces a user.
    void add(const std::string& p_strUser, const std::string& p_strPassword);
    bool findPassword(const std::string& p_strUser, std::string& p_strPassword) const override;

private:
    std::vector<std::pair<std::string, std::string>> m_vecUsers;
};

/// Runs an operation on the channel's controller; the host may hold its own lock
/// meanwhile (a host that replaces its controller object on a restart needs to).
typedef std::function<void(const std::function<void(ISensorController&)>&)> ControllerAccess;

/// One video channel: one video source, one media profile.
struct OnvifChannel {
    int channel = 1;  ///< 1-based; tokens are VideoSource_N, Profile_N, ...
    ControllerAccess access;  ///< runs a function on the channel's controller
    int width = 1920;         ///< the stream the host encodes, as the media profile reports it
    int height = 1080;        ///< the stream's height in pixels
    int framerate = 25;       ///< the stream's frames per second
    std::string encoding = "H264";  ///< JPEG, MPEG4 or H264
    int bitrateKbps = 4096;         ///< the stream's bit rate limit
    int quality = 5;  ///< the encoder's quality level, as the host names it

    /// A channel whose controller object stays the same for the endpoint's life.
    SENSOR_ONVIF_API static OnvifChannel fixed(int p_nChannel, ISensorController& p_objController);
};

/// tds:GetDeviceInformation.
struct OnvifDeviceInfo {
    std::string manufacturer = "sensordll";  ///< tds:Manufacturer
    std::string model;                       ///< tds:Model
    std::string firmwareVersion;             ///< tds:FirmwareVersion
    std::string serialNumber;                ///< tds:SerialNumber
    std::string hardwareId;                  ///< tds:HardwareId
    /// The unit's name in the scopes (onvif://www.onvif.org/name/...); empty: the model.
    std::string name;
};

/// What the endpoint serves and how it checks its callers.
struct OnvifEndpointConfig {
    std::vector<OnvifChannel> channels;  ///< the video channels, one source and profile each
    OnvifDeviceInfo device;              ///< what GetDeviceInformation answers
    /// Null: every operation that needs a user is refused.
    const OnvifUserStore* users = nullptr;
    /// Prefix of the service paths: device_service, media_service, imaging_service,
    /// event_service (and event_service/pull-ID, the pull points).
    std::string basePath = "/onvif/";
    /// "http://address:port" of the service addresses; empty: built from the Host header.
    std::string serviceAddress;
    /// The host's server checks HTTP digest and passes authenticatedUser.
    bool httpDigest = false;
    /// Larger bodies are refused before they are parsed.
    size_t maxBodyBytes = 64 * 1024;
    /// A UsernameToken's Created time may be this far ahead of the clock (skew) ...
    int clockSkewSeconds = 60;
    /// ... and this old; its nonce is remembered as long.
    int replayWindowSeconds = 300;
    /// Nonces (with their Created time) remembered at most. When full, the user holding
    /// most of them forgets its oldest, and that user's tokens created no later than a
    /// forgotten one are refused from then on, so a replay is never accepted and one
    /// user's tokens cannot push out another's.
    size_t nonceCacheSize = 4096;
    /// Event service: pull points open at once (more are refused) ...
    size_t maxSubscriptions = 8;
    /// ... messages each holds for its client (past that, the oldest are dropped) ...
    size_t maxQueuedEvents = 256;
    /// ... the longest lifetime a client may ask for or renew to, in seconds ...
    int maxSubscriptionSeconds = 600;
    /// ... and the longest a PullMessages waits for a message.
    int maxPullWaitSeconds = 60;
    /// Called (on the thread of publish() or SetSynchronizationPoint) when a pull point
    /// has something for a waiting PullMessages: a host holding one asks it again.
    std::function<void()> onMessages;
    /// What GetNTP reports: addresses or names of the machine's time servers.
    std::vector<std::string> ntpServers;
    /// Whether the host answers WS-Discovery probes (GetDiscoveryMode).
    bool discoverable = false;
    /// UTC; empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
};

/// A request as the host's HTTP server received it.
struct OnvifRequest {
    std::string method = "POST";                               ///< the HTTP method
    std::string path;                                          ///< the request's path
    std::vector<std::pair<std::string, std::string>> headers;  ///< names in any case
    std::string body;                                          ///< the SOAP envelope
    /// The user the host's server authenticated (HTTP digest), or empty.
    std::string authenticatedUser;
    /// Non-empty when the host takes no sign-in from this client for now (too many of
    /// its sign-ins wait): an operation that needs a user gets ter:NotAuthorized with
    /// this reason and its token is not checked; the operations open to all still run.
    std::string signInRefusal;
};

/// What to send back.
struct OnvifResponse {
    int status = 200;                                          ///< the HTTP status
    std::vector<std::pair<std::string, std::string>> headers;  ///< headers to send
    std::string body;                                          ///< the SOAP envelope
    /// The operation needs a user and none was given: a server that offers HTTP digest
    /// may answer 401 with its challenge instead.
    bool authenticationRequired = false;
    /// A note for the host's log, e.g. that automatic selection will switch again.
    std::string notice;
    /// A PullMessages with nothing to deliver yet. Instead of sending this response, a
    /// host that can hold a request asks later(false, out) again whenever onMessages
    /// runs, and later(true, out) once waitMs have passed; true: out is the response to
    /// send. A host that cannot hold requests calls later(true, out) at once. Not to be
    /// called once the endpoint is gone.
    std::function<bool(bool p_bLast, OnvifResponse& p_objOut)> later;
    /// How long a held PullMessages may wait, in milliseconds (with later).
    int waitMs = 0;
    /// The user a UsernameToken named, when the token was checked.
    std::string tokenUser;
    /// The token named an unknown user or had a wrong password: a failed sign-in for
    /// the host's limit. Not set for a replay, a Created time out of the window or a
    /// malformed token, which no guess of a password makes.
    bool wrongCredentials = false;
};

/**
 * @brief The endpoint. handle() may be called from several threads at once.
 *
 * Authentication: an operation other than the pre-authentication ones
 * (GetSystemDateAndTime, GetServices, GetCapabilities, GetServiceCapabilities,
 * GetHostname, GetWsdlUrl) needs
 * a WS-Security UsernameToken with PasswordDigest, or an authenticatedUser from the host.
 */
class SENSOR_ONVIF_API OnvifEndpoint {
public:
    /// An endpoint serving the channels of @p p_objConfig.
    explicit OnvifEndpoint(OnvifEndpointConfig p_objConfig);
    ~OnvifEndpoint();
    OnvifEndpoint(const OnvifEndpoint&) = delete;
    OnvifEndpoint& operator=(const OnvifEndpoint&) = delete;

    /// @return true for the paths of the services and of the pull points.
    bool handles(const std::string& p_strPath) const;
    /// One request: a SOAP response or a SOAP fault; never throws for any input.
    OnvifResponse handle(const OnvifRequest& p_objRequest);
    /// One step of every running continuous focus move; the host calls it periodically
    /// (e.g. every 100 ms). @return the number of moves still running.
    int tick();
    /// One change event of the channel's controller, from the host's event sink, for
    /// the Event service's pull points. Any thread; it does not call the controller.
    void publish(int p_nChannel, const SensorEvent& p_stEvent);
    /// The users of the configuration (for a host's HTTP digest check).
    const OnvifUserStore* users() const;
    /// A refusal of the host's server (its Host check, sign-in limit, size limits) as a
    /// SOAP fault with that HTTP status: ter:NotAuthorized for 401, 403 and 429,
    /// ter:InvalidArgs otherwise.
    static OnvifResponse refusal(int p_nHttpStatus, const std::string& p_strReason);

    /// The implementation (opaque; named here so the library's service tables can).
    class Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace sensoronvif

#endif
