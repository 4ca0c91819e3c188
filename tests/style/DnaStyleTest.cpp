// The dynamic style: the stored style adapted to what the sensor reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/sim/IaSim.h>

#include "SensorFile.h"
#include "SensorTestFixture.h"
#include "StyleTestSupport.h"

using sensortest::assertionCount;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The tests here feed a style document and a simulated sensor report to getDnaStyle and check the
// adapted XML text it returns. DnaStyleTest covers the whole path: sensorReports sets up the
// commands, dna() runs the call and keeps its standard output in m_out, and settingsWithId reads
// the result back into Setting records. DnaNodeTest calls the node helpers underneath directly on
// a parsed tree, without a sensor report. The report must be in place before dna() runs, and m_out
// holds the output of the latest dna() call.
struct Setting {
    std::string value;  // "-" when the element has no "value"
    std::vector<std::string> options;
};

// Every element whose "id" attribute is exactly id, in document order.
std::vector<Setting> settingsWithId(const std::string& xml, const char* id) {
    // The parse result is not checked. Text that leaves no root element, such as an empty string,
    // gives an empty vector, so callers that need a match assert the size before they index.
    tinyxml2::XMLDocument doc;
    doc.Parse(xml.c_str());
    std::vector<Setting> found;
    std::vector<const tinyxml2::XMLElement*> stack;
    if (doc.RootElement()) stack.push_back(doc.RootElement());
    while (!stack.empty()) {
        const tinyxml2::XMLElement* e = stack.back();
        stack.pop_back();
        if (e->Attribute("id", id)) {
            Setting s;
            // The dash keeps a missing attribute apart from one that is present but empty.
            s.value = e->Attribute("value") ? e->Attribute("value") : "-";
            // Children of any tag name count as options, and one without "index" is listed as "-".
            // A setting nested directly in a matched setting therefore shows up in its options
            // too.
            for (const tinyxml2::XMLElement* o = e->FirstChildElement(); o; o = o->NextSiblingElement())
                s.options.push_back(o->Attribute("index") ? o->Attribute("index") : "-");
            found.push_back(s);
        }
        std::vector<const tinyxml2::XMLElement*> children;
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            children.push_back(c);
        // Pushing the children in reverse leaves the first child on top of the stack. For children
        // A, B, C the stack ends in C, B, A, so A and its whole subtree are visited before B,
        // which is document order. Children of a match are pushed as well, so nested matches are
        // found.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return found;
}

class DnaStyleTest : public sensortest::DynamicSensorTest {
protected:
    // Runs getDnaStyle for channel 1 and returns the adapted text. The success check is a
    // non-fatal EXPECT, so the text still comes back when it fails. The tests that inject failures
    // use this too, which means that getDnaStyle has to return SNS_SUCCESS even when the sensor
    // calls beneath it fail.
    std::string dna(const std::string& style, bool showWdr = true) {
        // A start value that is no valid result shows whether the call wrote the string: an empty
        // result is then a real answer and not an untouched variable.
        std::string result = "unset";
        m_out =
            captureStdout([&] { EXPECT_EQ(getDnaStyle(1, style.c_str(), result, showWdr), SNS_SUCCESS); });
        return result;
    }
    std::string m_out;
};

// Holds the two placeholder ids, 10 and 11, next to the ordinary setting 34, which has to survive
// whatever the flags say.
const char kPlaceholders[] =
    "<style><tab key=\"t\"><setting id=\"10\" value=\"1\"/><setting id=\"11\" value=\"2\"/>"
    "<setting id=\"34\" value=\"50\"/></tab></style>";

TEST_F(DnaStyleTest, PlaceholdersFollowTheShowFlags) {
    sensorReports({});
    struct Case {
        bool showWdr;
        bool showCorridor;
        size_t id10;
        size_t id11;
    };
    // A flag that is true removes its placeholder. With {true, false, 0, 1} the WDR flag drops id
    // 10, while id 11 stays because the corridor flag is off.
    const Case cases[] = {{true, true, 0, 0}, {false, false, 1, 1}, {true, false, 0, 1}, {false, true, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.showWdr) + std::to_string(c.showCorridor));
        // This flag is a global and not a parameter of getDnaStyle, so it has to be set before the
        // call in each round.
        g_bShoWBeawayFalg = c.showCorridor;
        const std::string out = dna(kPlaceholders, c.showWdr);
        EXPECT_EQ(settingsWithId(out, "10").size(), c.id10);
        EXPECT_EQ(settingsWithId(out, "11").size(), c.id11);
        EXPECT_EQ(settingsWithId(out, "34").size(), 1u);
        EXPECT_EQ(m_out, "");
    }
}

// One call removes one element per placeholder id. Of the two settings with id 10, the one with
// value 2 comes later and goes, so the one with value 1 is left.
TEST_F(DnaStyleTest, OnlyTheLastPlaceholderInDocumentOrderIsRemoved) {
    sensorReports({});
    const std::string out =
        dna("<style><tab><setting id=\"10\" value=\"1\"/></tab><tab><setting id=\"10\" "
            "value=\"2\"/></tab></style>");
    const std::vector<Setting> left = settingsWithId(out, "10");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].value, "1");
}

TEST_F(DnaStyleTest, SettingsTakeTheSensorDefaultAndSupportedOptions) {
    // In each entry the first number is the command, the third its default and the list its
    // supported values. Command 36 has no setting in the style, which must pass without an
    // assertion, and setting 38 has no command.
    sensorReports({{34, 0, 7, {2, 0}}, {35, 0, 4, {}}, {36, 0, 1, {1}}, {37, 0, 8, {1}}});
    const std::string out =
        dna("<style><tab>"
            "<setting id=\"34\" value=\"1\"><option index=\"0\"/><option index=\"1\"/><option "
            "index=\"2\"/></setting>"
            "<setting id=\"35\" value=\"1\"><option index=\"0\"/><option index=\"1\"/></setting>"
            "<setting id=\"37\" value=\"0\"><option index=\"1\"/><option index=\"2\"/></setting>"
            "<group><setting id=\"37\" value=\"0\"><option index=\"2\"/></setting></group>"
            "<setting id=\"38\" value=\"3\"><option index=\"9\"/></setting>"
            "</tab></style>");
    std::vector<Setting> s = settingsWithId(out, "34");
    ASSERT_EQ(s.size(), 1u);
    // The default is written even though 7 is not among the supported values {2, 0}.
    EXPECT_EQ(s[0].value, "7");
    // Adaptation only removes options, so the survivors keep the order of the style (0, 2) and not
    // that of the sensor (2, 0).
    EXPECT_THAT(s[0].options, ElementsAre("0", "2"));

    s = settingsWithId(out, "35");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].value, "4");
    // An empty list of supported values removes all options of the setting.
    EXPECT_THAT(s[0].options, IsEmpty());

    s = settingsWithId(out, "37");  // both settings with the id
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].value, "8");
    EXPECT_THAT(s[0].options, ElementsAre("1"));
    EXPECT_EQ(s[1].value, "8");
    // The second setting offers only option 2, which the sensor does not support, so it ends up
    // with none.
    EXPECT_THAT(s[1].options, IsEmpty());

    s = settingsWithId(out, "38");  // not dynamic: untouched
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].value, "3");
    EXPECT_THAT(s[0].options, ElementsAre("9"));
    EXPECT_EQ(assertionCount(m_out), 0);
}

TEST_F(DnaStyleTest, AdaptedSettingsKeepTheAttributesForThePage) {
    sensorReports({{34, 0, 7, {2, 0}}});
    const std::string out =
        dna("<style lang=\"de\"><tab><setting id=\"34\" value=\"1\" unit=\"ms\" active_when=\"16:1\">"
            "<option index=\"0\"/><option index=\"1\"/><option index=\"2\"/></setting></tab></style>");
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(out.c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->Attribute("lang"), "de");
    const tinyxml2::XMLElement* setting = doc.RootElement()->FirstChildElement()->FirstChildElement();
    EXPECT_STREQ(setting->Attribute("value"), "7");  // adapted
    EXPECT_STREQ(setting->Attribute("unit"), "ms");  // carried as written
    EXPECT_STREQ(setting->Attribute("active_when"), "16:1");
}

// Settings of later commands may sit inside an option that an earlier command removes;
// they go with it, and a setting inside one with the same id is not a match of its own.
TEST_F(DnaStyleTest, RemovedOptionsTakeTheSettingsInsideThemAlong) {
    // The test also counts the "cmd(...) default" trace lines in m_out, so the debug level is set
    // before dna() runs.
    root().setDebugLevel(6);
    // The commands are handled in this order. Command 34 supports only 0 and so removes option 1
    // with setting 35 inside it; when 35 has its turn there is nothing left to adapt and no trace
    // line for it.
    sensorReports({{34, 0, 7, {0}}, {35, 0, 5, {0}}, {36, 0, 9, {0}}});
    const std::string out =
        dna("<style><tab>"
            "<setting id=\"10\" value=\"0\"/>"
            "<setting id=\"34\" value=\"1\"><option index=\"0\"><setting id=\"36\" value=\"1\"/></option>"
            "<option index=\"1\"><setting id=\"35\" value=\"1\"/><setting id=\"10\" value=\"0\"/></option>"
            "</setting>"
            "<setting id=\"36\" value=\"2\"><setting id=\"36\" index=\"0\" value=\"3\"/></setting>"
            "</tab></style>");
    EXPECT_THAT(settingsWithId(out, "35"), IsEmpty());
    EXPECT_EQ(0, sensortest::countOf(m_out, "cmd(35) default"));
    // This depends on placeholders being removed after the adaptation. Command 34 first takes away
    // the later setting 10 along with option 1, and the placeholder step then removes the
    // remaining one. In the opposite order the later one would be the placeholder removed, and the
    // first would stay.
    EXPECT_THAT(settingsWithId(out, "10"), IsEmpty());
    const std::vector<Setting> s = settingsWithId(out, "36");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].value, "9");  // inside the option that stays
    EXPECT_EQ(s[1].value, "9");
    EXPECT_EQ(s[2].value, "3");  // below a setting with its own id: not searched
    EXPECT_EQ(2, sensortest::countOf(m_out, "cmd(36) default(9)"));
    EXPECT_EQ(assertionCount(m_out), 0);
}

TEST_F(DnaStyleTest, ShutterAndNearLimitKeepTheirStyleValueWhenSupported) {
    struct Case {
        int cmd;
        int styleValue;
        std::string expected;
        bool itemsPrinted;
    };
    // Commands 49, 50 and 1537 keep the style value if the sensor supports it and otherwise take
    // the default 5. With supported values {1, 3, 5}, style value 3 stays, while 4 becomes 5.
    // Value 100 also gives 5, but without the supported values being printed. Command 34 takes the
    // default although 3 is supported.
    const Case cases[] = {
        {49, 3, "3", true}, {49, 4, "5", true},   {49, 100, "5", false},
        {50, 3, "3", true}, {1537, 1, "1", true}, {34, 3, "5", false},  // an ordinary command: default wins
    };
    for (const Case& c : cases) {
        const std::string id = std::to_string(c.cmd);
        SCOPED_TRACE(id + " with style value " + std::to_string(c.styleValue));
        sensorReports({{c.cmd, 0, 5, {1, 3, 5}}});
        const std::string out = dna("<style><tab><setting id=\"" + id + "\" value=\"" +
                                    std::to_string(c.styleValue) + "\"/></tab></style>");
        const std::vector<Setting> s = settingsWithId(out, id.c_str());
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].value, c.expected);
        if (c.itemsPrinted) {
            // The index is 0 because one command is reported per round, and the count is 3 for the
            // values 1, 3 and 5.
            EXPECT_THAT(m_out, HasSubstr("dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(3)\n"));
            EXPECT_THAT(
                m_out, HasSubstr(" dnaParamList.item[0] = 1 nVal = " + std::to_string(c.styleValue) + " \n"));
        } else {
            EXPECT_THAT(m_out, Not(HasSubstr("items_cnt")));
        }
        // The walk stops at the style's value.
        if (c.styleValue == 3) {
            // With style value 3 the walk passes item[0] = 1 and matches at item[1] = 3, so
            // item[2] must not be printed.
            EXPECT_THAT(m_out, Not(HasSubstr("item[2]")));
        }
    }
}

TEST_F(DnaStyleTest, CommandWhoseValuesCannotBeReadKeepsTheStyle) {
    sensorReports({{34, 0, 1, {1}}, {35, 0, 2, {2}}});
    // The simulator counts channels from 0 and getDnaStyle from 1, so channel 0 here is the
    // channel 1 that dna() asks for.
    iasim::injectFailure(0, 35, IA_CMD_OPT_GET_PARAM_RNAGE, -3);
    const std::string out = dna(
        "<style><tab><setting id=\"34\" value=\"0\"><option index=\"0\"/><option index=\"1\"/></setting>"
        "<setting id=\"35\" value=\"9\"><option index=\"0\"/><option index=\"1\"/></setting></tab></style>");
    EXPECT_THAT(m_out,
                HasSubstr("SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, (ia_cmd_e)dnaCmdList.cmd_list[i], "
                          "IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList))   ~~~Assertion failed.\n"));
    EXPECT_EQ(assertionCount(m_out), 1);
    std::vector<Setting> s = settingsWithId(out, "34");
    // Command 34 comes before the failing one and must still be adapted in full: default 1, and
    // only option 1 left.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].value, "1");
    EXPECT_THAT(s[0].options, ElementsAre("1"));
    s = settingsWithId(out, "35");  // not adapted with what command 34 reported
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].value, "9");
    EXPECT_THAT(s[0].options, ElementsAre("0", "1"));
}

// Without the command list no setting is adapted, so 34 keeps its 50 instead of the default 1.
// Placeholder removal does not depend on the list and still takes place.
TEST_F(DnaStyleTest, FailedCommandListLeavesOnlyThePlaceholderRemoval) {
    sensorReports({{34, 0, 1, {1}}});
    iasim::injectFailure(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -3);
    const std::string out = dna(kPlaceholders);
    EXPECT_THAT(m_out, HasSubstr("SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                                 "IA_CMD_OPT_GET, (void*)(&dnaCmdList))   ~~~Assertion failed.\n"));
    EXPECT_EQ(settingsWithId(out, "34")[0].value, "50");
    EXPECT_TRUE(settingsWithId(out, "10").empty());
}

// The sensor may report more commands and values than its records hold.
TEST_F(DnaStyleTest, CountsBeyondTheRecordsAreBounded) {
    std::vector<int> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(i);
    // The supported values are 0 to 99 in order, so value n sits at position n + 1. Option 5 is
    // found early, while option 70 matches only the 71st value and is removed as unsupported.
    std::vector<iasim::DynamicCommand> commands = {{34, 0, 5, hundred}};
    std::string style =
        "<style><tab><setting id=\"34\" value=\"0\"><option index=\"5\"/><option index=\"70\"/>"
        "</setting>";
    // Command 34 is the first in the list and 101 the second, which makes 115 the 16th and 116 the
    // 17th of the 20 commands reported.
    for (int cmd = 101; cmd < 120; ++cmd) {
        commands.push_back({cmd, 0, 1, {}});
        style += "<setting id=\"" + std::to_string(cmd) + "\" value=\"0\"/>";
    }
    style += "</tab></style>";
    sensorReports(commands);
    const std::string out = dna(style);

    EXPECT_THAT(settingsWithId(out, "34")[0].options, ElementsAre("5"));  // the 71st value is not looked at
    EXPECT_EQ(settingsWithId(out, "115")[0].value, "1");                  // 16th command
    EXPECT_EQ(settingsWithId(out, "116")[0].value, "0");                  // 17th: beyond the list
    EXPECT_EQ(assertionCount(m_out), 0);
}

// The nested elements are never closed and the load fails. The call reports this with an
// assertion, still returns SNS_SUCCESS and replaces the "unset" start value with an empty string.
TEST_F(DnaStyleTest, DeepStyleGivesAnEmptyDocument) {
    sensorReports({});
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<g id=\"10\">";
    const std::string out = dna(deep);
    EXPECT_EQ(out, "");
    EXPECT_THAT(m_out,
                HasSubstr("objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)   ~~~Assertion failed.\n"));
}

// m_doc owns the elements that parse() returns. Another parse() on the same fixture discards the
// earlier tree, so element pointers must not be kept from one loop round to the next.
class DnaNodeTest : public ::testing::Test {
protected:
    tinyxml2::XMLElement* parse(const char* xml) {
        EXPECT_EQ(m_doc.Parse(xml), tinyxml2::XML_SUCCESS);
        return m_doc.RootElement();
    }
    std::string print() {
        // The second argument selects compact output without line breaks or indentation, so the
        // expected trees can be written as plain one-line strings.
        tinyxml2::XMLPrinter printer(nullptr, true);
        m_doc.Print(&printer);
        return printer.CStr();
    }
    tinyxml2::XMLDocument m_doc;
};

TEST_F(DnaNodeTest, OptionWithoutIndexEndsTheAdaptation) {
    tinyxml2::XMLElement* root = parse(
        "<s><x id=\"34\" value=\"0\"><o index=\"5\"/><o/><o index=\"9\"/></x><x id=\"34\" value=\"0\"/></s>");
    // Zero initialization leaves items_cnt at 0, so no option counts as supported and those with
    // an index are up for removal.
    ia_dynamic_params_attr_st attr{};
    attr.default_val = 3;
    EXPECT_EQ(doDnaStyle(root, 34, &attr), -1);
    // Shows how far the work got before -1: the default 3 was written first and option 5 removed,
    // then the option without an index stopped everything. Option 9 and the second setting 34 stay
    // as they were.
    EXPECT_EQ(print(), "<s><x id=\"34\" value=\"3\"><o/><o index=\"9\"/></x><x id=\"34\" value=\"0\"/></s>");
    EXPECT_EQ(doDnaStyle(nullptr, 34, &attr), 0);
}

TEST_F(DnaNodeTest, OptionCountsAreBoundedToTheRecord) {
    struct Case {
        int itemsCnt;
        const char* expected;
    };
    // A count of zero or less means no supported values, so both options go. A count of 1000 is
    // cut down to what the record holds. The value "0" comes from the zeroed default_val, which is
    // added although the element had no value attribute.
    const Case cases[] = {{-3, "<x id=\"1\" value=\"0\"/>"},
                          {0, "<x id=\"1\" value=\"0\"/>"},
                          {1, "<x id=\"1\" value=\"0\"><o index=\"5\"/></x>"},
                          {1000, "<x id=\"1\" value=\"0\"><o index=\"5\"/></x>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemsCnt);
        tinyxml2::XMLElement* root = parse("<s><x id=\"1\"><o index=\"5\"/><o index=\"6\"/></x></s>");
        ia_dynamic_params_attr_st attr{};
        // Filling the whole record with 5 keeps option 5 for any positive count and makes option 6
        // unsupported in all cases.
        for (int& item : attr.item) item = 5;
        attr.items_cnt = c.itemsCnt;
        EXPECT_EQ(doDnaStyle(root, 1, &attr), 0);
        EXPECT_EQ(print(), std::string("<s>") + c.expected + "</s>");
    }
}

TEST_F(DnaNodeTest, IdsAreReadAsDecimalNumbers) {
    struct Case {
        const char* id;
        int cmd;
        bool match;
    };
    // Reading skips leading blanks, accepts a sign and stops at the first character that is no
    // digit: " +34x" gives 34, and "0x22" gives 0 because it stops at the x. Text without digits,
    // such as an empty id, also reads as 0 and so matches command 0.
    const Case cases[] = {{"34", 34, true},  {" +34x", 34, true}, {"0x22", 34, false},
                          {"0x22", 0, true}, {"", 0, true},       {"-7", -7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        tinyxml2::XMLElement* root =
            parse((std::string("<s><x id=\"") + c.id + "\" value=\"4\"/></s>").c_str());
        tinyxml2::XMLElement* found = nullptr;
        // The return value is 0 with and without a match; only the node pointer tells the two
        // apart, so it has to start as null.
        EXPECT_EQ(getNodebyCmdId(root, c.cmd, found), 0);
        EXPECT_EQ(found != nullptr, c.match);
    }
}

TEST_F(DnaNodeTest, LookupsTakeTheLastMatchAndSkipMatchedSubtrees) {
    tinyxml2::XMLElement* root = parse(
        "<s><x id=\"34\" value=\"1\"><x id=\"34\" value=\"2\"/></x><y><x id=\"34\" value=\"3\"/></y>"
        "<x id=\"34\"/><x id=\"35\" value=\"9\"/></s>");
    int value = -1;
    EXPECT_EQ(getDnaValbyCmdId(root, 34, value), 0);
    // The value goes from 1 to 3 as the matches are visited, and the last match, having no value,
    // leaves it alone.
    EXPECT_EQ(value, 3);  // the nested 2 is inside a match; the last match has no value
    value = -1;
    getDnaValbyCmdId(root, 36, value);
    // Without a match the output argument is not written, so the caller's start value survives.
    EXPECT_EQ(value, -1);

    tinyxml2::XMLElement* found = nullptr;
    getNodebyCmdId(root, 34, found);
    ASSERT_NE(found, nullptr);
    // Unlike the value lookup, the node lookup takes the last match even if it has no value.
    EXPECT_EQ(found->Attribute("value"), nullptr);
}

TEST_F(DnaNodeTest, DeleteAndModifyNodes) {
    tinyxml2::XMLElement* root =
        parse("<s><x id=\"112\"/><x id=\"128\"/><x id=\"34\"/><g><x id=\"112\" enable_list=\"1\"/></g></s>");
    EXPECT_EQ(DeleteNode(nullptr, root), -1);
    EXPECT_EQ(DeleteNode(root, nullptr), -1);
    EXPECT_EQ(DeleteNode(root, root), 0);  // no parent element: nothing removed
    // Commands 112 and 128 name each other in enable_list. The change reaches both elements with
    // id 112, also the one inside the group, whose existing "1" is overwritten. Id 34 gets no such
    // attribute.
    ModifyNodebyCmdId(root, 112);
    ModifyNodebyCmdId(root, 128);
    ModifyNodebyCmdId(root, 34);
    EXPECT_EQ(print(),
              "<s><x id=\"112\" enable_list=\"128\"/><x id=\"128\" enable_list=\"112\"/><x id=\"34\"/>"
              "<g><x id=\"112\" enable_list=\"128\"/></g></s>");
    EXPECT_EQ(DeleteNode(root, root->FirstChildElement()), 0);
    // The std::string on the right makes this compare text; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(root->FirstChildElement()->Attribute("id"), std::string("128"));
}

}  // namespace
