// Hostile inputs kept as files under tests/data: damaged styles, diversity documents and
// pair texts must give the reported assertions and a usable result, never a crash or a
// write past the caller's room.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sensordll/SensorKeyVal.h>

#include "SensorFile.h"
#include "SensorInternal.h"
#include "SensorTestFixture.h"
#include "SettingRules.h"
#include "StyleTestSupport.h"

using sensortest::assertionCount;
using ::testing::HasSubstr;

namespace {

// Runs damaged and odd files through merge, dynamic style and factory set, and pair texts through
// their own reader. A style to be merged is copied to the heap first, because the merge takes the
// address of the pointer and the caller frees whatever it points to afterwards. Results are judged
// by record count, record contents, guard records behind the allowed room and captured assertion
// texts. Two tests compare two ways of reaching the same set, so they need no fixed expected
// values.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixture(const std::string& name) { return readFile(std::string(SENSOR_SOURCE_DIR) + "/tests/data/" + name); }

// A heap style text as the library owns it (malloc family, NUL-terminated).
char* heapText(const std::string& text) {
    char* p = static_cast<char*>(calloc(text.size() + 1, 1));
    memcpy(p, text.data(), text.size());
    return p;
}

// Counts the root's child elements whatever their name. A text that does not parse leaves the
// document without a root, so it counts 0 instead of failing.
int tabCount(const char* xml) {
    tinyxml2::XMLDocument doc;
    doc.Parse(xml);
    int n = 0;
    for (const tinyxml2::XMLElement* t = doc.RootElement() ? doc.RootElement()->FirstChildElement() : nullptr; t;
         t = t->NextSiblingElement())
        ++n;
    return n;
}

// The room told to the library, in records. factorySetOf allocates kRoom + kGuard = 142 of them,
// so a write just past the room lands in memory the test owns and can inspect.
constexpr u32 kRoom = 138;
constexpr u32 kGuard = 4;

class HostileInputTest : public sensortest::DynamicSensorTest {
protected:
    void SetUp() override {
        DynamicSensorTest::SetUp();
        memset(&m_module, 0, sizeof m_module);
        strcpy(m_module.szDetail, "(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)");
    }
    // Merge, dynamic style and factory set of a style text; records past kRoom must stay.
    std::vector<KeyVal> factorySetOf(const std::string& style, const std::string& diversity) {
        char* text = heapText(style);
        // 777 marks a record nobody wrote; any other key at index 138 to 141 after the calls means
        // the limit was passed.
        std::vector<KeyVal> records(kRoom + kGuard, KeyVal{777, 777});
        u32 count = 0;
        m_out = captureStdout([&] {
            EXPECT_EQ(SNS_SUCCESS, mergeStyle(&m_module, &text, diversity.c_str()));
            std::string dna;
            EXPECT_EQ(SNS_SUCCESS, getDnaStyle(1, text, dna, true));
            EXPECT_EQ(SNS_SUCCESS, getFctData(1, text, records.data(), &count, true, kRoom));
        });
        free(text);
        EXPECT_LE(count, kRoom);
        for (u32 i = kRoom; i < kRoom + kGuard; ++i) EXPECT_EQ(777u, records[i].key) << "written past the room";
        records.resize(count);
        return records;
    }
    ModuleConfig m_module;
    std::string m_out;
};

TEST_F(HostileInputTest, DamagedStylesGiveAnEmptyOrBoundedFactorySet) {
    const std::string diversity = root().readFile(SNS_STYLE_DIR "styleDiversity/StyleDiversity.xml");
    // A style that does not parse still gets success from all three calls and just gives 0
    // records, while the style with more settings than fit fills all 138 records and reports the
    // overflow through the assertion on style2KeyVal.
    const struct {
        const char* file;
        u32 records;
        const char* assertion;  // expected in the output, or ""
    } kCases[] = {
        {"style/deep.xml", 0, "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"},
        {"style/truncated.xml", 0, "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"},
        {"style/no_tabs.xml", 0, ""},
        {"style/many_settings.xml", kRoom, "SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.records, factorySetOf(fixture(c.file), diversity).size());
        if (*c.assertion) {
            EXPECT_THAT(m_out, HasSubstr(c.assertion));
        }
    }
}

// The factory set is read from the adapted document itself; it must be what reading the
// printed dynamic style back gives, with the read-back assertion exactly when that
// print does not parse.
TEST_F(HostileInputTest, FactorySetIsWhatThePrintedDynamicStyleReadsBackAs) {
    const std::string samples = std::string(SENSOR_SOURCE_DIR) + "/data/rootfs" SNS_STYLE_DIR "style/";
    const std::string texts[] = {fixture("style/deep.xml"),
                                 fixture("style/truncated.xml"),
                                 fixture("style/no_tabs.xml"),
                                 fixture("style/many_settings.xml"),
                                 fixture("style/odd_numbers.xml"),
                                 readFile(samples + "Style.xml"),
                                 readFile(samples + "Style_dome.xml"),
                                 readFile(samples + "Style_Thermal.xml"),
                                 "",
                                 "<!-- only a comment -->"};
    const char kReadBack[] = "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)";
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        std::string dna;
        std::vector<KeyVal> expected(kRoom);
        u32 expectedCount = 0;
        std::vector<KeyVal> actual(kRoom);
        u32 actualCount = 0;
        // Output of this call is dropped; the read-back assertion is looked for only in what
        // getFctData prints.
        captureStdout([&] { getDnaStyle(1, text.c_str(), dna, true); });
        tinyxml2::XMLDocument readBack;
        const bool parses = readBack.Parse(dna.c_str()) == tinyxml2::XML_SUCCESS;
        // When the print does not parse, RootElement() is null and the expected set is whatever
        // style2KeyVal gives for null, so broken texts go through the same comparison.
        style2KeyVal(readBack.RootElement(), expected.data(), &expectedCount, kRoom);
        const std::string out =
            captureStdout([&] { getFctData(1, text.c_str(), actual.data(), &actualCount, true, kRoom); });
        ASSERT_EQ(expectedCount, actualCount);
        for (u32 i = 0; i < actualCount; ++i) {
            EXPECT_EQ(expected[i].key, actual[i].key) << i;
            EXPECT_EQ(expected[i].value, actual[i].value) << i;
        }
        // Checked both ways: the assertion must appear for a print that does not parse and must be
        // absent for one that does.
        EXPECT_EQ(!parses, out.find(kReadBack) != std::string::npos);
    }
}

// A start hands the merged document on instead of parsing the merged text again: the
// style text, the factory set and every statement must be what the text gives.
TEST_F(HostileInputTest, StartUpsMergedDocumentStandsForTheMergedText) {
    const std::string samples = std::string(SENSOR_SOURCE_DIR) + "/data/rootfs" SNS_STYLE_DIR;
    const std::string sampleDiversity = readFile(samples + "styleDiversity/StyleDiversity.xml");
    const struct {
        std::string style;
        std::string diversity;
    } kCases[] = {
        {fixture("style/deep.xml"), sampleDiversity},
        {fixture("style/truncated.xml"), sampleDiversity},
        {fixture("style/no_tabs.xml"), sampleDiversity},
        {fixture("style/many_settings.xml"), sampleDiversity},
        {fixture("style/odd_numbers.xml"), "<none/>"},
        {readFile(samples + "style/Style.xml"), sampleDiversity},
        {readFile(samples + "style/Style_dome.xml"), sampleDiversity},
        {readFile(samples + "style/Style_Thermal.xml"), sampleDiversity},
        {"", sampleDiversity},
        {"<!-- only a comment -->", sampleDiversity},
        {"\xEF\xBB\xBF", sampleDiversity},
    };
    struct Result {
        std::string style;
        std::vector<KeyVal> set;
        std::string out;
    };
    // One start on a fresh copy of the style. With keep, the merge fills merged and factoryData
    // takes the document from it; without keep, both get nullptr and the factory set comes from
    // parsing the text. The text, the records and the output go into Result for comparison.
    auto start = [&](const std::string& style, const std::string& diversity, bool keep) {
        Result r;
        r.set.resize(kRoom);
        u32 count = 0;
        char* text = heapText(style);
        sensorinternal::MergedStyle merged;
        r.out = captureStdout([&] {
            sensorinternal::mergeStyle(&m_module, &text, diversity.c_str(), keep ? &merged : nullptr);
            sensorctl::factoryData(1, text, r.set.data(), &count, true, kRoom, nullptr,
                                   keep ? &merged : nullptr);
        });
        // Holds in both modes: without keep nothing ever fills merged, and with keep factoryData
        // must have released it.
        EXPECT_FALSE(merged.held) << "the document is used up";
        r.style = text;
        free(text);
        r.set.resize(count);
        return r;
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.style.substr(0, 60));
        // Its result is dropped; it brings the merge file to this row's merge, so the two compared
        // starts meet the same file and can differ only through keep.
        start(c.style, c.diversity, false);  // the merge file holds this merge from here on
        const Result parsed = start(c.style, c.diversity, false);
        const Result kept = start(c.style, c.diversity, true);
        EXPECT_EQ(parsed.style, kept.style);
        EXPECT_EQ(parsed.out, kept.out);
        ASSERT_EQ(parsed.set.size(), kept.set.size());
        for (size_t i = 0; i < kept.set.size(); ++i) {
            EXPECT_EQ(parsed.set[i].key, kept.set[i].key) << i;
            EXPECT_EQ(parsed.set[i].value, kept.set[i].value) << i;
        }
    }
}

TEST_F(HostileInputTest, AttributeNumbersAreReadAsPlainDecimals) {
    sensorReports({});
    // The none element is a rule without conditions, which never applies, so the set comes from
    // the file's own attributes alone.
    const std::vector<KeyVal> set = factorySetOf(fixture("style/odd_numbers.xml"), "<none/>");
    ASSERT_EQ(9u, set.size());
    // Both arrays go by record index, so 8003 pairs with 24, and the last entry is a record with
    // key 0, which stays in the set and is not dropped.
    const u32 kKeys[] = {8000, 8001, 8002, 8003, 8004, 0};
    const s32 kValues[] = {0, 0, 0, 24, 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(kKeys[i], set[i].key) << "record " << i;
        EXPECT_EQ(kValues[i], set[i].value) << "record " << i;
    }
    EXPECT_EQ(2368u, set[8].key);
}

TEST_F(HostileInputTest, BrokenDiversityRulesLeaveTheStyleWhole) {
    const std::string style = root().readFile(SNS_STYLE_DIR "style/Style.xml");
    const int tabsBefore = tabCount(style.c_str());
    ASSERT_GT(tabsBefore, 0);
    const struct {
        const char* file;
        const char* assertion;
    } kCases[] = {
        {"diversity/no_operation.xml", "NULL != (node_second = node_first->FirstChildElement())"},
        {"diversity/missing_fields.xml", ""},
        {"diversity/bad_operations.xml", ""},
        {"diversity/garbage.xml", "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        char* text = heapText(style);
        const std::string diversity = fixture(c.file);
        // Damaged rules are no error for the caller: the merge returns success and the style keeps
        // its number of tabs.
        m_out = captureStdout([&] { EXPECT_EQ(SNS_SUCCESS, mergeStyle(&m_module, &text, diversity.c_str())); });
        EXPECT_EQ(tabsBefore, tabCount(text));
        if (*c.assertion) {
            EXPECT_THAT(m_out, HasSubstr(c.assertion));
        } else {
            // Unlike in the factory set test, an empty string here demands output without a single
            // failed assertion.
            EXPECT_EQ(0, assertionCount(m_out)) << m_out;
        }
        free(text);
    }
}

TEST(HostilePairTextTest, TextsNeverOverrunTheRecords) {
    const struct {
        const char* file;
        u32 count;
    } kCases[] = {{"pairtext/binary.txt", 3}, {"pairtext/huge_numbers.txt", 4}, {"pairtext/unbalanced.txt", 8}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        // The reader is told of 8 of the 12 records; the unbalanced text fills exactly those 8,
        // and the last 4 must keep 777.
        std::vector<KeyVal> records(8 + kGuard, KeyVal{777, 777});
        // A start value that no row expects, so a call that leaves count alone fails the row.
        u32 count = 99;
        keyval_str2st(fixture(c.file), records.data(), 8, count);
        EXPECT_EQ(c.count, count);
        for (u32 i = 8; i < 8 + kGuard; ++i) EXPECT_EQ(777u, records[i].key);
    }
    // The groups after the binary one (which holds no parenthesis) are still read, across
    // the embedded NUL.
    std::vector<KeyVal> records(8);
    u32 count = 0;
    // fixture() keeps the byte count of the file in the std::string, so bytes after a NUL reach
    // the reader.
    keyval_str2st(fixture("pairtext/binary.txt"), records.data(), 8, count);
    ASSERT_EQ(3u, count);
    EXPECT_EQ(34u, records[1].key);
    EXPECT_EQ(50, records[1].value);
    EXPECT_EQ(2337u, records[2].key);
}

}  // namespace
