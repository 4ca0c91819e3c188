/*
 * Runs a simulated camera unit with an ONVIF endpoint in the test process, sends it SOAP requests
 * without a network, and looks up elements in the answers. startUnit() has to come first, because
 * the request helpers use the endpoint and the unit it sets. A request then goes from call()
 * through a fresh token, the envelope and post() into the endpoint's handle(), and comes back as
 * an Answer. The token and the endpoint read the same test clock, so they agree on the time even
 * when a test moves it.
 */
#include "OnvifTestSupport.h"

#include <cstdio>
#include <ctime>

#include "Digest.h"

namespace onviftest {

const Unit kFixedLens = {"fixed-lens", controllertest::kBulletDetail, 3, 1, "Hi3516AV200", 1};
const Unit kMotorZoom = {"motor-zoom", controllertest::kMotorisedDetail, 4, 1, "Hi3516AV200", 1};
// The sample unit on channel 2: its profile goes into pipeline slot 1 and its source token is
// VideoSource_2.
const Unit kThermal = {
    "thermal", "(max_scheme=2)(lens=F2.8)(isInfrared=0)(model=T1)(measure=1)", 11, 13, "Hi3516AV200Thermal",
    2};

// Formats in UTC whatever the machine's time zone, as the trailing Z demands. isoTime(60) gives
// 2026-03-01T10:01:00Z.
std::string isoTime(int64_t p_nOffsetSeconds) {
    const std::time_t t = static_cast<std::time_t>(kNowSeconds + p_nOffsetSeconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::string securityHeader(const std::string& p_strUser, const std::string& p_strPassword,
                           const std::string& p_strNonce, const std::string& p_strCreated) {
    // The digest is taken over the raw nonce, the creation text exactly as sent, and the password,
    // in this order. The header below carries the nonce in Base64, so the receiver has to decode
    // it before it repeats the sum.
    const sensoronvif::Sha1Digest d = sensoronvif::sha1(p_strNonce + p_strCreated + p_strPassword);
    // The size is passed explicitly because the digest is binary and may contain zero bytes.
    const std::string digest =
        sensoronvif::base64Encode(std::string(reinterpret_cast<const char*>(d.data()), d.size()));
    return "<Security s:mustUnderstand=\"1\" "
           "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
           "<UsernameToken><Username>" +
           p_strUser +
           "</Username><Password "
           "Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           digest + "</Password><Nonce>" + sensoronvif::base64Encode(p_strNonce) +
           "</Nonce><Created "
           "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           p_strCreated + "</Created></UsernameToken></Security>";
}

// Declares the s: prefix alone, which the security header also uses. An operation must bring the
// declarations of its own prefixes.
std::string envelope(const std::string& p_strOperation, const std::string& p_strHeader) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
           "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>" +
           p_strHeader + "</s:Header><s:Body>" + p_strOperation + "</s:Body></s:Envelope>";
}

namespace {

// Drops the namespace prefix, so look-ups do not depend on the prefixes the endpoint chooses:
// "tds:Service" and "Service" both give "Service".
std::string local(const char* p_szName) {
    const char* colon = std::strchr(p_szName, ':');
    return colon ? colon + 1 : p_szName;
}

const tinyxml2::XMLElement* childByLocal(const tinyxml2::XMLElement* p_pParent,
                                         const std::string& p_strName) {
    for (const tinyxml2::XMLElement* e = p_pParent->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement())
        if (local(e->Name()) == p_strName) return e;
    return nullptr;
}

// "a/b" gives "a" and "b". An empty path or a trailing slash yields an empty part, which matches
// no element, so find() returns null.
std::vector<std::string> splitPath(const std::string& p_strPath) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t slash = p_strPath.find('/', start);
        out.push_back(
            p_strPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

}  // namespace

// Parses the Answer's own copy of the body. A body that is not XML is no error here: m_bParsed
// stays false and the look-ups find nothing. XMLDocument cannot be copied, so an Answer is
// returned straight from the expression that builds it.
Answer::Answer(const sensoronvif::OnvifResponse& p_objResponse) : m_objResponse(p_objResponse) {
    m_bParsed = m_objDoc.Parse(m_objResponse.body.c_str()) == tinyxml2::XML_SUCCESS;
}

// Follows the first match at each level and does not go back to try a later sibling, so a path
// that exists only under a second Profiles element is not found.
const tinyxml2::XMLElement* Answer::find(const std::string& p_strPath) const {
    if (!m_bParsed || m_objDoc.RootElement() == nullptr) return nullptr;
    const tinyxml2::XMLElement* e = childByLocal(m_objDoc.RootElement(), "Body");
    for (const std::string& part : splitPath(p_strPath)) {
        if (e == nullptr) return nullptr;
        e = childByLocal(e, part);
    }
    return e;
}

// Gives an empty string both for an absent element and for one without text; has() tells the two
// apart.
std::string Answer::text(const std::string& p_strPath) const {
    const tinyxml2::XMLElement* e = find(p_strPath);
    return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}

std::vector<std::string> Answer::texts(const std::string& p_strPath) const {
    std::vector<std::string> out;
    const tinyxml2::XMLElement* e = find(p_strPath);
    if (e == nullptr) return out;
    const std::string name = local(e->Name());
    // Stays under the one parent that find() reached and skips siblings of other names. An element
    // without text still adds an empty entry, so the size equals the number of elements.
    for (; e != nullptr; e = e->NextSiblingElement())
        if (local(e->Name()) == name) out.push_back(e->GetText() != nullptr ? e->GetText() : "");
    return out;
}

std::string Answer::faultCodes() const {
    const tinyxml2::XMLElement* code = find("Fault/Code");
    std::string out;
    // SOAP 1.2 nests the codes: Code holds a Value and a Subcode, which may hold a Value and a
    // further Subcode. Going down one level per round gives the general code first and the most
    // specific last.
    while (code != nullptr) {
        const tinyxml2::XMLElement* value = childByLocal(code, "Value");
        if (value != nullptr && value->GetText() != nullptr)
            out += (out.empty() ? "" : " ") + std::string(value->GetText());
        code = childByLocal(code, "Subcode");
    }
    return out;
}

void OnvifTest::TearDown() {
    // The endpoint goes first because its channel was built on the controller. A test that never
    // got as far as init has no storage, and uinit() is skipped.
    m_pEndpoint.reset();
    if (ControllerTestAccess::hasStorage(ctrl())) ctrl().uinit();
    ControllerTest::TearDown();
}

// The ASSERT macros return from the function they stand in, which is why this one returns void.
void OnvifTest::startUnit(const Unit& p_objUnit, sensoronvif::OnvifEndpointConfig p_objConfig) {
    m_pUnit = &p_objUnit;
    root().writeMachineInfo(p_objUnit.deviceType, p_objUnit.hardware);
    iasim::SensorProfile profile;
    std::string error;
    ASSERT_TRUE(iasim::loadProfileFile(
        std::string(SENSOR_SOURCE_DIR) + "/data/profiles/" + p_objUnit.name + ".profile", profile, error))
        << error;
    // Pipeline slots count from 0 and channels from 1.
    iasim::setProfile(p_objUnit.channel - 1, profile);
    renew();  // the machine information is read at construction
    if (p_objUnit.channel != 1) ctrl().setChannelID(p_objUnit.channel);
    ctrl().setVideoStreamModule(&video());
    ASSERT_TRUE(ctrl().init(controllertest::moduleWith(p_objUnit.detail, p_objUnit.moduleId)));
    // Lets the start finish before the log is cleared, so that tests see just the commands their
    // own requests cause.
    ASSERT_TRUE(simclock::settle());
    iasim::clearCallLog();
    m_objUsers.add(kUser, kPassword);
    p_objConfig.channels.push_back(sensoronvif::OnvifChannel::fixed(p_objUnit.channel, ctrl()));
    // A test may bring its own user store; otherwise the one user added above is used.
    if (p_objConfig.users == nullptr) p_objConfig.users = &m_objUsers;
    // Reads the member at each call, so a test can move the endpoint's time after the start by
    // changing m_nClockSeconds.
    p_objConfig.clock = [this] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(m_nClockSeconds));
    };
    p_objConfig.device.model = "IPC-TEST";
    m_pEndpoint.reset(new sensoronvif::OnvifEndpoint(std::move(p_objConfig)));
}

// The counter gives each token a nonce of its own. isoTime() adds kNowSeconds again, so the
// difference is passed: with the clock moved on by 30 seconds the offset is 30.
std::string OnvifTest::freshToken() {
    return securityHeader(kUser, kPassword, "nonce-" + std::to_string(++m_nNonce),
                          isoTime(m_nClockSeconds - kNowSeconds));
}

Answer OnvifTest::call(const std::string& p_strOperation) { return callWith(p_strOperation, freshToken()); }

Answer OnvifTest::callWith(const std::string& p_strOperation, const std::string& p_strHeader) {
    // The imaging test comes last and wins if a text holds both URIs. The schema URI that
    // imagingOp() adds matches neither.
    std::string service = "device_service";
    if (p_strOperation.find(ns::kMedia) != std::string::npos) service = "media_service";
    if (p_strOperation.find(ns::kImaging) != std::string::npos) service = "imaging_service";
    return post("/onvif/" + service, envelope(p_strOperation, p_strHeader));
}

Answer OnvifTest::post(const std::string& p_strPath, const std::string& p_strBody) {
    sensoronvif::OnvifRequest request;
    request.path = p_strPath;
    request.headers = {{"Host", "192.0.2.10:8080"}, {"Content-Type", "application/soap+xml"}};
    request.body = p_strBody;
    return Answer(m_pEndpoint->handle(request));
}

// The source token stands before p_strInner, and both prefixes are declared on the outer element,
// so p_strInner can use timg: and tt: freely.
std::string OnvifTest::imagingOp(const std::string& p_strName, const std::string& p_strInner) const {
    return "<timg:" + p_strName + " xmlns:timg=\"" + ns::kImaging + "\" xmlns:tt=\"" + ns::kSchema +
           "\"><timg:VideoSourceToken>" + source() + "</timg:VideoSourceToken>" + p_strInner +
           "</timg:" + p_strName + ">";
}

}  // namespace onviftest
