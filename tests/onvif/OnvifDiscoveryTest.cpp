// The WS-Discovery messages of a device: probes by type and scope, what is answered and
// what is not, and the announcements.
#include <gmock/gmock.h>

#include <sensordll/OnvifDiscovery.h>

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Builds a SOAP probe envelope. The types go in as the text of the Types element, so an empty
// string still sends that element, empty. The scopes argument is a whole Scopes element, so an
// empty string leaves the element out. The message ID comes back in the answer's RelatesTo.
std::string probe(const std::string& p_strTypes, const std::string& p_strScopes,
                  const std::string& p_strMessageId = "urn:uuid:probe-1") {
    // The prefixes dn and x are bound here and y is not, which the rejected row with y relies on.
    // The answer names the device type as tds:Device while a probe asks for x:Device, so matching
    // has to go by namespace and not by prefix.
    return "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:x=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<e:Header><w:MessageID>" +
           p_strMessageId +
           "</w:MessageID><w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></e:Header>"
           "<e:Body><d:Probe><d:Types>" +
           p_strTypes + "</d:Types>" + p_strScopes + "</d:Probe></e:Body></e:Envelope>";
}

class OnvifDiscoveryTest : public ::testing::Test {
protected:
    // info() is static because it runs in the initialiser list, before the fixture's own member
    // exists.
    OnvifDiscoveryTest() : m_objDevice(info(), {"http://192.0.2.10:8080/onvif/device_service"}) {}
    static sensoronvif::OnvifDeviceInfo info() {
        sensoronvif::OnvifDeviceInfo d;
        // Model and name return as the last segments of the scopes hardware/IPC-TEST and
        // name/gate.
        d.model = "IPC-TEST";
        d.name = "gate";
        return d;
    }
    sensoronvif::OnvifDiscovery m_objDevice;
};

TEST_F(OnvifDiscoveryTest, ProbesOfItsTypesAndScopesAreAnswered) {
    // Without MatchBy a scope matches by leading path segments: hardware covers hardware/IPC-TEST,
    // and the slash ending name/ makes no difference. With strcmp0 the whole string has to be
    // equal.
    const struct {
        std::string types;
        std::string scopes;
    } matching[] = {
        {"", ""},
        {"dn:NetworkVideoTransmitter", ""},
        {"x:Device dn:NetworkVideoTransmitter", ""},
        {"", "<d:Scopes>onvif://www.onvif.org/name/gate</d:Scopes>"},
        {"", "<d:Scopes>onvif://www.onvif.org/hardware onvif://www.onvif.org/name/</d:Scopes>"},
        {"", "<d:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0\">"
             "onvif://www.onvif.org/hardware/IPC-TEST</d:Scopes>"},
    };
    for (const auto& row : matching) {
        SCOPED_TRACE(row.types + row.scopes);
        const std::string answer = m_objDevice.answer(probe(row.types, row.scopes));
        EXPECT_THAT(answer, HasSubstr("<a:RelatesTo>urn:uuid:probe-1</a:RelatesTo>"));
        EXPECT_THAT(answer, HasSubstr("<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"));
        // The two scopes are expected in one string, hardware first, so a changed order or
        // separator fails here.
        EXPECT_THAT(answer, HasSubstr("onvif://www.onvif.org/hardware/IPC-TEST onvif://www.onvif.org/name/gate"));
        EXPECT_THAT(answer, HasSubstr("<d:XAddrs>http://192.0.2.10:8080/onvif/device_service</d:XAddrs>"));
        EXPECT_THAT(answer, HasSubstr(m_objDevice.endpoint()));
    }
    // The scope name/gat is a prefix of name/gate as text but not as a path segment, so it must
    // not match. The strcmp0 row repeats a scope that matched above by prefix, and an unknown
    // matching rule matches nothing.
    const struct {
        std::string types;
        std::string scopes;
    } other[] = {
        {"dn:NetworkVideoDisplay", ""},
        {"y:NetworkVideoTransmitter", ""},  // an unbound prefix
        {"", "<d:Scopes>onvif://www.onvif.org/name/gat</d:Scopes>"},
        {"", "<d:Scopes>onvif://www.onvif.org/location/hall</d:Scopes>"},
        {"", "<d:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0\">"
             "onvif://www.onvif.org/hardware</d:Scopes>"},
        {"", "<d:Scopes MatchBy=\"http://example.org/ldap\">onvif://www.onvif.org/hardware</d:Scopes>"},
    };
    for (const auto& row : other) {
        SCOPED_TRACE(row.types + row.scopes);
        // An empty string stands for no answer.
        EXPECT_THAT(m_objDevice.answer(probe(row.types, row.scopes)), IsEmpty());
    }
    // Not a probe, or none well-formed: no answer.
    EXPECT_THAT(m_objDevice.answer(m_objDevice.hello()), IsEmpty());
    // The same empty types and scopes were answered above, so the empty message ID alone makes the
    // difference.
    EXPECT_THAT(m_objDevice.answer(probe("", "", "")), IsEmpty());
    // Again a probe that would match, refused because of the document type declaration in front of
    // it.
    EXPECT_THAT(m_objDevice.answer("<!DOCTYPE x [<!ENTITY a 'b'>]>" + probe("", "")), IsEmpty());
    // The length is given because the string starts with a zero byte, at which the plain
    // constructor would stop and yield an empty string.
    EXPECT_THAT(m_objDevice.answer(std::string("\0\1", 2)), IsEmpty());
}

TEST_F(OnvifDiscoveryTest, AnnouncementsCarryTheEndpointInSequence) {
    // hello() has to come before bye(): both draw on one message counter, which starts anew with
    // each test's fixture, hence 1 and then 2.
    const std::string hello = m_objDevice.hello();
    EXPECT_THAT(hello, HasSubstr("http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello"));
    EXPECT_THAT(hello, HasSubstr("MessageNumber=\"1\""));
    EXPECT_THAT(hello, HasSubstr("<d:XAddrs>http://192.0.2.10:8080/onvif/device_service</d:XAddrs>"));
    const std::string bye = m_objDevice.bye();
    EXPECT_THAT(bye, HasSubstr("http://schemas.xmlsoap.org/ws/2005/04/discovery/Bye"));
    EXPECT_THAT(bye, HasSubstr("MessageNumber=\"2\""));
    EXPECT_THAT(bye, HasSubstr("<a:Address>" + m_objDevice.endpoint() + "</a:Address>"));
    // A random (version 4) UUID: the third group starts with 4, the fourth with 8, 9, a or b. The
    // expression has to match the whole string, so trailing text fails too.
    EXPECT_THAT(m_objDevice.endpoint(), ::testing::MatchesRegex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                                "[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

}  // namespace
