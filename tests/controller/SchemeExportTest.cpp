// Scheme export and import: the round trip, and texts that must change nothing.

#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

class SchemeExportTest : public StartedControllerTest {
protected:
    std::string exported(int scheme) {
        std::string text;
        EXPECT_TRUE(ctrl().exportScheme(scheme, text));
        return text;
    }
    // The text with the line that starts with name replaced (or removed when line is empty).
    static std::string withLine(const std::string& text, const std::string& name, const std::string& line) {
        std::string out;
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = text.find('\n', pos);
            const std::string current = text.substr(pos, end - pos);
            if (current.rfind(name, 0) == 0) {
                if (!line.empty()) out += line + "\n";
            } else {
                out += current + "\n";
            }
            pos = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
};

TEST_F(SchemeExportTest, RoundTripCarriesEveryValueToAnotherCamera) {
    poke(2, KEY_BRIGHTNESS, 71);
    poke(2, KEY_CONTRAST, 29);
    setWindow(2, 8, 30, 18, 0);
    const std::vector<KeyVal> tuned = scheme(2);
    const std::string text = exported(2);
    EXPECT_EQ(0u, text.find("# "));
    EXPECT_NE(std::string::npos, text.find("\nformat=sensor-scheme 1\n"));
    EXPECT_NE(std::string::npos, text.find("\ndata_version=8\n"));
    EXPECT_NE(std::string::npos, text.find("\nhardware=Hi3516AV200\n"));
    EXPECT_NE(std::string::npos, text.find("\nmodule=3\n"));
    EXPECT_NE(std::string::npos, text.find("(34,71)"));

    // A camera of the same family, starting from its factory files.
    ctrl().uinit();
    for (int i = 0; i < 4; ++i) root().remove(paramFile(i));
    renew();
    start();
    ASSERT_NE(71, stored(2, KEY_BRIGHTNESS));
    std::string report;
    ASSERT_TRUE(ctrl().importScheme(2, text, report)) << report;
    EXPECT_EQ(0u, report.find("imported scheme 2: ")) << report;
    const std::vector<KeyVal> now = scheme(2);
    ASSERT_EQ(tuned.size(), now.size());
    for (size_t i = 0; i < tuned.size(); ++i)
        EXPECT_EQ(tuned[i].value, now[i].value) << "key " << tuned[i].key;
    EXPECT_EQ(bytesOf(tuned), root().readFile(paramFile(2)));
    // Scheme 2 is not in force: nothing reached the pipeline.
    EXPECT_TRUE(setCalls().empty());
    // Exporting it again gives the same pairs.
    EXPECT_EQ(text.substr(text.find("pairs=")), exported(2).substr(exported(2).find("pairs=")));
}

TEST_F(SchemeExportTest, ImportIntoTheCurrentSchemeAppliesTheChangedValues) {
    poke(1, KEY_BRIGHTNESS, 66);
    const std::string text = exported(1);
    iasim::clearCallLog();
    std::string report;
    ASSERT_TRUE(ctrl().importScheme(0, text, report)) << report;
    EXPECT_EQ(66, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(1u, setCount(KEY_BRIGHTNESS));
    EXPECT_NE(std::string::npos, report.find(", applied"));
}

TEST_F(SchemeExportTest, SensorCorrectionsAreStoredAndReported) {
    const std::string text = withLine(exported(1), "pairs=", "pairs=(49,4)(34,12)");
    std::string report;
    ASSERT_TRUE(ctrl().importScheme(1, text, report)) << report;
    EXPECT_EQ(3, stored(1, KEY_MAX_SHUTTER));
    EXPECT_EQ(12, stored(1, KEY_BRIGHTNESS));
    EXPECT_NE(std::string::npos, report.find("corrected by the sensor: (49: 4 -> 3)")) << report;
}

TEST_F(SchemeExportTest, RefusedTextsChangeNothing) {
    const std::string good = exported(1);
    struct Row {
        const char* name;
        std::string text;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"other device family", withLine(good, "hardware=", "hardware=Hi3519V101"), "refused: device family"},
        {"other device type", withLine(good, "device_type=", "device_type=4"), "refused: device family"},
        {"newer format", withLine(good, "format=", "format=sensor-scheme 2"),
         "refused: format version 2 is newer than 1"},
        {"other data version", withLine(good, "data_version=", "data_version=9"), "refused: data version 9"},
        {"not an export", "hello\n", "refused: damaged: line 1 is not name=value"},
        {"no format", withLine(good, "format=", ""), "refused: not a scheme export"},
        {"cut pairs", good.substr(0, good.size() - 4), "refused: damaged: line "},
        {"no pairs", withLine(good, "pairs=", ""), "refused: damaged: no pairs"},
        {"binary", std::string("format=sensor-scheme 1\n\x01\x02\xff", 26), "refused: damaged"},
        {"unknown key", withLine(good, "pairs=", "pairs=(34,1)(4242,1)(4243,2)"),
         "refused: keys not in this camera's style: 4242 4243"},
        {"bad window", withLine(good, "pairs=", "pairs=(8001,9)(8002,0)(8003,9)(8004,0)"),
         "refused: schedule window 900 to 900 is not valid"},
        {"value beyond 32 bits", withLine(good, "pairs=", "pairs=(34,4294967296)"), "refused: damaged"},
    };
    const std::vector<KeyVal> before = scheme(1);
    const std::string file = root().readFile(paramFile(1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string report;
        EXPECT_FALSE(ctrl().importScheme(1, row.text, report));
        EXPECT_EQ(0u, report.find(row.why)) << report;
        EXPECT_EQ(bytesOf(before), bytesOf(scheme(1)));
        EXPECT_EQ(file, root().readFile(paramFile(1)));
    }
    std::string report;
    EXPECT_FALSE(ctrl().importScheme(4, good, report));  // the factory set is not a user scheme
    EXPECT_EQ("refused: scheme 4 is not a user scheme\n", report);
    EXPECT_TRUE(setCalls().empty());
    std::string text;
    EXPECT_FALSE(ctrl().exportScheme(4, text));
    EXPECT_FALSE(ctrl().exportScheme(-1, text));
}

}  // namespace
