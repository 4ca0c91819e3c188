// The imaging settings and options of the three sample units through SOAP: what
// GetOptions offers is what the library's style offers, every offered field round-trips
// to its key, and a refused document changes nothing.
#include <gmock/gmock.h>

#include <algorithm>
#include <map>

#include <sensordll/OnvifImaging.h>

#include "ImagingTable.h"
#include "OnvifTestSupport.h"

namespace onviftest {
namespace {

using controllertest::setCalls;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs each test once per sample unit, started afresh in SetUp(). The tests write through SOAP
// with set() and then look at the result from several sides: the commands in the simulator's log,
// the controller's values, the parameter file and the settings read back.
class OnvifImagingTest : public OnvifTest, public ::testing::WithParamInterface<const Unit*> {
protected:
    void SetUp() override {
        // The base set-up has to run first, as startUnit() builds on it.
        OnvifTest::SetUp();
        startUnit(*GetParam());
    }
    Answer settings() { return call(imagingOp("GetImagingSettings")); }
    // The second argument is placed after the settings element, as a sibling; it carries
    // ForcePersistence.
    Answer set(const std::string& p_strSettings, const std::string& p_strMore = std::string()) {
        return call(imagingOp("SetImagingSettings", "<timg:ImagingSettings>" + p_strSettings +
                                                        "</timg:ImagingSettings>" + p_strMore));
    }
};

// The option paths each unit offers, in document order.
const std::map<std::string, std::vector<std::string>> kOffered = {
    {"fixed-lens",
     {"BacklightCompensation/Mode",
      "BacklightCompensation/Level",
      "Brightness",
      "ColorSaturation",
      "Contrast",
      "Exposure/Mode",
      "Exposure/MaxExposureTime",
      "Exposure/MaxGain",
      "Exposure/ExposureTime",
      "Exposure/Gain",
      "IrCutFilterModes",
      "Sharpness",
      "WideDynamicRange/Mode",
      "WideDynamicRange/Level",
      "WhiteBalance/Mode",
      "WhiteBalance/YrGain",
      "WhiteBalance/YbGain",
      "Extension/Extension/IrCutFilterAutoAdjustment/BoundaryType",
      "Extension/Extension/IrCutFilterAutoAdjustment/BoundaryOffset",
      "Extension/Extension/IrCutFilterAutoAdjustment/ResponseTimeRange"}},
    {"motor-zoom",
     {"BacklightCompensation/Mode",
      "BacklightCompensation/Level",
      "Brightness",
      "ColorSaturation",
      "Contrast",
      "Exposure/Mode",
      "Exposure/MaxExposureTime",
      "Exposure/MaxGain",
      "Exposure/ExposureTime",
      "Exposure/Gain",
      "Focus/AutoFocusModes",
      "Focus/NearLimit",
      "IrCutFilterModes",
      "Sharpness",
      "WideDynamicRange/Mode",
      "WideDynamicRange/Level",
      "WhiteBalance/Mode",
      "WhiteBalance/YrGain",
      "WhiteBalance/YbGain",
      "Extension/Extension/IrCutFilterAutoAdjustment/BoundaryType",
      "Extension/Extension/IrCutFilterAutoAdjustment/BoundaryOffset",
      "Extension/Extension/IrCutFilterAutoAdjustment/ResponseTimeRange"}},
    // The thermal core has no colour, exposure, day/night or WDR settings.
    {"thermal", {"Brightness", "Contrast", "Sharpness"}},
};

TEST_P(OnvifImagingTest, OptionsAreWhatTheStyleOffers) {
    std::vector<std::string> paths;
    for (const sensoronvif::FieldOption& o : sensoronvif::readImagingOptions(ctrl())) paths.push_back(o.path);
    // Compares order as well as content. at() throws for a unit without an entry, so a new sample
    // unit needs its list in kOffered.
    EXPECT_THAT(paths, ElementsAreArray(kOffered.at(unit().name)));

    // Every range and list in the SOAP answer comes from the adapted style.
    const Answer options = call(imagingOp("GetOptions"));
    ASSERT_EQ(200, options.status()) << options.response().body;
    // The expected bounds are read from the controller and not written out here, so the test
    // follows the unit's own limits.
    SettingLimits brightness;
    ASSERT_TRUE(ctrl().getSettingLimits(KEY_BRIGHTNESS, brightness));
    ASSERT_EQ(SettingKind::Range, brightness.eKind);
    EXPECT_EQ(std::to_string(brightness.nMin),
              options.text("GetOptionsResponse/ImagingOptions/Brightness/Min"));
    EXPECT_EQ(std::to_string(brightness.nMax),
              options.text("GetOptionsResponse/ImagingOptions/Brightness/Max"));
    // The rest concerns fields the thermal unit does not offer, so it ends here once one of them
    // is shown to be absent.
    if (unit().name == std::string("thermal")) {
        EXPECT_FALSE(options.has("GetOptionsResponse/ImagingOptions/IrCutFilterModes"));
        return;
    }
    EXPECT_THAT(options.texts("GetOptionsResponse/ImagingOptions/IrCutFilterModes"),
                ElementsAre("ON", "OFF", "AUTO"));
    EXPECT_THAT(options.texts("GetOptionsResponse/ImagingOptions/Exposure/Mode"),
                ElementsAre("AUTO", "MANUAL"));
    // The sensor trims the shutter ladder: fixed-lens 1/6 s to 1/3000 s (options 1 to 19),
    // the zoom block to 1/250 s (options 1 to 29, every other one).
    const char* fastest = unit().name == std::string("fixed-lens") ? "333.333333" : "20";
    // Exposure times are in microseconds with up to nine significant digits: 1/3000 s is
    // 333.333333, 1/6 s is 166666.667, and 20 is 1/50000 s.
    EXPECT_EQ(fastest, options.text("GetOptionsResponse/ImagingOptions/Exposure/MaxExposureTime/Min"));
    EXPECT_EQ("166666.667", options.text("GetOptionsResponse/ImagingOptions/Exposure/MaxExposureTime/Max"));
    EXPECT_THAT(
        options.texts("GetOptionsResponse/ImagingOptions/Extension/Extension/IrCutFilterAutoAdjustment/"
                      "BoundaryType"),
        ElementsAre("Common", "ToOn", "ToOff"));
    EXPECT_EQ("PT1S", options.text("GetOptionsResponse/ImagingOptions/Extension/Extension/"
                                   "IrCutFilterAutoAdjustment/ResponseTimeRange/Min"));
    if (unit().name == std::string("motor-zoom")) {
        // Near limits 1 to 5 of the profile: 0.3 m to 2 m.
        EXPECT_EQ("0.3", options.text("GetOptionsResponse/ImagingOptions/Focus/NearLimit/Min"));
        EXPECT_EQ("2", options.text("GetOptionsResponse/ImagingOptions/Focus/NearLimit/Max"));
    }
}

// A value of the option other than the current one: the far end of a range, another
// name of a list.
std::string otherValue(const sensoronvif::FieldOption& p_objOption, const std::string& p_strCurrent) {
    // Picks a value by the kind of option, in the text form that is expected when the field is
    // read back.
    switch (p_objOption.kind) {
        case sensoronvif::FieldOption::List:
            for (const std::string& item : p_objOption.items)
                if (item != p_strCurrent) return item;
            // Reached when the list has no other name. The round trip would then fail, as it
            // expects the stored value to change.
            return p_strCurrent;
        case sensoronvif::FieldOption::DurationRange: {
            // Durations are written in whole seconds, so a maximum of 60 gives PT60S, and PT1S is
            // the other end if the minimum is 1.
            const std::string longest = "PT" + std::to_string(static_cast<int>(p_objOption.max)) + "S";
            return p_strCurrent == longest ? "PT" + std::to_string(static_cast<int>(p_objOption.min)) + "S"
                                           : longest;
        }
        case sensoronvif::FieldOption::Flag:
            // A flag is treated as the two texts -1 and 1.
            return p_strCurrent == "-1" ? "1" : "-1";
        case sensoronvif::FieldOption::Range:
            // Handled after the switch, where the number has to be formatted.
            break;
    }
    char buf[32];
    // Nine significant digits without trailing zeros, so 100 stays "100" and 166666.6667 becomes
    // "166666.667". For a range of 0 to 100, a current "100" gives "0" and any other value gives
    // "100".
    std::snprintf(buf, sizeof buf, "%.9g",
                  p_strCurrent == std::to_string(static_cast<int>(p_objOption.max)) ? p_objOption.min
                                                                                    : p_objOption.max);
    return buf;
}

// The options path of a settings path.
std::string optionsPathOf(const std::string& p_strPath) {
    // The two paths may differ: the settings name WhiteBalance/CrGain where the options name
    // WhiteBalance/YrGain. Several settings can also share one options path, as the offsets of
    // ToOn and ToOff do.
    for (const sensoronvif::FieldRowInfo& row : sensoronvif::imagingFieldTable())
        if (row.path == p_strPath) return row.options;
    // Empty for an unknown path; the caller's search for the option then finds nothing and its
    // assertion stops the test.
    return std::string();
}

u32 keyOf(const std::string& p_strPath) {
    // Looks the key up in the same table by the exact settings path, bracketed part included, and
    // gives 0 when there is no such row.
    for (const sensoronvif::FieldRowInfo& row : sensoronvif::imagingFieldTable())
        if (row.path == p_strPath) return row.key;
    return 0;
}

// The settings element of one field, nested as the schema nests it.
std::string fieldXml(const std::string& p_strPath, const std::string& p_strText) {
    // The path is read from left to right: open collects the start tags, close the end tags in
    // reverse. For Exposure/Gain the first pass opens Exposure and the second writes the value in
    // Gain and returns.
    std::string open, close;
    size_t start = 0;
    for (;;) {
        const size_t slash = p_strPath.find('/', start);
        std::string seg =
            p_strPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // No further slash, so this segment is the field itself and holds the text.
        if (slash == std::string::npos)
            return open + "<tt:" + seg + ">" + p_strText + "</tt:" + seg + ">" + close;
        std::string inner;
        const size_t bracket = seg.find('[');
        // A segment in brackets selects a list entry, and the selection becomes a child element.
        // In IrCutFilterAutoAdjustment[BoundaryType=ToOn] the equals sign is at 38 and the length
        // is 44, so 44 - 38 - 2 = 4 characters are taken, ToOn without the closing bracket.
        if (bracket != std::string::npos) {
            const size_t eq = seg.find('=');
            inner = "<tt:BoundaryType>" + seg.substr(eq + 1, seg.size() - eq - 2) + "</tt:BoundaryType>";
            // The tag name must lose its bracket before the two lines below use it.
            seg = seg.substr(0, bracket);
        }
        open += "<tt:" + seg + ">" + inner;
        // Put in front of what is there, so that the innermost element closes first.
        close = "</tt:" + seg + ">" + close;
        start = slash + 1;
    }
}

TEST_P(OnvifImagingTest, EveryOfferedFieldRoundTripsToItsKey) {
    // Read once for the whole loop, while the current value of a field is read again on each turn,
    // since earlier turns have changed the unit.
    const std::vector<sensoronvif::FieldOption> options = sensoronvif::readImagingOptions(ctrl());
    const std::vector<sensoronvif::FieldValue> before = sensoronvif::readImagingSettings(ctrl());
    ASSERT_FALSE(before.empty());
    for (const sensoronvif::FieldValue& field : before) {
        SCOPED_TRACE(field.path);
        const auto option = std::find_if(
            options.begin(), options.end(),
            [&](const sensoronvif::FieldOption& o) { return o.path == optionsPathOf(field.path); });
        // Each field the unit reports must also be offered by GetOptions.
        ASSERT_NE(options.end(), option);
        // Entries of a list may share a key, so the value now in force counts.
        std::string current;
        for (const sensoronvif::FieldValue& now : sensoronvif::readImagingSettings(ctrl()))
            if (now.path == field.path) current = now.text;
        const std::string wanted = otherValue(*option, current);
        const int key = static_cast<int>(keyOf(field.path));
        int prior = 0;
        // The raw value before the write, compared with the one after it at the end of the loop
        // body.
        ASSERT_TRUE(ctrl().getParameter(key, prior));
        // Cleared for each field, so that the commands found below belong to this write.
        iasim::clearCallLog();
        const Answer applied = set(fieldXml(field.path, wanted));
        ASSERT_EQ(200, applied.status()) << applied.reason();
        // Only the named key reached the pipeline (a handler may send more than one command).
        const auto calls = setCalls();
        // Requires at least one command without looking at its key; the key is checked through the
        // controller at the end.
        ASSERT_FALSE(calls.empty());
        // Read back through SOAP, the field holds the new value.
        const Answer after = settings();
        std::string path = "GetImagingSettingsResponse/ImagingSettings/" + field.path;
        const size_t bracket = path.find('[');
        // A bracketed path does not exist in the XML, where both entries are plain siblings of the
        // same name. The entry is found by position and the value by the last part of the path.
        if (bracket != std::string::npos) {
            // The list's entries are read by their position: ToOn first, ToOff second.
            const bool toOff = path.find("ToOff") != std::string::npos;
            const std::string leaf = path.substr(path.rfind('/') + 1);
            const auto entries = after.find(
                "GetImagingSettingsResponse/ImagingSettings/Extension/Extension/"
                "IrCutFilterAutoAdjustment");
            ASSERT_NE(nullptr, entries);
            // find() gives the first entry, ToOn; the next sibling is ToOff.
            const tinyxml2::XMLElement* entry = toOff ? entries->NextSiblingElement() : entries;
            ASSERT_NE(nullptr, entry);
            // The name is looked up with its prefix as text, so the answer has to use tt for the
            // schema namespace.
            const tinyxml2::XMLElement* value = entry->FirstChildElement(("tt:" + leaf).c_str());
            ASSERT_NE(nullptr, value);
            EXPECT_EQ(wanted, value->GetText());
        } else {
            EXPECT_EQ(wanted, after.text(path));
        }
        int held = 0;
        EXPECT_TRUE(ctrl().getParameter(key, held));
        // Reading back the right text could hide a write to the wrong key, so the controller's raw
        // value for the key must have changed too.
        EXPECT_NE(prior, held) << "key " << key;
    }
}

TEST_P(OnvifImagingTest, PartialDocumentChangesOnlyWhatItNames) {
    const std::vector<KeyVal> before = scheme(0);
    const Answer applied = set("<tt:Brightness>71</tt:Brightness>");
    ASSERT_EQ(200, applied.status()) << applied.reason();
    // Exactly one command. The log is not cleared here, so this also relies on startUnit() leaving
    // no set commands in it.
    EXPECT_EQ((controllertest::Cmds{{KEY_BRIGHTNESS, 71}}), setCalls());
    const std::vector<KeyVal> after = scheme(0);
    ASSERT_EQ(before.size(), after.size());
    // The lists are compared by index, which is why their sizes are asserted equal first.
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].key != KEY_BRIGHTNESS) {
            EXPECT_EQ(before[i].value, after[i].value) << before[i].key;
        }
    }
    EXPECT_EQ(71, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ("71", settings().text("GetImagingSettingsResponse/ImagingSettings/Brightness"));
}

TEST_P(OnvifImagingTest, RefusedDocumentChangesNothing) {
    // The thermal unit keeps its parameters in a different file, so the flag goes to paramFile()
    // below.
    const bool thermal = unit().name == std::string("thermal");
    // From the fourth row on, a valid brightness comes before the bad field. A unit that applied
    // fields as it read them would have changed the brightness by the time it met the error, so
    // these rows show that the whole document is checked first.
    const struct {
        const char* settings;
        const char* reason;
    } rows[] = {
        {"<tt:Brightness>101</tt:Brightness>", "outside"},
        {"<tt:Brightness>-1</tt:Brightness>", "outside"},
        {"<tt:Brightness>bright</tt:Brightness>", "not a valid value"},
        {"<tt:Brightness>60</tt:Brightness><tt:Contrast>NaN</tt:Contrast>", "not a valid value"},
        {"<tt:Brightness>60</tt:Brightness><tt:Exposure><tt:Priority>FrameRate</tt:Priority></tt:Exposure>",
         "not a setting of this unit"},
        {"<tt:Brightness>60</tt:Brightness><tt:Exposure><tt:Window top=\"0.5\"/></tt:Exposure>",
         "not a setting of this unit"},
        {"<tt:Brightness>60</tt:Brightness><tt:Glare>0</tt:Glare>", "not a field of ImagingSettings20"},
        {"<tt:Brightness>60</tt:Brightness><tt:Focus><tt:FarLimit>3</tt:FarLimit></tt:Focus>",
         "not a setting of this unit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        // Taken anew for each row, so that one failing row does not make the later ones fail with
        // it.
        const std::vector<KeyVal> before = scheme(0);
        const std::string flushed = root().readFile(controllertest::paramFile(0, thermal));
        iasim::clearCallLog();
        const Answer refused = set(row.settings);
        EXPECT_EQ(400, refused.status());
        EXPECT_EQ("env:Sender ter:InvalidArgVal ter:SettingsInvalid", refused.faultCodes());
        // The code is the same for all rows, so the reason text is what tells a value out of range
        // from an unreadable one or a field the unit lacks.
        EXPECT_THAT(refused.reason(), ::testing::HasSubstr(row.reason));
        // "Nothing changed" is checked in three places: no command sent, the preset in memory
        // equal, and the parameter file the same byte for byte.
        EXPECT_TRUE(setCalls().empty());
        const std::vector<KeyVal> after = scheme(0);
        EXPECT_TRUE(std::equal(
            before.begin(), before.end(), after.begin(),
            [](const KeyVal& a, const KeyVal& b) { return a.key == b.key && a.value == b.value; }));
        EXPECT_EQ(flushed, root().readFile(controllertest::paramFile(0, thermal)));
    }
}

// Every field of ImagingSettings20 a client keeps in its own structure, in schema order,
// with the value such a client holds for a field it never read.
const sensoronvif::FieldValue kClientFields[] = {
    {"BacklightCompensation/Mode", "OFF"},
    {"BacklightCompensation/Level", "0"},
    {"Brightness", "0"},
    {"ColorSaturation", "0"},
    {"Contrast", "0"},
    {"Exposure/Mode", "AUTO"},
    {"Exposure/Priority", "LowNoise"},
    {"Exposure/MinExposureTime", "0"},
    {"Exposure/MaxExposureTime", "0"},
    {"Exposure/MinGain", "0"},
    {"Exposure/MaxGain", "0"},
    {"Exposure/MinIris", "0"},
    {"Exposure/MaxIris", "0"},
    {"Exposure/ExposureTime", "0"},
    {"Exposure/Gain", "0"},
    {"Exposure/Iris", "0"},
    {"Focus/AutoFocusMode", "AUTO"},
    {"Focus/DefaultSpeed", "0"},
    {"Focus/NearLimit", "0"},
    {"Focus/FarLimit", "0"},
    {"IrCutFilter", "ON"},
    {"Sharpness", "0"},
    {"WideDynamicRange/Mode", "OFF"},
    {"WideDynamicRange/Level", "0"},
    {"WhiteBalance/Mode", "AUTO"},
    {"WhiteBalance/CrGain", "0"},
    {"WhiteBalance/CbGain", "0"},
    {"Extension/ImageStabilization/Mode", "OFF"},
    {"Extension/ImageStabilization/Level", "0"},
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOn]/BoundaryOffset", "0"},
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOn]/ResponseTime", "PT0S"},
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOff]/BoundaryOffset", "0"},
    {"Extension/Extension/IrCutFilterAutoAdjustment[BoundaryType=ToOff]/ResponseTime", "PT0S"},
    {"Extension/Extension/Extension/ToneCompensation/Mode", "OFF"},
    {"Extension/Extension/Extension/ToneCompensation/Level", "0"},
    {"Extension/Extension/Extension/Defogging/Mode", "OFF"},
    {"Extension/Extension/Extension/Defogging/Level", "0"},
    {"Extension/Extension/Extension/NoiseReduction/Level", "0"},
};

// The whole document such a client writes: what the unit reported, its own value for
// the rest, and the changes.
std::string writeBack(const std::vector<sensoronvif::FieldValue>& p_vecRead,
                      const std::map<std::string, std::string>& p_mapChanges) {
    // Three sources by rising priority: the client's own default, the value the unit reported, the
    // requested change. Brightness goes from "0" to what was read, and to "64" if that is the
    // change.
    std::vector<sensoronvif::FieldValue> document;
    // Copied by value, so that the shared table keeps its defaults for the next call.
    for (sensoronvif::FieldValue field : kClientFields) {
        for (const sensoronvif::FieldValue& read : p_vecRead)
            if (read.path == field.path) field.text = read.text;
        // A change is looked up by the table's path, so one with a path that is not in
        // kClientFields has no effect.
        const auto change = p_mapChanges.find(field.path);
        if (change != p_mapChanges.end()) field.text = change->second;
        document.push_back(field);
    }
    return sensoronvif::settingsXml(document);
}

TEST_P(OnvifImagingTest, ClientWritingBackEveryFieldSetsWhatItChanged) {
    const std::vector<sensoronvif::FieldValue> before = sensoronvif::readImagingSettings(ctrl());
    const Answer applied = set(writeBack(before, {{"Brightness", "64"}}));
    ASSERT_EQ(200, applied.status()) << applied.reason();
    // The document names all the fields, yet a single command goes out: values equal to those in
    // force are not sent again.
    EXPECT_EQ((controllertest::Cmds{{KEY_BRIGHTNESS, 64}}), setCalls());
    EXPECT_EQ(64, stored(0, KEY_BRIGHTNESS));
    // What was read before, with the one change applied, is the full expected state. Comparing all
    // of it catches side effects on other fields.
    std::vector<sensoronvif::FieldValue> expected = before;
    for (sensoronvif::FieldValue& field : expected)
        if (field.path == "Brightness") field.text = "64";
    const std::vector<sensoronvif::FieldValue> after = sensoronvif::readImagingSettings(ctrl());
    ASSERT_EQ(expected.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(expected[i].path, after[i].path);
        EXPECT_EQ(expected[i].text, after[i].text) << after[i].path;
    }
    // What the unit lacks was left alone and said so.
    EXPECT_THAT(applied.response().notice, ::testing::HasSubstr("Exposure/Priority"));
    // Colour saturation is named in the notice just for the thermal unit; the others have the
    // field, so it must not appear for them.
    EXPECT_EQ(unit().name == std::string("thermal"),
              applied.response().notice.find("ColorSaturation") != std::string::npos);

    if (unit().name == std::string("motor-zoom")) {
        // Its WDR mode is "auto", which ONVIF cannot name, so the block is not reported:
        // written back unset it stays; a real value is a change the unit makes.
        EXPECT_THAT(applied.response().notice, ::testing::HasSubstr("WideDynamicRange/Mode"));
        // The document carried OFF for this mode, the client's default for a field it could not
        // read, and the stored 2 still stayed.
        EXPECT_EQ(2, stored(0, KEY_WDR_MODE));
        iasim::clearCallLog();
        // The same document as before but with ON instead of that default, which is taken as a
        // wish and stored as 1.
        ASSERT_EQ(200, set(writeBack(after, {{"WideDynamicRange/Mode", "ON"}})).status());
        EXPECT_EQ((controllertest::Cmds{{KEY_WDR_MODE, 1}}), setCalls());
    }

    // A real value for a field the unit lacks is a change it cannot make: nothing changes.
    const bool thermal = unit().name == std::string("thermal");
    // Each attempt pairs a brightness the unit could set with a field it lacks. The third differs
    // by unit, because colour saturation is missing on the thermal one alone.
    const std::map<std::string, std::string> attempts[] = {
        {{"Brightness", "40"}, {"Exposure/Priority", "FrameRate"}},
        {{"Brightness", "40"}, {"Focus/FarLimit", "10"}},
        thermal ? std::map<std::string, std::string>{{"Brightness", "40"}, {"ColorSaturation", "80"}}
                : std::map<std::string, std::string>{{"Brightness", "40"}, {"Extension/ImageStabilization/Mode", "ON"}},
    };
    for (const auto& attempt : attempts) {
        // The map is sorted and Brightness comes before the other names used here, so the last
        // entry is the field the unit lacks.
        SCOPED_TRACE(attempt.rbegin()->first);
        iasim::clearCallLog();
        // The settings are read again for each attempt, so the brightness and that one field are
        // the sole differences from the current state.
        const Answer refused = set(writeBack(sensoronvif::readImagingSettings(ctrl()), attempt));
        EXPECT_EQ("env:Sender ter:InvalidArgVal ter:SettingsInvalid", refused.faultCodes());
        EXPECT_THAT(refused.reason(), ::testing::HasSubstr(attempt.rbegin()->first));
        EXPECT_TRUE(setCalls().empty());
        // Still the 64 from the first write and not the 40 of the attempt, so the valid half was
        // not applied either.
        EXPECT_EQ(64, stored(0, KEY_BRIGHTNESS));
    }
}

TEST_P(OnvifImagingTest, PersistenceFollowsForcePersistence) {
    const bool thermal = unit().name == std::string("thermal");
    const std::string file = controllertest::paramFile(0, thermal);
    // With ForcePersistence false the value takes effect in the running preset but is not written
    // to the parameter file.
    ASSERT_EQ(200,
              set("<tt:Brightness>61</tt:Brightness>", "<timg:ForcePersistence>false</timg:ForcePersistence>")
                  .status());
    EXPECT_EQ(61, stored(0, KEY_BRIGHTNESS));
    // The file still holds the 50 from before the write, while the controller already has 61.
    EXPECT_EQ(50, controllertest::valueOf(controllertest::recordsOf(root().readFile(file)), KEY_BRIGHTNESS));
    // Without the element the change is persisted, so leaving it out means the same as true. The
    // file is read directly after the answer and must be written by then.
    ASSERT_EQ(200, set("<tt:Brightness>62</tt:Brightness>").status());
    EXPECT_EQ(62, controllertest::valueOf(controllertest::recordsOf(root().readFile(file)), KEY_BRIGHTNESS));
}

// The parameters are pointers to the units, which have to outlive the tests. A fourth unit needs
// an entry here and in kOffered.
INSTANTIATE_TEST_SUITE_P(Units, OnvifImagingTest, ::testing::Values(&kFixedLens, &kMotorZoom, &kThermal),
                         [](const ::testing::TestParamInfo<const Unit*>& row) {
                             // Test names may not contain a dash, so fixed-lens becomes fixedlens.
                             // The names must stay distinct once the dashes are gone.
                             std::string name = row.param->name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace onviftest
