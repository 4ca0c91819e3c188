// The Device and Media operations clients call first, focus moves over the lens
// controls, and the schemes as imaging presets.
#include <gmock/gmock.h>
#include <unistd.h>

#include "OnvifTestSupport.h"

namespace onviftest {
namespace {

using controllertest::setCalls;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test calls startUnit itself, because the lens kind and the endpoint configuration differ
// between them. The helpers build operation bodies as text, and call() sends them. moveFocus and
// focusStatus form a pair: one changes the lens, the other reads back what a client would see.
class OnvifServiceTest : public OnvifTest {
protected:
    // The tds prefix is declared on the operation element, so p_strInner can use tds: children
    // without declaring it again. The inner text is pasted in unescaped and must already be
    // well-formed XML. With no inner text, the result is an empty element such as GetNTP.
    std::string deviceOp(const std::string& p_strName, const std::string& p_strInner = std::string()) {
        return "<tds:" + p_strName + " xmlns:tds=\"" + ns::kDevice + "\">" + p_strInner +
               "</tds:" + p_strName + ">";
    }
    std::string mediaOp(const std::string& p_strName, const std::string& p_strInner = std::string()) {
        return "<trt:" + p_strName + " xmlns:trt=\"" + ns::kMedia + "\">" + p_strInner +
               "</trt:" + p_strName + ">";
    }
    // The fragment uses tt: names without declaring the prefix, so it has to be in scope from the
    // text wrapped around it. An empty p_strMove gives an empty Focus element, which the table of
    // refused moves relies on.
    Answer moveFocus(const std::string& p_strMove) {
        return call(imagingOp("Move", "<timg:Focus>" + p_strMove + "</timg:Focus>"));
    }
    // Sends a new GetStatus on every call, so two calls around a tick or a Stop show the state
    // before and after it. p_szField is the name of a direct child of FocusStatus20.
    std::string focusStatus(const char* p_szField) {
        return call(imagingOp("GetStatus"))
            .text(std::string("GetStatusResponse/Status/FocusStatus20/") + p_szField);
    }
};

// Walks the tokens a client follows: a profile names its source, and that same VideoSource_1 must
// come back from GetVideoSources and GetVideoSourceConfigurations. If they disagreed, a client
// could not get from a profile to the imaging operations.
TEST_F(OnvifServiceTest, DeviceAndMediaDescribeOneSourcePerChannel) {
    startUnit(kFixedLens);
    const Answer services =
        call(deviceOp("GetServices", "<tds:IncludeCapability>true</tds:IncludeCapability>"));
    EXPECT_THAT(services.texts("GetServicesResponse/Service"), ::testing::SizeIs(4));
    EXPECT_EQ("http://192.0.2.10:8080/onvif/device_service",
              services.text("GetServicesResponse/Service/XAddr"));
    const Answer caps = call(deviceOp("GetCapabilities", "<tds:Category>Imaging</tds:Category>"));
    EXPECT_EQ("http://192.0.2.10:8080/onvif/imaging_service",
              caps.text("GetCapabilitiesResponse/Capabilities/Imaging/XAddr"));
    // The category is a filter: asking for Imaging must leave Media out of the answer, not just
    // add Imaging to it.
    EXPECT_FALSE(caps.has("GetCapabilitiesResponse/Capabilities/Media"));
    EXPECT_EQ("env:Receiver ter:ActionNotSupported ter:NoSuchService",
              call(deviceOp("GetCapabilities", "<tds:Category>PTZ</tds:Category>")).faultCodes());
    EXPECT_TRUE(
        call(deviceOp("GetServiceCapabilities")).has("GetServiceCapabilitiesResponse/Capabilities/Security"));

    const Answer profiles = call(mediaOp("GetProfiles"));
    // ASSERT rather than EXPECT, because the next check dereferences what find() returns, and a
    // fault answer has no Profiles element to find.
    ASSERT_EQ(200, profiles.status()) << profiles.reason();
    EXPECT_STREQ("Profile_1", profiles.find("GetProfilesResponse/Profiles")->Attribute("token"));
    EXPECT_EQ("VideoSource_1",
              profiles.text("GetProfilesResponse/Profiles/VideoSourceConfiguration/SourceToken"));
    EXPECT_EQ("H264", profiles.text("GetProfilesResponse/Profiles/VideoEncoderConfiguration/Encoding"));
    EXPECT_STREQ(
        "VideoSource_1",
        call(mediaOp("GetVideoSources")).find("GetVideoSourcesResponse/VideoSources")->Attribute("token"));
    EXPECT_EQ("VideoSource_1", call(mediaOp("GetVideoSourceConfigurations"))
                                   .text("GetVideoSourceConfigurationsResponse/Configurations/SourceToken"));
    EXPECT_EQ("env:Sender ter:InvalidArgVal ter:NoProfile",
              call(mediaOp("GetProfile", "<trt:ProfileToken>Profile_9</trt:ProfileToken>")).faultCodes());
    // Wrapping the attribute in std::string makes EXPECT_EQ compare characters; two plain char
    // pointers would be compared by address.
    EXPECT_EQ("true", std::string(call(imagingOp("GetServiceCapabilities"))
                                      .find("GetServiceCapabilitiesResponse/Capabilities")
                                      ->Attribute("Presets")));
}

TEST_F(OnvifServiceTest, RecorderAddingTheCameraReadsTheMachine) {
    sensoronvif::OnvifEndpointConfig config;
    // One numeric address and one DNS name, so that the GetNTP check further down covers both the
    // IPv4 and the DNS form of an entry.
    config.ntpServers = {"192.0.2.1", "ntp.example.org"};
    // The space and the slash are there to be escaped: the name must come back as
    // Gate%202%2Fnorth. A bare slash would read as one more path segment of the scope URI.
    config.device.name = "Gate 2/north";
    startUnit(kFixedLens, config);

    const Answer scopes = call(deviceOp("GetScopes"));
    ASSERT_EQ(200, scopes.status()) << scopes.reason();
    std::vector<std::string> items, defs;
    // Calling NextSiblingElement without a name steps over every sibling, so an element of another
    // kind after the scopes would also land in the lists and fail the exact match below. The first
    // child goes to defs and the last to items, which also fixes their order.
    for (const tinyxml2::XMLElement* e = scopes.find("GetScopesResponse/Scopes"); e != nullptr;
         e = e->NextSiblingElement()) {
        defs.push_back(e->FirstChildElement()->GetText());
        items.push_back(e->LastChildElement()->GetText());
    }
    EXPECT_THAT(items, ElementsAre("onvif://www.onvif.org/type/NetworkVideoTransmitter",
                                   "onvif://www.onvif.org/hardware/IPC-TEST",
                                   "onvif://www.onvif.org/name/Gate%202%2Fnorth"));
    // Each() also passes on an empty list; the exact match on three items above is what shows that
    // there were scopes to look at.
    EXPECT_THAT(defs, ::testing::Each("Fixed"));

    // The host name and the WSDL location are read before a client signs in.
    char host[256] = {};
    // One byte less than the buffer is offered, so the last byte stays zero. gethostname need not
    // terminate a name that it cuts short.
    ASSERT_EQ(0, gethostname(host, sizeof host - 1));
    // The empty header means that no token is sent. GetScopes, sent the same way below, is
    // refused, so the open operations are a chosen set and not the whole service.
    const Answer name = callWith(deviceOp("GetHostname"), "");
    EXPECT_EQ(host, name.text("GetHostnameResponse/HostnameInformation/Name"));
    EXPECT_EQ("false", name.text("GetHostnameResponse/HostnameInformation/FromDHCP"));
    EXPECT_EQ("http://www.onvif.org/ver10/device/wsdl/devicemgmt.wsdl",
              callWith(deviceOp("GetWsdlUrl"), "").text("GetWsdlUrlResponse/WsdlUrl"));
    EXPECT_EQ("env:Sender ter:NotAuthorized", callWith(deviceOp("GetScopes"), "").faultCodes());

    // Every machine has its loopback interface.
    const Answer interfaces = call(deviceOp("GetNetworkInterfaces"));
    const tinyxml2::XMLElement* lo = nullptr;
    // Attribute with two arguments returns non-null just when the value matches, so lo stays null
    // unless an interface has the token "lo".
    for (const tinyxml2::XMLElement* e = interfaces.find("GetNetworkInterfacesResponse/NetworkInterfaces");
         e != nullptr; e = e->NextSiblingElement())
        if (e->Attribute("token", "lo")) lo = e;
    ASSERT_NE(nullptr, lo) << interfaces.response().body;
    // The second argument selects compact output with no line breaks or indentation. Without it
    // the expected strings, which have tags directly after each other, would not match.
    tinyxml2::XMLPrinter printed(nullptr, true);
    lo->Accept(&printed);
    EXPECT_THAT(printed.CStr(), HasSubstr("<tt:Manual><tt:Address>127.0.0.1</tt:Address>"
                                          "<tt:PrefixLength>8</tt:PrefixLength></tt:Manual>"));
    EXPECT_THAT(printed.CStr(), HasSubstr("<tt:Name>lo</tt:Name><tt:HwAddress>00:00:00:00:00:00</tt:HwAddress>"));

    const Answer ntp = call(deviceOp("GetNTP"));
    EXPECT_EQ("false", ntp.text("GetNTPResponse/NTPInformation/FromDHCP"));
    EXPECT_THAT(ntp.texts("GetNTPResponse/NTPInformation/NTPManual"), ::testing::SizeIs(2));
    EXPECT_THAT(ntp.response().body,
                HasSubstr("<tt:NTPManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>192.0.2.1</tt:IPv4Address>"
                          "</tt:NTPManual><tt:NTPManual><tt:Type>DNS</tt:Type><tt:DNSname>ntp.example.org"
                          "</tt:DNSname></tt:NTPManual>"));
    EXPECT_EQ("NonDiscoverable", call(deviceOp("GetDiscoveryMode")).text("GetDiscoveryModeResponse/DiscoveryMode"));

    // What is not offered is said so, never answered with an empty success.
    const std::string notOffered[] = {
        deviceOp("SetHostname", "<tds:Name>x</tds:Name>"),
        deviceOp("SetNTP", "<tds:FromDHCP>true</tds:FromDHCP>"),
        deviceOp("SetScopes", "<tds:Scopes>onvif://www.onvif.org/name/x</tds:Scopes>"),
        deviceOp("SetDiscoveryMode", "<tds:DiscoveryMode>Discoverable</tds:DiscoveryMode>"),
        deviceOp("GetDNS"),
        deviceOp("SystemReboot"),
        mediaOp("GetStreamUri", "<trt:ProfileToken>Profile_1</trt:ProfileToken>"),
    };
    for (const std::string& op : notOffered) {
        SCOPED_TRACE(op);
        const Answer answer = call(op);
        EXPECT_EQ(500, answer.status());
        EXPECT_EQ("env:Receiver ter:ActionNotSupported", answer.faultCodes());
    }
}

TEST_F(OnvifServiceTest, UnknownVideoSourceIsRefused) {
    startUnit(kFixedLens);
    for (const char* op : {"GetImagingSettings", "GetOptions", "GetMoveOptions", "GetStatus", "GetPresets"}) {
        SCOPED_TRACE(op);
        // The body is written out by hand to carry VideoSource_7, while this unit has
        // VideoSource_1. All five reading operations must check the token rather than answer for
        // the one source they have.
        const std::string body =
            std::string("<timg:") + op + " xmlns:timg=\"" + ns::kImaging +
            "\"><timg:VideoSourceToken>VideoSource_7</timg:VideoSourceToken></timg:" + op + ">";
        EXPECT_EQ("env:Sender ter:InvalidArgVal ter:NoSource", call(body).faultCodes());
    }
}

// The steps build on each other's position: 8000 from the absolute move, 7500 after -500, then
// 7500 + 20000 = 27500, which is held at 20000. Clearing the call log between steps makes each
// check see just the commands of its own move.
TEST_F(OnvifServiceTest, FocusMovesDriveTheLens) {
    startUnit(kMotorZoom);
    const Answer options = call(imagingOp("GetMoveOptions"));
    EXPECT_EQ("20000", options.text("GetMoveOptionsResponse/MoveOptions/Absolute/Position/Max"));
    EXPECT_EQ("-20000", options.text("GetMoveOptionsResponse/MoveOptions/Relative/Distance/Min"));
    EXPECT_EQ("1", options.text("GetMoveOptionsResponse/MoveOptions/Continuous/Speed/Max"));

    ASSERT_EQ(200, moveFocus("<tt:Absolute><tt:Position>8000</tt:Position></tt:Absolute>").status());
    // The autofocus goes off first.
    EXPECT_EQ((controllertest::Cmds{{KEY_AUTO_FOCUS_MODE, 1}, {KEY_MF_POSITION, 8000}}), setCalls());
    EXPECT_EQ("8000", focusStatus("Position"));
    iasim::clearCallLog();
    ASSERT_EQ(200, moveFocus("<tt:Relative><tt:Distance>-500</tt:Distance></tt:Relative>").status());
    EXPECT_EQ((controllertest::Cmds{{KEY_MF_POSITION, 7500}}), setCalls());
    // A relative move stops at the end of the travel.
    iasim::clearCallLog();
    ASSERT_EQ(200, moveFocus("<tt:Relative><tt:Distance>20000</tt:Distance></tt:Relative>").status());
    EXPECT_EQ((controllertest::Cmds{{KEY_MF_POSITION, 20000}}), setCalls());

    // Continuous: a step at once, one per tick, until Stop.
    iasim::clearCallLog();
    // The lens starts at 20000. Starting the move sends one near step and the tick sends a second,
    // so the position reads 19800: at speed -0.5 each step is 100 units.
    ASSERT_EQ(200, moveFocus("<tt:Continuous><tt:Speed>-0.5</tt:Speed></tt:Continuous>").status());
    EXPECT_EQ("MOVING", focusStatus("MoveStatus"));
    EXPECT_EQ(1, endpoint().tick());
    EXPECT_EQ(2u, controllertest::setCount(KEY_FOCUS_NEAR));
    EXPECT_EQ("19800", focusStatus("Position"));
    ASSERT_EQ(200, call(imagingOp("Stop")).status());
    EXPECT_EQ("IDLE", focusStatus("MoveStatus"));
    // The tick returned 1 while the move ran and returns 0 after Stop. The near count staying at 2
    // shows that no step slipped out after the stop.
    EXPECT_EQ(0, endpoint().tick());
    EXPECT_EQ(2u, controllertest::setCount(KEY_FOCUS_NEAR));

    iasim::clearCallLog();
    // An absolute 20001 is refused although a relative move past the end is shortened: the
    // position itself must lie in range, while a distance is limited by the travel that is left.
    const struct {
        const char* move;
        const char* reason;
    } refused[] = {
        {"<tt:Absolute><tt:Position>20001</tt:Position></tt:Absolute>", "outside 0..20000"},
        {"<tt:Relative><tt:Distance>x</tt:Distance></tt:Relative>", "Distance"},
        {"<tt:Continuous><tt:Speed>1.5</tt:Speed></tt:Continuous>", "Speed"},
        {"", "exactly one"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.move);
        const Answer answer = moveFocus(row.move);
        EXPECT_EQ("env:Sender ter:InvalidArgVal ter:SettingsInvalid", answer.faultCodes());
        EXPECT_THAT(answer.reason(), HasSubstr(row.reason));
    }
    // A refused move must be rejected before any command goes out, so the log cleared ahead of the
    // table is still empty after all four rows.
    EXPECT_TRUE(setCalls().empty());
}

TEST_F(OnvifServiceTest, FocusMovesTurnAutofocusOff) {
    startUnit(kMotorZoom);
    const std::string mode = "GetImagingSettingsResponse/ImagingSettings/Focus/AutoFocusMode";
    const char* moves[] = {
        "<tt:Absolute><tt:Position>8000</tt:Position></tt:Absolute>",
        "<tt:Relative><tt:Distance>-500</tt:Distance></tt:Relative>",
        "<tt:Continuous><tt:Speed>0.5</tt:Speed></tt:Continuous>",
    };
    for (const char* move : moves) {
        SCOPED_TRACE(move);
        // The previous round left the lens in manual mode, so autofocus is switched on again for
        // each move. The log is cleared after this, so that this setup call cannot pass for the
        // command under test.
        ASSERT_EQ(0, ctrl().setParameter(KEY_AUTO_FOCUS_MODE, 0, true));
        ASSERT_EQ("AUTO", call(imagingOp("GetImagingSettings")).text(mode));
        iasim::clearCallLog();
        ASSERT_EQ(200, moveFocus(move).status());
        EXPECT_EQ("MANUAL", call(imagingOp("GetImagingSettings")).text(mode));
        const auto calls = setCalls();
        // front() on an empty list is undefined, so the test has to end here if the move sent
        // nothing.
        ASSERT_FALSE(calls.empty());
        // The mode first, so that the lens is not moved back by the autofocus.
        EXPECT_EQ(KEY_AUTO_FOCUS_MODE, calls.front().first);
        EXPECT_EQ(1, calls.front().second);
        EXPECT_EQ(1, stored(0, KEY_AUTO_FOCUS_MODE));
        // Ends the continuous move before the next check, and shows that Stop is also accepted
        // after absolute and relative moves, which have nothing left to stop.
        ASSERT_EQ(200, call(imagingOp("Stop")).status());
    }
    // Already manual: the move alone.
    iasim::clearCallLog();
    ASSERT_EQ(200, moveFocus(moves[0]).status());
    EXPECT_EQ((controllertest::Cmds{{KEY_MF_POSITION, 8000}}), setCalls());
}

TEST_F(OnvifServiceTest, ContinuousSpeedZeroStops) {
    startUnit(kMotorZoom);
    ASSERT_EQ(200, moveFocus("<tt:Continuous><tt:Speed>1</tt:Speed></tt:Continuous>").status());
    EXPECT_EQ("MOVING", focusStatus("MoveStatus"));
    // Cleared after the move has started, since its first step is sent at once; what remains in
    // the log would come from the zero-speed request.
    iasim::clearCallLog();
    const Answer stop = moveFocus("<tt:Continuous><tt:Speed>0</tt:Speed></tt:Continuous>");
    ASSERT_EQ(200, stop.status()) << stop.reason();
    EXPECT_EQ("IDLE", focusStatus("MoveStatus"));
    EXPECT_EQ(0, endpoint().tick());
    EXPECT_TRUE(setCalls().empty());
}

TEST_F(OnvifServiceTest, CapabilitiesSayWhatIsOffered) {
    startUnit(kFixedLens);
    // No stream is served, so no GetStreamUri: the media capabilities say so.
    const Answer media = call(mediaOp("GetServiceCapabilities"));
    const tinyxml2::XMLElement* streaming =
        media.find("GetServiceCapabilitiesResponse/Capabilities/StreamingCapabilities");
    // Stops the test before the attribute is read through a null pointer.
    ASSERT_NE(nullptr, streaming);
    EXPECT_STREQ("true", streaming->Attribute("NoRTSPStreaming"));
    const Answer services =
        call(deviceOp("GetServices", "<tds:IncludeCapability>true</tds:IncludeCapability>"));
    // Searched in the raw body because GetServices embeds the capabilities inside its Service
    // entries; both operations have to report the same value.
    EXPECT_NE(std::string::npos, services.response().body.find("NoRTSPStreaming=\"true\""));
    // SetImagingSettings adapts the current preset.
    EXPECT_STREQ("true", call(imagingOp("GetServiceCapabilities"))
                             .find("GetServiceCapabilitiesResponse/Capabilities")
                             ->Attribute("AdaptablePreset"));
}

// Brightness 70 is written while scheme0 is current. Switching to scheme1 and back shows that it
// was kept with scheme0 alone: another value in between, then 70 again.
TEST_F(OnvifServiceTest, SettingsAdaptTheCurrentPreset) {
    startUnit(kFixedLens);
    const auto brightness = [this] {
        return call(imagingOp("GetImagingSettings")).text("GetImagingSettingsResponse/ImagingSettings/Brightness");
    };
    // The std::string return type copies the token while the local answer still exists. A deduced
    // const char* would point into its XML document after the answer is gone.
    const auto currentPreset = [this]() -> std::string {
        const Answer answer = call(imagingOp("GetCurrentPreset"));
        const tinyxml2::XMLElement* p = answer.find("GetCurrentPresetResponse/Preset");
        return p != nullptr ? p->Attribute("token") : "";
    };
    ASSERT_EQ(200, call(imagingOp("SetImagingSettings",
                                  "<timg:ImagingSettings><tt:Brightness>70</tt:Brightness></timg:ImagingSettings>"))
                       .status());
    EXPECT_EQ(70, stored(0, KEY_BRIGHTNESS));
    ASSERT_EQ(200, call(imagingOp("SetCurrentPreset", "<timg:PresetToken>scheme1</timg:PresetToken>")).status());
    EXPECT_NE("70", brightness());
    ASSERT_EQ(200, call(imagingOp("SetCurrentPreset", "<timg:PresetToken>scheme0</timg:PresetToken>")).status());
    EXPECT_EQ("70", brightness());
    EXPECT_EQ("scheme0", currentPreset());

    // The factory preset is fixed: while it is current there is no preset to adapt, and
    // nothing changes.
    ASSERT_EQ(200, call(imagingOp("SetCurrentPreset", "<timg:PresetToken>factory</timg:PresetToken>")).status());
    EXPECT_EQ("factory", currentPreset());
    // Read from the unit instead of written as a number, so the later comparison holds whatever
    // the factory brightness is.
    const std::string factory = brightness();
    iasim::clearCallLog();
    const Answer fixed = call(imagingOp(
        "SetImagingSettings", "<timg:ImagingSettings><tt:Brightness>21</tt:Brightness></timg:ImagingSettings>"));
    EXPECT_EQ("env:Receiver ter:Action", fixed.faultCodes());
    EXPECT_THAT(fixed.reason(), HasSubstr("factory preset"));
    EXPECT_TRUE(setCalls().empty());
    EXPECT_EQ(factory, brightness());
    EXPECT_EQ("factory", currentPreset());
}

// A lens without focus is reported by leaving elements out: GetMoveOptions and GetStatus lack the
// focus parts, while Move itself gets a fault and sends no command.
TEST_F(OnvifServiceTest, FixedLensHasNoFocus) {
    startUnit(kFixedLens);
    EXPECT_FALSE(call(imagingOp("GetMoveOptions")).has("GetMoveOptionsResponse/MoveOptions/Absolute"));
    EXPECT_EQ("env:Receiver ter:ActionNotSupported ter:NoImagingForSource",
              moveFocus("<tt:Continuous><tt:Speed>1</tt:Speed></tt:Continuous>").faultCodes());
    EXPECT_FALSE(call(imagingOp("GetStatus")).has("GetStatusResponse/Status/FocusStatus20"));
    EXPECT_TRUE(setCalls().empty());
}

TEST_F(OnvifServiceTest, SchemesAreImagingPresets) {
    startUnit(kFixedLens);
    const Answer presets = call(imagingOp("GetPresets"));
    std::vector<std::string> names, tokens;
    for (const tinyxml2::XMLElement* p = presets.find("GetPresetsResponse/Preset"); p != nullptr;
         p = p->NextSiblingElement()) {
        names.push_back(p->FirstChildElement()->GetText());
        tokens.push_back(p->Attribute("token"));
    }
    // The order matters as well as the content: names and tokens are collected in step, so scheme0
    // is "day", scheme1 is "night", and the factory preset comes last.
    EXPECT_THAT(names, ElementsAre("day", "night", "time window 2", "time window 3", "factory"));
    EXPECT_THAT(tokens, ElementsAre("scheme0", "scheme1", "scheme2", "scheme3", "factory"));
    EXPECT_STREQ(
        "scheme0",
        call(imagingOp("GetCurrentPreset")).find("GetCurrentPresetResponse/Preset")->Attribute("token"));

    // Gives scheme 1 a known brightness before it is selected, so that the switch has a value to
    // apply that can be recognised.
    poke(1, KEY_BRIGHTNESS, 30);
    const Answer night = call(imagingOp("SetCurrentPreset", "<timg:PresetToken>scheme1</timg:PresetToken>"));
    ASSERT_EQ(200, night.status()) << night.reason();
    EXPECT_TRUE(night.response().notice.empty());
    EXPECT_EQ(1, current());
    // The list holds the brightness alone: switching presets must not send any other setting
    // again.
    EXPECT_EQ((controllertest::Cmds{{KEY_BRIGHTNESS, 30}}), setCalls());
    EXPECT_EQ(
        "30",
        call(imagingOp("GetImagingSettings")).text("GetImagingSettingsResponse/ImagingSettings/Brightness"));
    EXPECT_EQ(200,
              call(imagingOp("SetCurrentPreset", "<timg:PresetToken>factory</timg:PresetToken>")).status());
    // The factory preset has no number in its token, but it is selected as index 4, right after
    // schemes 0 to 3.
    EXPECT_EQ(4, current());

    // With day/night-linked selection on, the switch is made and the answer says it may not last.
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    ASSERT_EQ(200,
              call(imagingOp("SetCurrentPreset", "<timg:PresetToken>scheme0</timg:PresetToken>")).status());
    // Set a second time because a preset switch came in between. The mode must be on at the moment
    // of the next switch, whose notice is what is tested.
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    const Answer automatic =
        call(imagingOp("SetCurrentPreset", "<timg:PresetToken>scheme1</timg:PresetToken>"));
    EXPECT_EQ(1, current());
    EXPECT_THAT(automatic.response().notice, HasSubstr("day/night linked"));
    EXPECT_THAT(automatic.response().body, HasSubstr("<sns:Notice"));

    // scheme4 is one past the last scheme. scheme01 and scheme-1 would get through a loose number
    // conversion, "night" is a preset's name and not its token, and the last row is empty.
    for (const char* token : {"scheme4", "scheme01", "scheme-1", "night", ""}) {
        SCOPED_TRACE(token);
        EXPECT_EQ("env:Sender ter:InvalidArgVal ter:NoToken",
                  call(imagingOp("SetCurrentPreset",
                                 std::string("<timg:PresetToken>") + token + "</timg:PresetToken>"))
                      .faultCodes());
    }
    EXPECT_EQ(1, current());
}

}  // namespace
}  // namespace onviftest
