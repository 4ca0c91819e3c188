// The Device and Media operations that clients call before they reach Imaging.
#include <ctime>

#include "EndpointPrivate.h"

namespace sensoronvif {

namespace {

// The text is escaped, so configured strings and tokens sent by a client can go in unchanged:
// "A&B" becomes "A&amp;B". The element name is written as it stands and therefore has to be a
// literal from this code. Markup passed as text would be escaped too, which is why nested elements
// are joined with + instead.
std::string element(const char* p_szName, const std::string& p_strText) {
    return std::string("<") + p_szName + ">" + escapeXml(p_strText) + "</" + p_szName + ">";
}

std::string element(const char* p_szName, int p_nValue) {
    return element(p_szName, std::to_string(p_nValue));
}

// This array and kServiceNamespaces are parallel: the same index has to mean the same service in
// both. getServices walks them together, while getCapabilities picks paths by fixed index (0
// device, 1 media, 2 imaging, 3 events), so reordering or inserting an entry means changing both
// arrays and those indexes.
const char* const kServiceNames[] = {"device_service", "media_service", "imaging_service", "event_service"};
const char* const kServiceNamespaces[] = {ns::kDevice, ns::kMedia, ns::kImaging, ns::kEvents};

}  // namespace

// Compares the whole token with prefix plus decimal channel number: with the prefix "Profile_",
// channel 2 matches "Profile_2" but not "Profile_02" or "profile_2". The number is the channel's
// own field, not its position in the vector. The result points into m_objConfig.channels, so it is
// valid only while that vector stays unchanged.
const OnvifChannel* OnvifEndpoint::Impl::channelByToken(const std::string& p_strToken,
                                                        const char* p_szPrefix) const {
    for (const OnvifChannel& channel : m_objConfig.channels)
        if (p_strToken == std::string(p_szPrefix) + std::to_string(channel.channel)) return &channel;
    return nullptr;
}

// Chosen by namespace, not by path name. The same text serves GetServices and the per-service
// GetServiceCapabilities replies, so a client reads the same answer either way. The last return
// has no test of its own: a namespace that is not device, media or events gets the imaging
// capabilities.
std::string OnvifEndpoint::Impl::serviceCapabilities(const std::string& p_strService) const {
    if (p_strService == ns::kDevice)
        return std::string(
                   "<tds:Capabilities><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" "
                   "IPVersion6=\"false\" DynDNS=\"false\"/><tds:Security UsernameToken=\"true\" "
                   "HttpDigest=\"") +
               (m_objConfig.httpDigest ? "true" : "false") +
               "\"/><tds:System DiscoveryResolve=\"false\" DiscoveryBye=\"false\" RemoteDiscovery=\"false\" "
               "SystemBackup=\"false\" SystemLogging=\"false\" "
               "FirmwareUpgrade=\"false\"/></tds:Capabilities>";
    // No stream is served here, hence no GetStreamUri: NoRTSPStreaming.
    if (p_strService == ns::kMedia)
        return "<trt:Capabilities SnapshotUri=\"false\" Rotation=\"false\"><trt:ProfileCapabilities "
               "MaximumNumberOfProfiles=\"" +
               std::to_string(m_objConfig.channels.size()) +
               "\"/><trt:StreamingCapabilities RTPMulticast=\"false\" RTP_TCP=\"false\" "
               "RTP_RTSP_TCP=\"false\" NoRTSPStreaming=\"true\"/></trt:Capabilities>";
    // The advertised number of pull points is the configured limit itself, so changing
    // maxSubscriptions changes what clients are told.
    if (p_strService == ns::kEvents)
        return "<tev:Capabilities WSSubscriptionPolicySupport=\"false\" "
               "WSPausableSubscriptionManagerInterfaceSupport=\"false\" MaxNotificationProducers=\"0\" "
               "MaxPullPoints=\"" +
               std::to_string(m_objConfig.maxSubscriptions) + "\" PersistentNotificationStorage=\"false\"/>";
    // SetImagingSettings stores into the current scheme, so the presets adapt.
    return "<timg:Capabilities ImageStabilization=\"false\" Presets=\"true\" AdaptablePreset=\"true\"/>";
}

Reply OnvifEndpoint::Impl::getSystemDateAndTime(const Call&) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now());
    std::tm utc{};
    // gmtime_r fills the local struct, whereas gmtime would return a buffer shared between
    // threads, and requests may be handled on several threads at once.
    gmtime_r(&t, &utc);
    // struct tm counts years from 1900 and months from 0, hence the two corrections: March 2024 is
    // held as tm_year 124 and tm_mon 2 and is written as 2024 and 3. Day, hour, minute and second
    // need no shift. The time zone is UTC0 to agree with the UTC fields.
    return Reply::of(
        "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
        "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
        "<tt:UTCDateTime><tt:Time>" +
        element("tt:Hour", utc.tm_hour) + element("tt:Minute", utc.tm_min) +
        element("tt:Second", utc.tm_sec) + "</tt:Time><tt:Date>" + element("tt:Year", utc.tm_year + 1900) +
        element("tt:Month", utc.tm_mon + 1) + element("tt:Day", utc.tm_mday) +
        "</tt:Date></tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
}

// Works in two passes: the loop collects the requested categories into flags, then the body is
// written from the flags. A category named twice therefore appears once, and the blocks come out
// as Device, Events, Imaging, Media, the order of the schema's sequence, whatever order the client
// asked in.
Reply OnvifEndpoint::Impl::getCapabilities(const Call& p_objCall) {
    bool device = false, media = false, imaging = false, events = false, named = false;
    for (const tinyxml2::XMLElement* c = p_objCall.operation->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        // Children with another name are skipped without setting named, so a request holding
        // nothing but such elements is answered as if it had no category.
        if (localName(c) != "Category") continue;
        const std::string category = textOf(c);
        named = true;
        if (category == "All") {
            device = media = imaging = events = true;
        } else if (category == "Events") {
            events = true;
        } else if (category == "Device") {
            device = true;
        } else if (category == "Media") {
            media = true;
        } else if (category == "Imaging") {
            imaging = true;
        } else {
            // One category that is not served, such as PTZ, fails the whole request, even when
            // valid ones came before it. Nothing has been written to the body at this point, so no
            // partial answer can get out.
            return Reply::failed(receiverFault("ter:ActionNotSupported", "ter:NoSuchService",
                                               "this device has no " + category + " service"));
        }
    }
    // A request without any Category means the same as "All".
    if (!named) device = media = imaging = events = true;
    std::string body = "<tds:GetCapabilitiesResponse><tds:Capabilities>";
    if (device)
        body +=
            "<tt:Device>" + element("tt:XAddr", p_objCall.serviceRoot + kServiceNames[0]) + "</tt:Device>";
    if (events)
        body += "<tt:Events>" + element("tt:XAddr", p_objCall.serviceRoot + kServiceNames[3]) +
                "<tt:WSSubscriptionPolicySupport>false</tt:WSSubscriptionPolicySupport><tt:WSPullPointSupport>true"
                "</tt:WSPullPointSupport><tt:WSPausableSubscriptionManagerInterfaceSupport>false"
                "</tt:WSPausableSubscriptionManagerInterfaceSupport></tt:Events>";
    if (imaging)
        body +=
            "<tt:Imaging>" + element("tt:XAddr", p_objCall.serviceRoot + kServiceNames[2]) + "</tt:Imaging>";
    if (media)
        body +=
            "<tt:Media>" + element("tt:XAddr", p_objCall.serviceRoot + kServiceNames[1]) +
            "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>false</tt:RTP_TCP>"
            "<tt:RTP_RTSP_TCP>false</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>";
    return Reply::of(body + "</tds:Capabilities></tds:GetCapabilitiesResponse>");
}

// Lists all the services with no filter. The addresses are built from the call's serviceRoot and
// the same path names as in getCapabilities, so both operations send a client to the same URLs.
Reply OnvifEndpoint::Impl::getServices(const Call& p_objCall) {
    const bool include = textOf(childNamed(p_objCall.operation, "IncludeCapability")) == "true";
    std::string body = "<tds:GetServicesResponse>";
    for (size_t i = 0; i < sizeof kServiceNames / sizeof kServiceNames[0]; ++i) {
        body += "<tds:Service>" + element("tds:Namespace", kServiceNamespaces[i]) +
                element("tds:XAddr", p_objCall.serviceRoot + kServiceNames[i]);
        // Capabilities has to stand between XAddr and Version, as the schema's sequence demands;
        // it is left out entirely unless the client asked for it.
        if (include)
            body += "<tds:Capabilities>" + serviceCapabilities(kServiceNamespaces[i]) + "</tds:Capabilities>";
        body += "<tds:Version><tt:Major>2</tt:Major><tt:Minor>60</tt:Minor></tds:Version></tds:Service>";
    }
    return Reply::of(body + "</tds:GetServicesResponse>");
}

// A field the host left unset gives an empty element, not a missing one. The device's name field
// is not part of this answer.
Reply OnvifEndpoint::Impl::getDeviceInformation(const Call&) {
    const OnvifDeviceInfo& d = m_objConfig.device;
    return Reply::of("<tds:GetDeviceInformationResponse>" + element("tds:Manufacturer", d.manufacturer) +
                     element("tds:Model", d.model) + element("tds:FirmwareVersion", d.firmwareVersion) +
                     element("tds:SerialNumber", d.serialNumber) + element("tds:HardwareId", d.hardwareId) +
                     "</tds:GetDeviceInformationResponse>");
}

Reply OnvifEndpoint::Impl::getDeviceServiceCapabilities(const Call&) {
    return Reply::of("<tds:GetServiceCapabilitiesResponse>" + serviceCapabilities(ns::kDevice) +
                     "</tds:GetServiceCapabilitiesResponse>");
}

Reply OnvifEndpoint::Impl::getMediaServiceCapabilities(const Call&) {
    return Reply::of("<trt:GetServiceCapabilitiesResponse>" + serviceCapabilities(ns::kMedia) +
                     "</trt:GetServiceCapabilitiesResponse>");
}

// The caller names the outer element because the same configuration appears nested in a profile
// and as an entry of GetVideoSourceConfigurations. Its token and content depend on the channel
// alone, so a client can match the two by token. SourceToken has to equal the token
// getVideoSources gives the channel. The bounds start at 0,0 and cover the full configured size,
// e.g. 1920 by 1080 by default.
std::string OnvifEndpoint::Impl::videoSourceConfiguration(const OnvifChannel& p_objChannel,
                                                          const char* p_szElement) const {
    const std::string n = std::to_string(p_objChannel.channel);
    return std::string("<") + p_szElement + " token=\"VideoSourceConfig_" + n + "\">" +
           element("tt:Name", "Video source " + n) + element("tt:UseCount", 1) +
           element("tt:SourceToken", "VideoSource_" + n) + "<tt:Bounds x=\"0\" y=\"0\" width=\"" +
           std::to_string(p_objChannel.width) + "\" height=\"" + std::to_string(p_objChannel.height) +
           "\"/></" + p_szElement + ">";
}

std::string OnvifEndpoint::Impl::profile(const OnvifChannel& p_objChannel, const char* p_szElement) const {
    const std::string n = std::to_string(p_objChannel.channel);
    return std::string("<") + p_szElement + " token=\"Profile_" + n + "\" fixed=\"true\">" +
           element("tt:Name", "Channel " + n) +
           videoSourceConfiguration(p_objChannel, "tt:VideoSourceConfiguration") +
           "<tt:VideoEncoderConfiguration token=\"VideoEncoderConfig_" + n + "\">" +
           element("tt:Name", "Video encoder " + n) + element("tt:UseCount", 1) +
           element("tt:Encoding", p_objChannel.encoding) + "<tt:Resolution>" +
           element("tt:Width", p_objChannel.width) + element("tt:Height", p_objChannel.height) +
           "</tt:Resolution>" + element("tt:Quality", p_objChannel.quality) + "<tt:RateControl>" +
           element("tt:FrameRateLimit", p_objChannel.framerate) + element("tt:EncodingInterval", 1) +
           element("tt:BitrateLimit", p_objChannel.bitrateKbps) +
           "</tt:RateControl><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0"
           "</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>false</"
           "tt:AutoStart>"
           "</tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:VideoEncoderConfiguration></" +
           p_szElement + ">";
}

// With no channels configured this is an empty but valid response, not a fault.
Reply OnvifEndpoint::Impl::getProfiles(const Call&) {
    std::string body = "<trt:GetProfilesResponse>";
    for (const OnvifChannel& channel : m_objConfig.channels) body += profile(channel, "trt:Profiles");
    return Reply::of(body + "</trt:GetProfilesResponse>");
}

Reply OnvifEndpoint::Impl::getProfile(const Call& p_objCall) {
    const std::string token = textOf(childNamed(p_objCall.operation, "ProfileToken"));
    const OnvifChannel* channel = channelByToken(token, "Profile_");
    // The lookup gives null for a token that fits no channel, and this check has to come before
    // *channel is used below. The fault quotes the token the client sent.
    if (channel == nullptr)
        return Reply::failed(senderFault("ter:InvalidArgVal", "ter:NoProfile", "no profile '" + token + "'"));
    return Reply::of("<trt:GetProfileResponse>" + profile(*channel, "trt:Profile") +
                     "</trt:GetProfileResponse>");
}

Reply OnvifEndpoint::Impl::getVideoSources(const Call&) {
    std::string body = "<trt:GetVideoSourcesResponse>";
    // Size and rate are those of the configured stream, so they agree with what profile() reports
    // for the same channel. Clients pass this token on to name the source, so its spelling has to
    // stay in step with SourceToken in videoSourceConfiguration.
    for (const OnvifChannel& channel : m_objConfig.channels)
        body += "<trt:VideoSources token=\"VideoSource_" + std::to_string(channel.channel) + "\">" +
                element("tt:Framerate", channel.framerate) + "<tt:Resolution>" +
                element("tt:Width", channel.width) + element("tt:Height", channel.height) +
                "</tt:Resolution></trt:VideoSources>";
    return Reply::of(body + "</trt:GetVideoSourcesResponse>");
}

Reply OnvifEndpoint::Impl::getVideoSourceConfigurations(const Call&) {
    std::string body = "<trt:GetVideoSourceConfigurationsResponse>";
    // One entry per channel, in configured order, built by the helper that profile() uses, with
    // only the outer element name differing.
    for (const OnvifChannel& channel : m_objConfig.channels)
        body += videoSourceConfiguration(channel, "trt:Configurations");
    return Reply::of(body + "</trt:GetVideoSourceConfigurationsResponse>");
}

}  // namespace sensoronvif
