// Scheme export and import: the round trip, and texts that must change nothing.

#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

// Drives export and import through the controller's public calls, then checks the report text, the
// values in memory, the parameter files and the calls that reached the simulated pipeline. Most
// cases export a scheme, swap one line of the text and import the result, so the rest of the text
// stays valid and the swapped line decides the outcome. Scheme 0 is the one in force, so importing
// into it sends values to the pipeline, while schemes 1 and 2 change in memory and file alone.
// Refusal cases take their snapshots before the import and compare them afterwards.
class SchemeExportTest : public StartedControllerTest {
protected:
    std::string exported(int scheme) {
        std::string text;
        // A non-fatal check: if the export fails, the test goes on with whatever text holds, so
        // later mismatches may follow from this one.
        EXPECT_TRUE(ctrl().exportScheme(scheme, text));
        return text;
    }
    // An export of scheme with its pairs line replaced.
    std::string withPairs(int scheme, const std::string& pairs) {
        return withLine(exported(scheme), "pairs=", "pairs=" + pairs);
    }
    // What every scheme holds, in memory and in its file.
    std::vector<std::string> everything() {
        std::vector<std::string> out;
        // Records and file alternate for each scheme, giving eight entries; comparing two such
        // vectors catches a change in memory or on disk in a scheme the import did not name.
        for (int i = 0; i < 4; ++i) {
            out.push_back(bytesOf(scheme(i)));
            out.push_back(root().readFile(paramFile(i)));
        }
        return out;
    }
    // The text with the line that starts with name replaced (or removed when line is empty).
    static std::string withLine(const std::string& text, const std::string& name, const std::string& line) {
        std::string out;
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = text.find('\n', pos);
            // On a last line without a newline, end is npos and the huge length is clamped by
            // substr to the rest of the text.
            const std::string current = text.substr(pos, end - pos);
            // rfind with position 0 tests the start of the line alone, so a name that appears
            // further along a line is not matched.
            if (current.rfind(name, 0) == 0) {
                if (!line.empty()) out += line + "\n";
            } else {
                // Every kept line gets a newline, so a text whose last line lacked one comes back
                // with it added.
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
    // The text opens with a comment line, which is why the header searches below can begin with a
    // newline and so match whole lines, not fragments.
    EXPECT_EQ(0u, text.find("# "));
    EXPECT_NE(std::string::npos, text.find("\nformat=sensor-scheme 1\n"));
    EXPECT_NE(std::string::npos, text.find("\ndata_version=8\n"));
    EXPECT_NE(std::string::npos, text.find("\nhardware=Hi3516AV200\n"));
    EXPECT_NE(std::string::npos, text.find("\nmodule=3\n"));
    EXPECT_NE(std::string::npos, text.find("(34,71)"));

    // A camera of the same family, starting from its factory files.
    ctrl().uinit();
    // The files go after uinit and before the new controller starts, so the tuned values can
    // return through the exported text alone.
    for (int i = 0; i < 4; ++i) root().remove(paramFile(i));
    renew();
    start();
    // Guards the test itself: if brightness were still 71 here, the import could do nothing and
    // the comparisons below would still pass.
    ASSERT_NE(71, stored(2, KEY_BRIGHTNESS));
    std::string report;
    ASSERT_TRUE(ctrl().importScheme(2, text, report)) << report;
    EXPECT_EQ(0u, report.find("imported scheme 2: ")) << report;
    const std::vector<KeyVal> now = scheme(2);
    // Sizes must match before the loop indexes both vectors with the same i.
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
    // The text comes from scheme 1 and goes into scheme 0: the target is the argument of the
    // import, not the scheme that was exported.
    const std::string text = exported(1);
    // Without this, sets made before the import would count towards the single brightness set
    // expected below.
    iasim::clearCallLog();
    std::string report;
    ASSERT_TRUE(ctrl().importScheme(0, text, report)) << report;
    EXPECT_EQ(66, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(1u, setCount(KEY_BRIGHTNESS));
    EXPECT_NE(std::string::npos, report.find(", applied"));
}

TEST_F(SchemeExportTest, SensorCorrectionsAreStoredAndReported) {
    // A pairs line may name just some of the keys. Max shutter 4 is corrected to 3, and the import
    // still succeeds and stores the corrected value, not the one in the text.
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
    // Each row gives the start of the expected report. The two oversized numbers guard against
    // 32-bit wrapping: 4294967297 would become 1, the supported format, and 4294967296 would
    // become brightness 0. The window row reads as hour * 100 + minute, so 9:00 to 9:00 is 900 to
    // 900, an empty window. The binary row passes its length, 23 characters of format line plus 3
    // raw bytes.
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
        {"format version beyond 32 bits", withLine(good, "format=", "format=sensor-scheme 4294967297"),
         "refused: format version 4294967297 is newer than 1"},
        {"unknown keys", withLine(good, "pairs=", "pairs=(34,1)(4242,1)(4243,2)"),
         "refused: (4242,1) unknown\nrefused: (4243,2) unknown\n"},
        {"bad window", withLine(good, "pairs=", "pairs=(8001,9)(8002,0)(8003,9)(8004,0)"),
         "refused: schedule window 900 to 900 is not valid"},
        {"value beyond 32 bits", withLine(good, "pairs=", "pairs=(34,4294967296)"), "refused: damaged"},
    };
    // Taken once before the loop, so every row is held to the same starting state and small
    // changes cannot add up unnoticed.
    const std::vector<KeyVal> before = scheme(1);
    const std::string file = root().readFile(paramFile(1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string report;
        EXPECT_FALSE(ctrl().importScheme(1, row.text, report));
        // Position 0 is required, so the expected reason must open the report and not follow some
        // other message.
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

TEST_F(SchemeExportTest, ImportRefusesWhatValidationRefusesAndChangesNothing) {
    // A key of the map that the scheme does not hold: the fixed lens has no zoom.
    const std::string outside = std::to_string(KEY_MZ_POSITION);
    // If the scheme held this key, the last single-pair row below would no longer test a key that
    // is known but absent.
    ASSERT_LT(sensorctl::findKeyPos(scheme(0).data(), static_cast<u32>(scheme(0).size()), KEY_MZ_POSITION),
              0);
    // Each row has at least one pair that validation refuses. The last one starts with an
    // acceptable contrast of 60, which must not be stored because brightness 101 beside it fails.
    const std::vector<std::string> rows = {
        "(34,101)",          "(34,5000)",  "(2528,9)",  "(8000,7)",         "(2434,5)",  // read-only
        "(8001,42949673)",   "(8002,-50)", "(8002,64)", "(8003,-42949649)", "(4242,1)", "(" + outside + ",1)",
        "(2353,60)(34,101)",  // a good pair waits for the others
    };
    const std::vector<std::string> before = everything();
    for (const std::string& pairs : rows) {
        SCOPED_TRACE(pairs);
        std::string verdicts;
        EXPECT_FALSE(ctrl().validateParameters(pairs, verdicts));
        // Each pair validation refuses, in the same words; none that it takes.
        std::string refused;
        // Walks the verdicts line by line, keeping the newline, to build the exact report an
        // import should give. For "(2353,60)(34,101)" the contrast line is skipped as accepted,
        // leaving one "refused: " line for brightness.
        for (size_t pos = 0, end; (end = verdicts.find('\n', pos)) != std::string::npos; pos = end + 1) {
            const std::string line = verdicts.substr(pos, end + 1 - pos);
            if (line.find(" accepted") == std::string::npos) refused += "refused: " + line;
        }
        for (int target : {0, 1}) {  // the scheme in force and another
            std::string report;
            EXPECT_FALSE(ctrl().importScheme(target, withPairs(target, pairs), report));
            EXPECT_EQ(refused, report) << "scheme " << target;
        }
        // Checks all four schemes, so a refused import into 0 or 1 cannot have leaked into a
        // neighbour.
        EXPECT_EQ(before, everything());
        EXPECT_TRUE(setCalls().empty());
    }
    // What validation takes, an import takes.
    const std::string taken = "(34,100)(2528,4)(49,4)(2434," + std::to_string(stored(0, 2434)) + ")";
    std::string verdicts;
    EXPECT_TRUE(ctrl().validateParameters(taken, verdicts)) << verdicts;
    std::string report;
    EXPECT_TRUE(ctrl().importScheme(0, withPairs(0, taken), report)) << report;
    EXPECT_EQ(100, stored(0, KEY_BRIGHTNESS));
    // Validation accepts 4 although the sensor corrects it, so the stored value differs from the
    // one sent.
    EXPECT_EQ(3, stored(0, KEY_MAX_SHUTTER));
}

TEST_F(SchemeExportTest, EveryWindowFieldIsCheckedInItsOwnRange) {
    // Stored values that wrap into a plausible window when read as hundreds and minutes;
    // re-importing them unchanged passes the limits, so the window check alone refuses.
    struct Row {
        u32 key;
        int32_t value;
        const char* why;
    };
    // With the other fields at 8:00 to 18:00, start hour 42949673 times 100 wraps in 32 bits to 4,
    // and end hour -42949649 to 2396, both of which look like usable times. Start minute -50 gives
    // 750 and 64 gives 864. Each field therefore has to be checked before the two are combined.
    const std::vector<Row> rows = {
        {KEY_SCHEME_START_HOUR, 42949673, "refused: schedule window: start hour 42949673 is not 0..24\n"},
        {KEY_SCHEME_START_MIN, -50, "refused: schedule window: start minute -50 is not 0..59\n"},
        {KEY_SCHEME_START_MIN, 64, "refused: schedule window: start minute 64 is not 0..59\n"},
        {KEY_SCHEME_END_HOUR, -42949649, "refused: schedule window: end hour -42949649 is not 0..24\n"},
        {KEY_SCHEME_END_MIN, 60, "refused: schedule window: end minute 60 is not 0..59\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Resets the whole window for each row, so the field poked next is the single bad one and
        // the report can be compared in full.
        setWindow(1, 8, 0, 18, 0);
        poke(1, row.key, row.value);
        const std::vector<KeyVal> held = scheme(1);
        const std::string file = root().readFile(paramFile(1));
        std::string report;
        // Exporting does not check the window, so the bad value travels out and it is the import
        // that refuses it.
        EXPECT_FALSE(ctrl().importScheme(1, exported(1), report));
        EXPECT_EQ(row.why, report);
        EXPECT_EQ(bytesOf(held), bytesOf(scheme(1)));
        EXPECT_EQ(file, root().readFile(paramFile(1)));
    }
    setWindow(1, 8, 0, 24, 0);  // a window may end at midnight
    std::string report;
    EXPECT_TRUE(ctrl().importScheme(1, exported(1), report)) << report;
}

TEST_F(SchemeExportTest, APipelineRefusalLeavesMemoryAndFileWithWhatThePipelineRuns) {
    const std::string text = withPairs(0, "(34,40)(2353,42)");
    // Fails the set of contrast alone, the second pair, so the import stops halfway with
    // brightness already applied.
    iasim::injectFailure(0, KEY_CONTRAST, IA_CMD_OPT_SET, -1);
    std::string report;
    EXPECT_FALSE(ctrl().importScheme(0, text, report));
    EXPECT_EQ(0u, report.find("refused by the pipeline: (2353,42); scheme 0 keeps what the pipeline runs, "
                              "in memory and in its file: 1 of 2 changed values applied\n"))
        << report;
    // Brightness went through before contrast was refused, and nothing after it.
    int32_t value = 0;
    // Reads the pipeline's own value, so that pipeline, memory and file can be shown to agree
    // after the partial import.
    ASSERT_TRUE(iasim::getValue(0, KEY_BRIGHTNESS, value));
    EXPECT_EQ(40, value);
    EXPECT_EQ(40, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(50, stored(0, KEY_CONTRAST));
    EXPECT_EQ(bytesOf(scheme(0)), root().readFile(paramFile(0)));

    // The refused value is not taken for the one in force: a host set of it is sent.
    iasim::clearFailures();
    // The failure and the log are both cleared first: the set can now succeed, and the count
    // covers this call alone.
    iasim::clearCallLog();
    ctrl().setParameters("(2353,42)", true);
    EXPECT_EQ(1u, setCount(KEY_CONTRAST));
}

TEST_F(SchemeExportTest, ImportOfTheSchemeInForceReportsWhatItSetsInOtherSchemes) {
    // Saved before the import to show that the changes carried into schemes 1 and 2 stay in memory
    // and their files keep the old bytes.
    const std::vector<std::string> files = {root().readFile(paramFile(1)), root().readFile(paramFile(2))};
    std::string report;
    // Day/night selection: every scheme takes the mode, night the day/night mode.
    ASSERT_TRUE(ctrl().importScheme(0, withPairs(0, "(8000,2)(144,1)"), report)) << report;
    EXPECT_NE(std::string::npos, report.find("also set in memory, as a host set of the scheme in force does, "
                                             "not in their files: scheme 1 (8000,2)(144,1); scheme 2 "
                                             "(8000,2); scheme 3 (8000,2)\n"))
        << report;
    EXPECT_EQ(2, stored(1, KEY_SCHEME_MODE));
    EXPECT_EQ(1, stored(1, KEY_DN_MODE));
    EXPECT_EQ(2, stored(3, KEY_SCHEME_MODE));
    EXPECT_EQ(files[0], root().readFile(paramFile(1)));
    EXPECT_EQ(files[1], root().readFile(paramFile(2)));
    // Another scheme's import touches that scheme alone.
    report.clear();
    ASSERT_TRUE(ctrl().importScheme(2, withPairs(2, "(34,20)"), report));
    // The whole report is compared, so an extra "applied" or "also set" part would fail. The first
    // number is the size of the scheme, not the number of pairs in the text, which is 1.
    EXPECT_EQ("imported scheme 2: " + std::to_string(scheme(2).size()) + " values, 1 changed\n", report);
}

}  // namespace
