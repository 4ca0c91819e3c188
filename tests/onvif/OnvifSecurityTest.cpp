// Authentication and hostile requests: every refused token is ter:NotAuthorized, a
// nonce and Created pair is accepted once, only a wrong password or an unknown user is
// flagged as a failed sign-in, and no request reaches past the envelope.
#include <gmock/gmock.h>

#include "Digest.h"
#include "OnvifTestSupport.h"

namespace onviftest {
namespace {

using ::testing::HasSubstr;

// Sends good and bad requests to an endpoint on the fixed-lens unit and checks the HTTP status,
// the SOAP fault codes and the reason text. Most tests wrap the same device information query,
// which needs a user, and vary only the security header around it. Token times are offsets from
// the test clock m_nClockSeconds, so age limits can be tested without waiting. The endpoint
// remembers nonces between requests, so within a test the order of calls and the choice of nonce
// matter.
class OnvifSecurityTest : public OnvifTest {
protected:
    void SetUp() override {
        OnvifTest::SetUp();
        sensoronvif::OnvifEndpointConfig config;
        // Two entries are enough for the replay test to push its first nonce out with just two
        // newer tokens.
        config.nonceCacheSize = 2;
        startUnit(kFixedLens, std::move(config));
    }
    std::string deviceInformation() const {
        return std::string("<GetDeviceInformation xmlns=\"") + ns::kDevice + "\"/>";
    }
};

// Checks the digest helpers by themselves, without an endpoint, so a fault in them is not mistaken
// for an authentication error.
TEST(OnvifDigestTest, KnownAnswers) {
    const sensoronvif::Sha1Digest abc = sensoronvif::sha1("abc");
    EXPECT_EQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=",
              sensoronvif::base64Encode(std::string(reinterpret_cast<const char*>(abc.data()), abc.size())));
    // This message is 56 bytes long. With the padding byte and the 8-byte length it no longer fits
    // in one 64-byte block, so the digest has to carry its state into a second one.
    const sensoronvif::Sha1Digest twoBlocks =
        sensoronvif::sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    EXPECT_EQ("hJg+RBw70m66rkqh+VEp5eVGcPE=",
              sensoronvif::base64Encode(
                  std::string(reinterpret_cast<const char*>(twoBlocks.data()), twoBlocks.size())));
    std::string bytes;
    EXPECT_TRUE(sensoronvif::base64Decode("TWE=", bytes));
    EXPECT_EQ("Ma", bytes);
    // The bad inputs cover missing padding, padding in the wrong place, data after the padding and
    // a character outside the alphabet. The decoder must refuse them, not return the part it could
    // read.
    for (const char* bad : {"TWE", "T=WE", "TW=E", "TWE=TWE=", "TW!="})
        EXPECT_FALSE(sensoronvif::base64Decode(bad, bytes)) << bad;
}

TEST_F(OnvifSecurityTest, RefusedTokensAreNotAuthorized) {
    const std::string now = isoTime();
    const struct {
        const char* name;
        std::string header;
        const char* reason;
        bool wrongCredentials = false;  // what a guess of a password makes
    } rows[] = {
        {"wrong password", securityHeader(kUser, "guess", "n1", now), "user name or password", true},
        {"unknown user", securityHeader("intruder", kPassword, "n2", now), "user name or password", true},
        {"created long ago", securityHeader(kUser, kPassword, "n3", isoTime(-301)), "too old"},
        {"created ahead of the clock", securityHeader(kUser, kPassword, "n4", isoTime(61)), "future"},
        {"created without a zone", securityHeader(kUser, kPassword, "n5", "2026-03-01T10:00:00"), "Created"},
        {"clear-text password",
         "<Security "
         "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
         "<UsernameToken><Username>operator</Username><Password>s3cret "
         "pass</Password></UsernameToken></Security>",
         "PasswordDigest"},
        {"unknown token type",
         "<Security "
         "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
         "<BinarySecurityToken>AAAA</BinarySecurityToken></Security>",
         "no UsernameToken"},
        {"no token", "", "needs a user"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Answer refused = callWith(deviceInformation(), row.header);
        EXPECT_EQ(400, refused.status());
        EXPECT_EQ("env:Sender ter:NotAuthorized", refused.faultCodes());
        EXPECT_THAT(refused.reason(), HasSubstr(row.reason));
        EXPECT_FALSE(refused.has("GetDeviceInformationResponse"));
        EXPECT_EQ(row.wrongCredentials, refused.response().wrongCredentials);
    }
    // The digest is of the nonce's bytes: a token with a broken nonce is refused too.
    std::string header = securityHeader(kUser, kPassword, "n6", now);
    header.replace(header.find("<Nonce>") + 7, 4, "!!!!");
    EXPECT_EQ("env:Sender ter:NotAuthorized", callWith(deviceInformation(), header).faultCodes());
    // Missing credentials are flagged for a server that can challenge with HTTP digest.
    EXPECT_TRUE(callWith(deviceInformation(), "").response().authenticationRequired);
}

TEST_F(OnvifSecurityTest, ValidTokenAndHostUserAreAccepted) {
    const Answer answer = call(deviceInformation());
    ASSERT_EQ(200, answer.status()) << answer.reason();
    EXPECT_EQ("IPC-TEST", answer.text("GetDeviceInformationResponse/Model"));
    // A token ahead of the clock by less than the skew passes.
    EXPECT_EQ(200,
              callWith(deviceInformation(), securityHeader(kUser, kPassword, "ahead", isoTime(59))).status());
    // The host's server checked HTTP digest and names the user.
    sensoronvif::OnvifRequest request;
    request.path = "/onvif/device_service";
    // The envelope has no security header, so authenticatedUser is the only thing that can let
    // this request through.
    request.body = envelope(deviceInformation(), "");
    request.authenticatedUser = kUser;
    EXPECT_EQ(200, endpoint().handle(request).status);
}

TEST_F(OnvifSecurityTest, NonceIsAcceptedOnce) {
    const std::string header = securityHeader(kUser, kPassword, "once", isoTime(-10));
    const Answer accepted = callWith(deviceInformation(), header);
    EXPECT_EQ(200, accepted.status());
    EXPECT_EQ(kUser, accepted.response().tokenUser);
    const Answer replayed = callWith(deviceInformation(), header);
    EXPECT_EQ("env:Sender ter:NotAuthorized", replayed.faultCodes());
    EXPECT_THAT(replayed.reason(), HasSubstr("used before"));
    EXPECT_FALSE(replayed.response().wrongCredentials);
    // The cache holds two nonces: after two newer tokens the first is forgotten, and a
    // token as old as it is refused rather than risking a replay.
    EXPECT_EQ(
        200, callWith(deviceInformation(), securityHeader(kUser, kPassword, "second", isoTime(-5))).status());
    EXPECT_EQ(200,
              callWith(deviceInformation(), securityHeader(kUser, kPassword, "third", isoTime(-1))).status());
    const Answer stale = callWith(deviceInformation(), header);
    EXPECT_EQ("env:Sender ter:NotAuthorized", stale.faultCodes());
    EXPECT_EQ(
        "env:Sender ter:NotAuthorized",
        callWith(deviceInformation(), securityHeader(kUser, kPassword, "other", isoTime(-10))).faultCodes());
    // Once the window has passed, the clock alone refuses it.
    m_nClockSeconds += 400;
    EXPECT_THAT(callWith(deviceInformation(), header).reason(), HasSubstr("too old"));
}

TEST_F(OnvifSecurityTest, ANonceSignsSeveralRequestsWithNewCreatedTimes) {
    // The digest covers nonce and Created together: only the same pair is a replay.
    const std::string first = securityHeader(kUser, kPassword, "shared", isoTime(-1));
    EXPECT_EQ(200, callWith(deviceInformation(), first).status());
    std::string fraction = isoTime(-1);
    fraction.insert(fraction.size() - 1, ".250");
    EXPECT_EQ(200, callWith(deviceInformation(), securityHeader(kUser, kPassword, "shared", fraction)).status());
    const Answer replayed = callWith(deviceInformation(), securityHeader(kUser, kPassword, "shared", fraction));
    EXPECT_EQ("env:Sender ter:NotAuthorized", replayed.faultCodes());
    EXPECT_THAT(replayed.reason(), HasSubstr("used before"));
}

TEST_F(OnvifSecurityTest, TheHostsRefusalLeavesTheOpenOperationsOpen) {
    // The host takes no sign-in from this client for now: the token is not looked at.
    auto withRefusal = [this](const std::string& p_strOperation) {
        sensoronvif::OnvifRequest request;
        request.path = "/onvif/device_service";
        request.body = envelope(p_strOperation, freshToken());
        request.signInRefusal = "too many sign-ins waiting from 192.0.2.7";
        return Answer(endpoint().handle(request));
    };
    const Answer refused = withRefusal(deviceInformation());
    EXPECT_EQ("env:Sender ter:NotAuthorized", refused.faultCodes());
    EXPECT_THAT(refused.reason(), HasSubstr("too many sign-ins waiting from 192.0.2.7"));
    EXPECT_EQ("", refused.response().tokenUser);
    EXPECT_EQ(200, withRefusal(std::string("<GetSystemDateAndTime xmlns=\"") + ns::kDevice + "\"/>").status());
    // The host's own refusals come as SOAP faults with the host's status.
    const struct {
        int status;
        const char* codes;
    } rows[] = {{429, "env:Sender ter:NotAuthorized"},
                {401, "env:Sender ter:NotAuthorized"},
                {421, "env:Sender ter:InvalidArgs"},
                {413, "env:Sender ter:InvalidArgs"}};
    for (const auto& row : rows) {
        const Answer fault(sensoronvif::OnvifEndpoint::refusal(row.status, "the host says no"));
        EXPECT_EQ(row.status, fault.status());
        EXPECT_EQ(row.codes, fault.faultCodes());
        EXPECT_EQ("the host says no", fault.reason());
    }
}

// A cache large enough for two users to share.
class OnvifReplayCacheTest : public OnvifTest {
protected:
    void SetUp() override {
        OnvifTest::SetUp();
        sensoronvif::OnvifEndpointConfig config;
        config.nonceCacheSize = 8;
        startUnit(kFixedLens, std::move(config));
        m_objUsers.add("viewer", "view pass");
    }
    Answer deviceInformation(const std::string& p_strHeader) {
        return callWith(std::string("<GetDeviceInformation xmlns=\"") + ns::kDevice + "\"/>", p_strHeader);
    }
};

TEST_F(OnvifReplayCacheTest, OneUsersFloodDoesNotPushOutAnothersTokens) {
    // The viewer's clock lags by 200 s, well within the window.
    const std::string viewed = securityHeader("viewer", "view pass", "v1", isoTime(-200));
    ASSERT_EQ(200, deviceInformation(viewed).status());
    // The operator floods the cache with tokens made ahead of the clock: they fill it,
    // then push out the operator's own.
    int accepted = 0;
    for (int i = 0; i < 40; ++i)
        accepted +=
            deviceInformation(securityHeader(kUser, kPassword, "flood" + std::to_string(i), isoTime(55))).status() ==
            200;
    EXPECT_GE(accepted, 7);
    // The viewer's token is still remembered, and its lagging clock still signs in.
    EXPECT_THAT(deviceInformation(viewed).reason(), HasSubstr("used before"));
    EXPECT_EQ(200, deviceInformation(securityHeader("viewer", "view pass", "v2", isoTime(-199))).status());
    // The flood cost only its own user: tokens no newer than those it pushed out.
    const Answer own = deviceInformation(securityHeader(kUser, kPassword, "honest", isoTime(0)));
    EXPECT_THAT(own.reason(), HasSubstr("older than the nonces still remembered"));
    EXPECT_FALSE(own.response().wrongCredentials);
}

TEST_F(OnvifReplayCacheTest, AClockSteppedBackDoesNotReviveATokenThatAgedOut) {
    const int64_t start = m_nClockSeconds;
    m_nClockSeconds = start + 10;
    const std::string captured = securityHeader(kUser, kPassword, "captured", isoTime(10));
    ASSERT_EQ(200, deviceInformation(captured).status());
    m_nClockSeconds = start + 400;  // a token now ages the captured one out
    ASSERT_EQ(200, deviceInformation(freshToken()).status());
    m_nClockSeconds = start + 20;
    const Answer replayed = deviceInformation(captured);
    EXPECT_EQ("env:Sender ter:NotAuthorized", replayed.faultCodes());
    EXPECT_THAT(replayed.reason(), HasSubstr("older than the nonces still remembered"));
    EXPECT_EQ(200, deviceInformation(freshToken()).status());  // tokens made after it pass
}

// An empty header means no token at all. The clock has to be readable this way because a client
// needs the camera's time to create a token that falls within the accepted window.
TEST_F(OnvifSecurityTest, PreAuthenticationOperationsNeedNoUser) {
    const Answer time = callWith(std::string("<GetSystemDateAndTime xmlns=\"") + ns::kDevice + "\"/>", "");
    ASSERT_EQ(200, time.status());
    // Year and hour come from the test clock, not from the host, so fixed values can be expected.
    EXPECT_EQ("2026", time.text("GetSystemDateAndTimeResponse/SystemDateAndTime/UTCDateTime/Date/Year"));
    EXPECT_EQ("10", time.text("GetSystemDateAndTimeResponse/SystemDateAndTime/UTCDateTime/Time/Hour"));
    EXPECT_EQ(200, callWith(std::string("<GetServices xmlns=\"") + ns::kDevice +
                                "\"><IncludeCapability>false</IncludeCapability></GetServices>",
                            "")
                       .status());
    // Everything that reads or changes the camera needs one.
    EXPECT_EQ(400, callWith(imagingOp("GetImagingSettings"), "").status());
    EXPECT_EQ(400, callWith(std::string("<GetProfiles xmlns=\"") + ns::kMedia + "\"/>", "").status());
}

TEST_F(OnvifSecurityTest, HostileRequestsGetFaults) {
    const std::string op = deviceInformation();
    // 71680 spaces, placed in the envelope's header, take an otherwise valid request over the size
    // limit.
    const std::string big(70 * 1024, ' ');
    // Each row gives the exact status and fault codes. In the entity expansion row the entities
    // are declared but never used in the envelope, so the declaration by itself must be enough for
    // a refusal. Sender faults answer 400, or 413 for size; the version, mustUnderstand and
    // unknown operation rows answer 500.
    const struct {
        const char* name;
        std::string path;
        std::string body;
        int status;
        const char* codes;
    } rows[] = {
        {"not XML", "/onvif/device_service", "<s:Envelope", 400, "env:Sender ter:WellFormed"},
        {"mismatched tags", "/onvif/device_service", "<a><b></a></b>", 400, "env:Sender ter:WellFormed"},
        {"external entity", "/onvif/device_service",
         "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
             envelope(op, "&x;"),
         400, "env:Sender ter:WellFormed"},
        {"entity expansion", "/onvif/device_service",
         "<!DOCTYPE s [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>" + envelope(op, ""), 400,
         "env:Sender ter:WellFormed"},
        {"SOAP 1.1", "/onvif/device_service",
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" + op +
             "</e:Body></e:Envelope>",
         500, "env:VersionMismatch"},
        {"no operation", "/onvif/device_service", envelope("", ""), 400, "env:Sender ter:InvalidArgs"},
        {"unknown operation", "/onvif/device_service",
         envelope(std::string("<Reboot xmlns=\"") + ns::kDevice + "\"/>", ""), 500,
         "env:Receiver ter:ActionNotSupported"},
        {"header that must be understood", "/onvif/device_service",
         envelope(op, "<x:Trace xmlns:x=\"urn:x\" s:mustUnderstand=\"true\"/>"), 500, "env:MustUnderstand"},
        {"body over the limit", "/onvif/device_service", envelope(op, big), 413,
         "env:Sender ter:InvalidArgs"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Answer answer = post(row.path, row.body);
        EXPECT_EQ(row.status, answer.status());
        EXPECT_EQ(row.codes, answer.faultCodes());
    }
    // Deeper than the parser's bound.
    std::string deep;
    for (int i = 0; i < 500; ++i) deep += "<a>";
    EXPECT_EQ("env:Sender ter:WellFormed", post("/onvif/device_service", envelope(deep, "")).faultCodes());
    // The envelope is a normal one, so the 404 depends on the path alone.
    EXPECT_EQ(404, post("/onvif/../etc/passwd", envelope(op, "")).status());
    sensoronvif::OnvifRequest get;
    get.method = "GET";
    get.path = "/onvif/device_service";
    // The path is valid and the body empty: the method is refused with 405, not with a fault about
    // the missing XML.
    EXPECT_EQ(405, endpoint().handle(get).status);
}

}  // namespace
}  // namespace onviftest
