// The factory set read from the dynamic style, and value correction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorKeyVal.h>
#include <sensordll/sim/IaSim.h>

#include "SensorFile.h"
#include "SensorTestFixture.h"
#include "SettingRules.h"
#include "StyleTestSupport.h"
#include "sensor.h"

using sensortest::assertionCount;
using sensortest::assertionPair;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

namespace {

// These tests check the key and value records that getFctData reads off the adapted style, and the
// correction of given records by keyval_correct. FactoryDataTest::factorySet wraps the first call
// and returns the records as pairs. One test compares factoryData, which also fills the value
// rules, with what the printed getDnaStyle text says. The key-command table is expanded twice to
// give the capacity and the known keys that the larger tests use. The sensor report has to be set
// before the calls, since defaults and supported values come from it.
#define COUNT_ROW(name, key, cmd, handler) +1
// Each table row expands to "+1", so the sum is the number of rows. A key listed in two rows would
// count twice here but appear once in kMapKeys.
const u32 kMapRows = 0 SENSOR_KEY_CMD_TABLE(COUNT_ROW);
#undef COUNT_ROW
#define KEY_ROW(name, key, cmd, handler) key,
const std::set<u32> kMapKeys = {SENSOR_KEY_CMD_TABLE(KEY_ROW)};
#undef KEY_ROW

// visit(key, element) for each element with an id, in document order.
template <typename Visit>
void forEachWithId(const tinyxml2::XMLDocument& doc, Visit&& visit) {
    // Walks the tree without a stack or recursion: down to the first child if there is one,
    // otherwise to the next sibling, otherwise up until an ancestor has a sibling. The tree must
    // not be changed by visit, because the next step is taken from the current element afterwards.
    for (const tinyxml2::XMLElement* e = doc.RootElement(); e != nullptr;) {
        if (e->Attribute("id") != nullptr) visit(static_cast<u32>(atoi(e->Attribute("id"))), e);
        const tinyxml2::XMLElement* next = e->FirstChildElement();
        while (next == nullptr && e != nullptr) {
            next = e->NextSiblingElement();
            // Climbing from the root reaches the document, for which ToElement() gives null. That
            // ends this loop with next still null, and so the outer loop too.
            if (next == nullptr) e = e->Parent()->ToElement();
        }
        e = next;
    }
}

class FactoryDataTest : public sensortest::DynamicSensorTest {
protected:
    // The factory set of a style, with room for capacity records.
    std::vector<std::pair<u32, s32>> factorySet(const std::string& style, u32 capacity = 16,
                                                bool showWdr = true) {
        // One record more than the capacity is allocated and filled with 999, so that a write just
        // past the limit shows up in the check below instead of hitting foreign memory.
        std::vector<KeyVal> records(capacity + 1, KeyVal{999, 999});
        // The count starts at a wrong value on purpose: getFctData has to set it itself and must
        // not rely on the caller to clear it.
        u32 count = 77;
        m_out = captureStdout([&] {
            EXPECT_EQ(getFctData(1, style.c_str(), records.data(), &count, showWdr, capacity), SNS_SUCCESS);
        });
        EXPECT_EQ(records[capacity].key, 999u) << "written past the capacity";
        std::vector<std::pair<u32, s32>> set;
        // Bounded by the capacity as well, so a count that is too large cannot lead to reading
        // past the records.
        for (u32 i = 0; i < count && i < capacity; ++i) set.emplace_back(records[i].key, records[i].value);
        return set;
    }
    std::string m_out;
};

TEST_F(FactoryDataTest, ValuedElementsInDocumentOrder) {
    sensorReports({});
    const auto set = factorySet(
        "<style><tab key=\"t\"><setting id=\"34\" value=\"50\"><option id=\"35\" value=\"7\"/></setting>"
        "<setting id=\"36\"><option id=\"37\" value=\"-1\"/></setting><setting value=\"3\"/></tab>"
        "<tab><setting id=\"38\" value=\"0x10\"/></tab></style>");
    // A record needs both an id and a value. Element 36 has no value and is skipped, but its child
    // 37 is still found; the setting without an id gives nothing. Values are read as decimal
    // numbers, so "0x10" stops at the x and gives 0.
    EXPECT_THAT(set, ElementsAre(Pair(34u, 50), Pair(35u, 7), Pair(37u, -1), Pair(38u, 0)));
    EXPECT_EQ(m_out, "");
}

TEST_F(FactoryDataTest, PlaceholdersJoinTheSetWhenShown) {
    sensorReports({});
    const std::string style =
        "<style><tab><setting id=\"10\" value=\"1\"/><setting id=\"11\" value=\"2\"/>"
        "<setting id=\"34\" value=\"50\"/></tab></style>";
    // With both flags on, placeholders 10 and 11 are taken out of the style before the set is read
    // and only key 34 remains. With both off, all three are in the set.
    EXPECT_EQ(factorySet(style, 16, true).size(), 1u);
    g_bShoWBeawayFalg = false;
    EXPECT_EQ(factorySet(style, 16, false).size(), 3u);
}

TEST_F(FactoryDataTest, DynamicCommandsCarryTheSensorDefault) {
    sensorReports({{34, 0, 60, {60}}});
    EXPECT_THAT(factorySet("<style><tab><setting id=\"34\" value=\"50\"/></tab></style>"),
                ElementsAre(Pair(34u, 60)));
}

TEST_F(FactoryDataTest, MoreValuedElementsThanRoomIsReported) {
    sensorReports({});
    const std::string style =
        "<style><tab><setting id=\"1\" value=\"1\"/><setting id=\"2\" value=\"2\"/>"
        "<setting id=\"3\" value=\"3\"/></tab></style>";
    // The records that fit are kept in document order and the third is dropped. getFctData still
    // returns SNS_SUCCESS, which factorySet checks, so the printed assertion is the only sign of
    // the loss.
    EXPECT_THAT(factorySet(style, 2), ElementsAre(Pair(1u, 1), Pair(2u, 2)));
    EXPECT_THAT(m_out,
                HasSubstr(assertionPair("SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)",
                                        "p_pnKeyValNum(2)\n")));
    EXPECT_EQ(assertionCount(m_out), 1);

    tinyxml2::XMLDocument doc;
    doc.Parse(style.c_str());
    KeyVal records[3] = {};
    u32 count = 0;
    // Called directly, style2KeyVal does report the lack of room through its return value, with
    // the count left at the two records written. Room for exactly three is enough.
    EXPECT_NE(style2KeyVal(doc.RootElement(), records, &count, 2), SNS_SUCCESS);
    EXPECT_EQ(count, 2u);
    count = 0;
    EXPECT_EQ(style2KeyVal(doc.RootElement(), records, &count, 3), SNS_SUCCESS);
    EXPECT_EQ(count, 3u);
    // A null root is no error and leaves the count untouched.
    EXPECT_EQ(style2KeyVal(nullptr, records, &count, 3), SNS_SUCCESS);
    EXPECT_EQ(count, 3u);
}

// Start-up reads the factory set and the value rules off the adapted document without
// printing it: both must be what the printed dynamic style says, also where the adaptation
// removed options holding settings, a placeholder, or a setting with its parent's id.
TEST_F(FactoryDataTest, SetAndRulesAreThoseOfThePrintedDynamicStyle) {
    const std::string sample = root().readFile(SNS_STYLE_DIR "style/Style.xml");
    // The first style is built for the awkward removals: option 1 goes with settings 35 and 10
    // inside it, and setting 36 holds another 36. The second pairs the sample style with the
    // simulator's default commands.
    const struct {
        std::string style;
        std::vector<iasim::DynamicCommand> sensor;
    } kCases[] = {
        {"<style><tab key=\"t\"><setting id=\"10\" value=\"0\" min=\"0\"/>"
         "<setting id=\"34\" value=\"1\" min=\"0\" max=\"9\">"
         "<option index=\"0\"><setting id=\"36\" value=\"1\" readonly=\"1\"/></option>"
         "<option index=\"1\"><setting id=\"35\" value=\"1\" max=\"4\"/><setting id=\"10\" "
         "value=\"0\"/></option>"
         "<option index=\"2\"/></setting>"
         "<setting id=\"36\" value=\"2\" max=\"8\"><setting id=\"36\" index=\"0\" value=\"3\"/></setting>"
         "<setting id=\"37\" readonly=\"false\"><option index=\"5\"/></setting>"
         "<setting id=\"11\" value=\"4\"/></tab></style>",
         {{34, 0, 7, {0, 2}}, {35, 0, 5, {0}}, {36, 0, 9, {0}}}},
        {sample, iasim::defaultProfile().dynamicCommands},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.style.substr(0, 80));
        sensorReports(c.sensor);
        std::string printed;
        // The reference takes the long way: print the dynamic style, parse it again and read the
        // set from that. The captured output is dropped.
        captureStdout([&] { getDnaStyle(1, c.style.c_str(), printed, true); });
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(printed.c_str()), tinyxml2::XML_SUCCESS);
        std::vector<KeyVal> expected(kMapRows);
        u32 expectedCount = 0;
        ASSERT_EQ(style2KeyVal(doc.RootElement(), expected.data(), &expectedCount, kMapRows), SNS_SUCCESS);

        std::vector<KeyVal> set(kMapRows);
        u32 count = 0;
        sensorctl::SettingRules rules;
        captureStdout([&] {
            // The direct way, which fills the records and the rules in one call. Both ways get the
            // same show flag and the same capacity, otherwise the sets could differ for that
            // reason alone.
            sensorctl::factoryData(1, c.style.c_str(), set.data(), &count, true, kMapRows, &rules, nullptr);
        });
        ASSERT_EQ(count, expectedCount);
        for (u32 i = 0; i < count; ++i) {
            EXPECT_EQ(set[i].key, expected[i].key) << i;
            EXPECT_EQ(set[i].value, expected[i].value) << i;
        }

        // The limits of a key are those of its last setting in document order; a setting
        // the adaptation removed leaves no rule unless the sensor lists its key.
        std::map<u32, const tinyxml2::XMLElement*> last;
        // Later elements overwrite earlier ones, so the map ends with the last element of each
        // key. In the first style that is the nested 36 for key 36, so its rule has neither the
        // max of 8 from the outer setting nor the readonly of the one inside option 0. The
        // pointers belong to doc, which has to outlive the map.
        forEachWithId(doc, [&](u32 key, const tinyxml2::XMLElement* e) { last[key] = e; });
        tinyxml2::XMLDocument given;
        given.Parse(c.style.c_str());
        // Walks the style as given, before adaptation, to find keys that the printed one no longer
        // has. Key 10 is such a case: its min of 0 must not survive as a rule. Key 35 is gone as
        // well but listed by the sensor, so it is not checked.
        forEachWithId(given, [&](u32 key, const tinyxml2::XMLElement*) {
            bool listed = false;
            for (const iasim::DynamicCommand& d : c.sensor) listed = listed || d.cmd == static_cast<int>(key);
            if (last.count(key) == 0 && !listed) {
                EXPECT_EQ(rules.find(key), nullptr) << key;
            }
        });
        for (const auto& entry : last) {
            SCOPED_TRACE("key " + std::to_string(entry.first));
            const tinyxml2::XMLElement* e = entry.second;
            const sensorctl::SettingRule* rule = rules.find(entry.first);
            // Fatal, because the checks below read through the pointer.
            ASSERT_NE(rule, nullptr);
            EXPECT_EQ(rule->bHasMin, e->Attribute("min") != nullptr);
            EXPECT_EQ(rule->bHasMax, e->Attribute("max") != nullptr);
            // nMin and nMax are compared only when their flags are set; for an absent limit only
            // the flag is checked.
            if (rule->bHasMin) {
                EXPECT_EQ(rule->nMin, atoi(e->Attribute("min")));
            }
            if (rule->bHasMax) {
                EXPECT_EQ(rule->nMax, atoi(e->Attribute("max")));
            }
            const char* readonly = e->Attribute("readonly");
            // A missing attribute, "0" and "false" all mean writable; any other text means
            // read-only. Key 37 covers "false".
            EXPECT_EQ(rule->bReadOnly, readonly != nullptr && std::string(readonly) != "0" &&
                                           std::string(readonly) != "false");
            std::vector<s32> options;
            for (const tinyxml2::XMLElement* o = e->FirstChildElement(); o != nullptr;
                 o = o->NextSiblingElement())
                if (o->Attribute("index") != nullptr) options.push_back(atoi(o->Attribute("index")));
            const sensorctl::RuleValues held = rules.options(*rule);
            EXPECT_EQ(std::vector<s32>(held.begin(), held.end()), options);
        }
    }
}

TEST_F(FactoryDataTest, CorrectionSkipsDynamicCommandsTheArrayLacks) {
    sensorReports({{34, 0, 10, {10, 20}}, {35, 0, 1, {1, 2}}, {36, 0, 5, {5}}});
    KeyVal records[] = {{34, 14}, {36, 9}, {2337, 4}};
    // Command 35 has no record, which prints one assertion and skips that command only: 36, which
    // comes after it, is still corrected from 9 to 5. Key 2337 is not reported by the sensor and
    // keeps its 4.
    const std::string out = captureStdout([&] { EXPECT_EQ(keyval_correct(0, records, 3), 0); });
    EXPECT_THAT(out, HasSubstr(assertionPair("-1 != index", "")));
    EXPECT_EQ(assertionCount(out), 1);
    EXPECT_EQ(records[0].value, 10);
    EXPECT_EQ(records[1].value, 5);
    EXPECT_EQ(records[2].value, 4);
    // The missing record must not lead to a correction call with no value behind it.
    EXPECT_EQ(iasim::callsFor(35, IA_CMD_OPT_CORRECT_PARAM).size(), 0u);
}

TEST_F(FactoryDataTest, CorrectionReportsItsFailures) {
    sensorReports({{34, 0, 10, {10}}});
    KeyVal records[] = {{34, 14}};
    // A null array is reported by an assertion, yet the call still returns 0.
    std::string out = captureStdout([&] { EXPECT_EQ(keyval_correct(0, nullptr, 3), 0); });
    EXPECT_THAT(out, HasSubstr(assertionPair("NULL != p_pKeyval", "")));

    iasim::injectFailure(0, 34, IA_CMD_OPT_CORRECT_PARAM, -2, 1);
    out = captureStdout([&] { keyval_correct(0, records, 1); });
    EXPECT_THAT(out,
                HasSubstr("SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
                          "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)   ~~~Assertion failed.\n"));

    iasim::injectFailure(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -2);
    out = captureStdout([&] { keyval_correct(0, records, 1); });
    EXPECT_THAT(out, HasSubstr("SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                               "IA_CMD_OPT_GET, (void*)(&dnaCmdList))   ~~~Assertion failed.\n"));
    // The value is still 14 after both failing calls: neither a failed correction nor a failed
    // command list changes the record.
    EXPECT_EQ(records[0].value, 14);
}

TEST_F(FactoryDataTest, CorrectionHandlesAtMostSixteenCommands) {
    std::vector<iasim::DynamicCommand> commands;
    std::vector<KeyVal> records;
    // Makes 20 commands, 100 to 119, where the record at index i belongs to command 100 + i. Index
    // 15 is therefore the last one handled (115), and index 16 (116) keeps its 0.
    for (int cmd = 100; cmd < 120; ++cmd) {
        commands.push_back({cmd, 0, 1, {1}});
        records.push_back(KeyVal{static_cast<u32>(cmd), 0});
    }
    sensorReports(commands);
    keyval_correct(0, records.data(), static_cast<u32>(records.size()));
    EXPECT_EQ(iasim::callsFor(115, IA_CMD_OPT_CORRECT_PARAM).size(), 1u);
    EXPECT_EQ(iasim::callsFor(116, IA_CMD_OPT_CORRECT_PARAM).size(), 0u);
    EXPECT_EQ(records[15].value, 1);
    EXPECT_EQ(records[16].value, 0);
}

// Every device family's sample documents merge cleanly and give a factory set that fits
// the key-command map: known keys, each once.
TEST_F(FactoryDataTest, SampleDocumentsGiveAFactorySetWithinTheMap) {
    struct Case {
        const char* family;
        int deviceType;
        int channel;
    };
    const Case cases[] = {{"general", 1, 1}, {"dome", 4, 1}, {"thermal", 13, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // Written before the capture below, so the device type of this round is in place when
        // initSysConf runs.
        root().writeMachineInfo(c.deviceType);
        ModuleConfigure module;
        module.setDetail("(max_scheme=4)(isInfrared=1)");
        SysConfig conf{};
        std::vector<KeyVal> records(kMapRows);
        u32 count = 0;
        const std::string out = captureStdout([&] {
            initSysConf(c.channel, module, &conf);
            getFctData(c.channel, conf.szUIStyle, records.data(), &count, true, kMapRows);
        });
        // Has to come after getFctData, which reads its style from conf.szUIStyle.
        uinitSysConf(&conf);
        EXPECT_EQ(assertionCount(out), 0) << out;
        // Without this an empty set would pass, because the loop over the keys would check
        // nothing.
        EXPECT_GT(count, 0u);
        EXPECT_LE(count, kMapRows);
        std::set<u32> seen;
        for (u32 i = 0; i < count; ++i) {
            EXPECT_EQ(kMapKeys.count(records[i].key), 1u) << records[i].key;
            // insert() returns false in second when the key is already in the set, which is how a
            // duplicate is noticed.
            EXPECT_TRUE(seen.insert(records[i].key).second) << "key " << records[i].key << " twice";
        }
    }
}

}  // namespace
