// The endpoint's transport side: size limit, envelope, authentication, dispatch.
#include <algorithm>
#include <cctype>
#include <cstring>

#include <sensordll/ISensorController.h>

#include "EndpointPrivate.h"

namespace sensoronvif {

OnvifUserStore::~OnvifUserStore() = default;

// Adding a known user replaces the password, so a name occurs once and the first hit in
// findPassword is the right one. Names are compared with upper and lower case distinct.
void OnvifUserMap::add(const std::string& p_strUser, const std::string& p_strPassword) {
    for (auto& user : m_vecUsers)
        if (user.first == p_strUser) {
            user.second = p_strPassword;
            return;
        }
    m_vecUsers.emplace_back(p_strUser, p_strPassword);
}

// When the user is unknown, p_strPassword is left as it was, so callers must look at the result
// first.
bool OnvifUserMap::findPassword(const std::string& p_strUser, std::string& p_strPassword) const {
    for (const auto& user : m_vecUsers)
        if (user.first == p_strUser) {
            p_strPassword = user.second;
            return true;
        }
    return false;
}

OnvifChannel OnvifChannel::fixed(int p_nChannel, ISensorController& p_objController) {
    OnvifChannel channel;
    channel.channel = p_nChannel;
    ISensorController* controller = &p_objController;
    // The lambda holds a plain pointer, so the controller must outlive the channel and its copies.
    // It runs the work at once on the calling thread and takes no lock.
    channel.access = [controller](const std::function<void(ISensorController&)>& p_fnRun) {
        p_fnRun(*controller);
    };
    return channel;
}

namespace {

using Handler = Reply (OnvifEndpoint::Impl::*)(const Call&);

// One row of the dispatch table. Namespace and name together form the key, because names such as
// GetServiceCapabilities occur in several services.
struct Operation {
    const char* ns;
    const char* name;
    bool preAuth;  // answered without a user, as clients need before they log in
    Handler handler;
};

using I = OnvifEndpoint::Impl;

// The table decides both what is supported and what needs a user. An operation without a row is
// answered as not supported, and a row with preAuth set skips the sign-in checks in handle. Each
// namespace and name pair must stay unique, since the search there keeps the last match.
const Operation kOperations[] = {
    {ns::kDevice, "GetSystemDateAndTime", true, &I::getSystemDateAndTime},
    {ns::kDevice, "GetCapabilities", true, &I::getCapabilities},
    {ns::kDevice, "GetServices", true, &I::getServices},
    {ns::kDevice, "GetServiceCapabilities", true, &I::getDeviceServiceCapabilities},
    {ns::kDevice, "GetDeviceInformation", false, &I::getDeviceInformation},
    {ns::kDevice, "GetScopes", false, &I::getScopes},
    {ns::kDevice, "GetNetworkInterfaces", false, &I::getNetworkInterfaces},
    {ns::kDevice, "GetHostname", true, &I::getHostname},
    {ns::kDevice, "GetNTP", false, &I::getNTP},
    {ns::kDevice, "GetDiscoveryMode", false, &I::getDiscoveryMode},
    {ns::kDevice, "GetWsdlUrl", true, &I::getWsdlUrl},
    {ns::kMedia, "GetServiceCapabilities", true, &I::getMediaServiceCapabilities},
    {ns::kMedia, "GetProfiles", false, &I::getProfiles},
    {ns::kMedia, "GetProfile", false, &I::getProfile},
    {ns::kMedia, "GetVideoSources", false, &I::getVideoSources},
    {ns::kMedia, "GetVideoSourceConfigurations", false, &I::getVideoSourceConfigurations},
    {ns::kImaging, "GetServiceCapabilities", true, &I::getImagingServiceCapabilities},
    {ns::kImaging, "GetImagingSettings", false, &I::getImagingSettings},
    {ns::kImaging, "SetImagingSettings", false, &I::setImagingSettings},
    {ns::kImaging, "GetOptions", false, &I::getOptions},
    {ns::kImaging, "GetMoveOptions", false, &I::getMoveOptions},
    {ns::kImaging, "Move", false, &I::move},
    {ns::kImaging, "Stop", false, &I::stop},
    {ns::kImaging, "GetStatus", false, &I::getStatus},
    {ns::kImaging, "GetPresets", false, &I::getPresets},
    {ns::kImaging, "GetCurrentPreset", false, &I::getCurrentPreset},
    {ns::kImaging, "SetCurrentPreset", false, &I::setCurrentPreset},
    {ns::kEvents, "GetServiceCapabilities", true, &I::getEventServiceCapabilities},
    {ns::kEvents, "GetEventProperties", false, &I::getEventProperties},
    {ns::kEvents, "CreatePullPointSubscription", false, &I::createPullPointSubscription},
    {ns::kEvents, "PullMessages", false, &I::pullMessages},
    {ns::kEvents, "SetSynchronizationPoint", false, &I::setSynchronizationPoint},
    {ns::kWsnt, "Renew", false, &I::renew},
    {ns::kWsnt, "Unsubscribe", false, &I::unsubscribe},
};

// handles appends these names to basePath without a separator, so basePath has to bring its own
// trailing slash.
const char* const kServicePaths[] = {"device_service", "media_service", "imaging_service", "event_service"};

// Names are compared without regard to case, as HTTP asks. The first match wins, and a missing
// header gives the same empty string as an empty one.
std::string headerValue(const OnvifRequest& p_objRequest, const char* p_szName) {
    for (const auto& header : p_objRequest.headers) {
        // Equal lengths are what allow the loop below to index both names with the same counter.
        if (header.first.size() != std::strlen(p_szName)) continue;
        bool same = true;
        for (size_t i = 0; i < header.first.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(header.first[i])) ==
                   std::tolower(static_cast<unsigned char>(p_szName[i]));
        if (same) return header.second;
    }
    return std::string();
}

// A Host header fit to be written into service addresses: a name or address and a port.
bool plainHost(const std::string& p_strHost) {
    // Colons and brackets are allowed for ports and IPv6 literals. "cam.local:8080" passes, while
    // a value with a slash, blank, quote or at sign fails and handle falls back to the loopback
    // address.
    if (p_strHost.empty() || p_strHost.size() > 255) return false;
    return std::all_of(p_strHost.begin(), p_strHost.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
               c == ']';
    });
}

// Header entries that must be understood: only the security header is.
bool understoodHeaders(const tinyxml2::XMLElement* p_pHeader, std::string& p_strWhich) {
    if (p_pHeader == nullptr) return true;
    for (const tinyxml2::XMLElement* e = p_pHeader->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        // The attribute is looked up in the SOAP namespace. Entries without it, or with a value
        // other than "1" or "true", are optional and skipped.
        const char* must = attributeNamed(e, "mustUnderstand", ns::kSoap12);
        if (must == nullptr || (std::strcmp(must, "1") != 0 && std::strcmp(must, "true") != 0)) continue;
        if (localName(e) == "Security" && namespaceOf(e) == ns::kWsse) continue;
        // WS-Addressing: the address is the request's path, the action its operation.
        if (namespaceOf(e) == ns::kWsa) continue;
        p_strWhich = localName(e);
        return false;
    }
    return true;
}

OnvifResponse soapResponse(int p_nStatus, std::string p_strBody) {
    OnvifResponse out;
    out.status = p_nStatus;
    out.headers.emplace_back("Content-Type", "application/soap+xml; charset=utf-8");
    out.body = std::move(p_strBody);
    return out;
}

OnvifResponse faultResponse(const Fault& p_objFault) {
    return soapResponse(p_objFault.httpStatus(), faultEnvelope(p_objFault));
}

// A failed reply turns into its fault, and its notice is not passed on. Just a successful one
// carries the notice to the caller.
OnvifResponse responseOf(const Reply& p_objReply) {
    if (!p_objReply.ok) return faultResponse(p_objReply.fault);
    OnvifResponse out = soapResponse(200, responseEnvelope(p_objReply.body, p_objReply.header));
    out.notice = p_objReply.notice;
    return out;
}

Fault notAuthorized(const std::string& p_strReason) {
    return senderFault("ter:NotAuthorized", "", "Sender not authorized: " + p_strReason);
}

}  // namespace

// Builds a SOAP fault for a refusal decided by the caller. 503 gives a receiver fault, 401, 403
// and 429 a sender fault for authorization, and another status below 500, such as 400, one for
// invalid arguments.
OnvifResponse OnvifEndpoint::refusal(int p_nHttpStatus, const std::string& p_strReason) {
    const bool signIn = p_nHttpStatus == 401 || p_nHttpStatus == 403 || p_nHttpStatus == 429;
    OnvifResponse out = faultResponse(
        p_nHttpStatus >= 500 ? receiverFault("ter:Action", "", p_strReason)
                             : senderFault(signIn ? "ter:NotAuthorized" : "ter:InvalidArgs", "", p_strReason));
    // faultResponse has set the status that belongs to the fault code; the caller's own status
    // must replace it afterwards.
    out.status = p_nHttpStatus;
    return out;
}

// The token checker is built from m_objConfig, not from the parameter, which has been moved from
// by then. This needs m_objConfig to be declared before m_objTokens in the class, since members
// are initialized in that order.
OnvifEndpoint::Impl::Impl(OnvifEndpointConfig p_objConfig)
    : m_objConfig(std::move(p_objConfig)),
      m_objTokens(m_objConfig.users, m_objConfig.clockSkewSeconds, m_objConfig.replayWindowSeconds,
                  m_objConfig.nonceCacheSize) {}

// A configured clock replaces the system clock, which lets the time used for the token check be
// controlled from outside.
std::chrono::system_clock::time_point OnvifEndpoint::Impl::now() const {
    return m_objConfig.clock ? m_objConfig.clock() : std::chrono::system_clock::now();
}

// The checks run from cheap to costly: method, size, envelope, required headers, operation, user.
// The operation has to be known before the user check, because its row says whether a user is
// needed at all.
OnvifResponse OnvifEndpoint::Impl::handle(const OnvifRequest& p_objRequest) {
    if (p_objRequest.method != "POST") {
        OnvifResponse out;
        out.status = 405;
        out.headers.emplace_back("Allow", "POST");
        out.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        out.body = "ONVIF services take SOAP requests by POST\n";
        return out;
    }
    // The size is tested before parsing, so an oversized body costs no XML work. A body of exactly
    // maxBodyBytes is still accepted.
    if (p_objRequest.body.size() > m_objConfig.maxBodyBytes) {
        OnvifResponse out = faultResponse(
            senderFault("ter:InvalidArgs", "",
                        "the request is larger than " + std::to_string(m_objConfig.maxBodyBytes) + " bytes"));
        out.status = 413;
        return out;
    }
    Envelope envelope;
    Fault fault;
    if (!parseEnvelope(p_objRequest.body, envelope, fault)) return faultResponse(fault);
    std::string header;
    if (!understoodHeaders(envelope.header, header)) {
        fault.code = "env:MustUnderstand";
        fault.reason = "the header " + header + " is not understood";
        return faultResponse(fault);
    }
    const std::string opNs = namespaceOf(envelope.operation);
    const std::string opName = localName(envelope.operation);
    const Operation* op = nullptr;
    for (const Operation& candidate : kOperations)
        if (opNs == candidate.ns && opName == candidate.name) op = &candidate;
    if (op == nullptr)
        return faultResponse(receiverFault("ter:ActionNotSupported", "",
                                           "the operation " + opName + " of " +
                                               (opNs.empty() ? "no namespace" : opNs) + " is not supported"));
    // If the caller already refused a sign-in, its reason is reported right away and the token in
    // the envelope is not checked. Operations open without a user are answered despite the
    // refusal.
    if (!op->preAuth && p_objRequest.authenticatedUser.empty() && !p_objRequest.signInRefusal.empty())
        return faultResponse(notAuthorized(p_objRequest.signInRefusal));
    std::string tokenUser;
    if (!op->preAuth) {
        // The token is checked even when the caller has already authenticated a user, so a refused
        // token fails the request in that case too. For open operations no check runs and
        // tokenUser stays empty.
        const TokenCheck token = m_objTokens.check(envelope.header, now());
        tokenUser = token.user;
        if (token.status == TokenCheck::Refused) {
            OnvifResponse out = faultResponse(notAuthorized(token.reason));
            // The user and the wrongCredentials flag go out with the fault, so the caller can tell
            // a wrong password from other refusals.
            out.tokenUser = token.user;
            out.wrongCredentials = token.wrongCredentials;
            return out;
        }
        // No token is acceptable if the caller authenticated the user by other means. If neither
        // is there, authenticationRequired sets this case apart from a refused token.
        if (token.status == TokenCheck::NoToken && p_objRequest.authenticatedUser.empty()) {
            OnvifResponse out = faultResponse(notAuthorized("the operation needs a user"));
            out.authenticationRequired = true;
            return out;
        }
    }
    Call call;
    call.operation = envelope.operation;
    call.path = p_objRequest.path;
    // The service root is the base for the addresses handed to clients. A configured address wins;
    // otherwise the request's Host is used, so that a client gets back the name by which it
    // reached the device.
    if (!m_objConfig.serviceAddress.empty()) {
        call.serviceRoot = m_objConfig.serviceAddress + m_objConfig.basePath;
    } else {
        const std::string host = headerValue(p_objRequest, "Host");
        call.serviceRoot =
            "http://" + (plainHost(host) ? host : std::string("127.0.0.1")) + m_objConfig.basePath;
    }
    const Reply reply = (this->*op->handler)(call);
    // The handler has no answer yet. The response carries a function for the caller to run later,
    // and waitMs from the handler.
    if (reply.later) {
        OnvifResponse out;
        const auto later = reply.later;
        // The function is captured by copy because reply is gone once handle returns. While it
        // yields false there is no answer and p_objOut stays untouched. On true p_objOut is
        // replaced whole, so the caller must take tokenUser from the first response.
        out.later = [later](bool p_bLast, OnvifResponse& p_objOut) {
            Reply answer;
            if (!later(p_bLast, answer)) return false;
            p_objOut = responseOf(answer);
            return true;
        };
        out.waitMs = reply.waitMs;
        out.tokenUser = tokenUser;
        return out;
    }
    OnvifResponse out = responseOf(reply);
    // A fault from the handler goes out without the token's user.
    if (reply.ok) out.tokenUser = tokenUser;
    return out;
}

// Makes one focus step for each moving channel and returns how many are still moving, so 0 means
// there is no move left to drive. The mutex is held during the controller calls as well; code run
// through access must therefore not lock m_objFocusMutex again, since std::mutex is not recursive.
int OnvifEndpoint::Impl::tick() {
    std::lock_guard<std::mutex> lock(m_objFocusMutex);
    int running = 0;
    for (auto& entry : m_mapMoves) {
        FocusMove& move = entry.second;
        // Direction carries the whole state of a move: positive steps far, negative steps near,
        // zero means at rest.
        if (move.direction == 0) continue;
        const OnvifChannel* channel = nullptr;
        for (const OnvifChannel& c : m_objConfig.channels)
            if (c.channel == entry.first) channel = &c;
        // Starts as false so that an unknown channel, or an access that doesn't run the function,
        // counts as a failed step. access must finish the function before it returns, because
        // stepped is read right after it and is captured by reference.
        bool stepped = false;
        if (channel != nullptr)
            channel->access([&](ISensorController& p_objController) {
                stepped = move.direction > 0 ? p_objController.focusFar() : p_objController.focusNear();
            });
        if (!stepped) {
            // A failed step ends the move instead of trying again at the next tick. The entry
            // stays in the map and keeps the error text.
            move.direction = 0;
            move.error = "the focus step failed";
            continue;
        }
        ++running;
    }
    return running;
}

OnvifEndpoint::OnvifEndpoint(OnvifEndpointConfig p_objConfig) : m_pImpl(new Impl(std::move(p_objConfig))) {}

OnvifEndpoint::~OnvifEndpoint() = default;

// The path must match exactly: with the base "/onvif/", "/onvif/device_service" is taken, but the
// same path with a trailing slash or a query is not. Other paths are left to the subscription
// check.
bool OnvifEndpoint::handles(const std::string& p_strPath) const {
    for (const char* service : kServicePaths)
        if (p_strPath == m_pImpl->m_objConfig.basePath + service) return true;
    return m_pImpl->isSubscriptionPath(p_strPath);
}

OnvifResponse OnvifEndpoint::handle(const OnvifRequest& p_objRequest) {
    // The path is judged before the method, so a GET to an unknown path gets 404 and a GET to a
    // service path gets 405.
    if (!handles(p_objRequest.path)) {
        OnvifResponse out;
        out.status = 404;
        out.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        out.body = "no ONVIF service at this path\n";
        return out;
    }
    return m_pImpl->handle(p_objRequest);
}

int OnvifEndpoint::tick() { return m_pImpl->tick(); }

void OnvifEndpoint::publish(int p_nChannel, const SensorEvent& p_stEvent) { m_pImpl->publish(p_nChannel, p_stEvent); }

// Returns the same store that the token check was set up with, as a pointer to the configured
// object, not a copy.
const OnvifUserStore* OnvifEndpoint::users() const { return m_pImpl->m_objConfig.users; }

}  // namespace sensoronvif
