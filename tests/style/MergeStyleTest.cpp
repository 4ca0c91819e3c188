// Merging the style diversity rules into the style document.
#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sensordll/sim/KvFileFaults.h>

#include "SensorFile.h"
#include "SensorTestFixture.h"
#include "StyleTestSupport.h"

namespace fs = std::filesystem;
using sensortest::assertionCount;
using ::testing::HasSubstr;

namespace {

// Merges short style and diversity texts and checks what comes back. A rule is a top-level element
// of the diversity text: its attributes are conditions on the module's detail text, its children
// are operations on the style's tabs. The fixture's merge() fills a module, calls mergeStyle on a
// heap copy and returns the merged text with the captured output, after checking that the merge
// file holds the same text. The tests of write faults and of threads call mergeStyle themselves,
// since merge() demands success and a matching file.
const char kThreeTabs[] = "<style><tab key=\"a\"/><tab key=\"b\"/><tab key=\"c\"/></style>";

// The "key" of every tab, in order, joined by ",".
std::string tabKeys(const std::string& xml) {
    tinyxml2::XMLDocument doc;
    doc.Parse(xml.c_str());
    std::string keys;
    const tinyxml2::XMLElement* root = doc.RootElement();
    for (const tinyxml2::XMLElement* tab = root ? root->FirstChildElement() : nullptr; tab;
         tab = tab->NextSiblingElement()) {
        if (!keys.empty()) keys += ",";
        keys += tab->Attribute("key") ? tab->Attribute("key") : "?";
    }
    return keys;
}

class MergeStyleTest : public sensortest::SensorTest {
protected:
    struct Merged {
        std::string text;
        std::string out;
    };
    Merged merge(const std::string& detail, const std::string& style, const std::string& diversity) {
        ModuleConfig module{};
        // The module is zeroed and one byte is held back, so a detail text that fills the field
        // still ends in NUL.
        strncpy(module.szDetail, detail.c_str(), sizeof(module.szDetail) - 1);
        char* text = strdup(style.c_str());
        Merged merged;
        merged.out =
            captureStdout([&] { EXPECT_EQ(mergeStyle(&module, &text, diversity.c_str()), SNS_SUCCESS); });
        merged.text = text;
        free(text);
        // Also holds for merges that change nothing or lose a broken style: the file must equal
        // the returned text every time.
        EXPECT_EQ(merged.text, root().readFile(SNS_MERGE_STYLE_FILE));
        return merged;
    }
};

TEST_F(MergeStyleTest, RulesThatHoldChangeTheTabs) {
    struct Case {
        const char* name;
        const char* detail;
        const char* diversity;
        const char* tabs;
    };
    // Accepted values are a comma list compared by five characters: 12345A meets 12345B, as both
    // begin with 12345, while 12346A differs in the fifth. One condition that holds is enough, and
    // two that hold still apply the rule once: a,new,b,c and not a,new,new,b,c.
    const Case cases[] = {
        {"an accepted value matches in its first five characters", "(lens=12345A)",
         "<r lens=\"Q7,12345B\"><AddAfter tab_key=\"c\"><tab key=\"new\"/></AddAfter></r>", "a,b,c,new"},
        {"no accepted value matches", "(lens=12346A)",
         "<r lens=\"Q7,12345B\"><AddAfter tab_key=\"c\"><tab key=\"new\"/></AddAfter></r>", "a,b,c"},
        {"a single accepted value", "(lens=Q7)", "<r lens=\"Q7\"><Delete tab_key=\"b\"/></r>", "a,c"},
        {"an empty value matches an empty list", "(lens=)", "<r lens=\"\"><Delete tab_key=\"b\"/></r>",
         "a,c"},
        {"the module lacks the field", "(model=Q7)", "<r lens=\"Q7\"><Delete tab_key=\"b\"/></r>", "a,b,c"},
        {"only the second condition holds: applied once", "(lens=Q7)(model=Y)",
         "<r model=\"X\" lens=\"Q7\"><AddAfter tab_key=\"a\"><tab key=\"new\"/></AddAfter></r>", "a,new,b,c"},
        {"both conditions hold: applied once", "(lens=Q7)(model=X)",
         "<r model=\"X\" lens=\"Q7\"><AddAfter tab_key=\"a\"><tab key=\"new\"/></AddAfter></r>", "a,new,b,c"},
        {"Modify of the third tab takes its place", "(lens=Q7)",
         "<r lens=\"Q7\"><Modify tab_key=\"c\"><tab key=\"c2\"/></Modify></r>", "a,b,c2"},
        {"Delete of a key no tab has", "(lens=Q7)", "<r lens=\"Q7\"><Delete tab_key=\"zz\"/></r>", "a,b,c"},
        {"tab keys match case-sensitively", "(lens=Q7)", "<r lens=\"Q7\"><Delete tab_key=\"B\"/></r>",
         "a,b,c"},
        {"an unknown operation", "(lens=Q7)",
         "<r lens=\"Q7\"><Rename tab_key=\"a\"><tab key=\"x\"/></Rename></r>", "a,b,c"},
        {"Modify without a new tab", "(lens=Q7)", "<r lens=\"Q7\"><Modify tab_key=\"a\"/></r>", "a,b,c"},
        {"an operation without tab_key", "(lens=Q7)", "<r lens=\"Q7\"><Delete/></r>", "a,b,c"},
        {"a rule without conditions never applies", "(lens=Q7)", "<r><Delete tab_key=\"a\"/></r>", "a,b,c"},
        {"operations of a rule run in order", "(lens=Q7)",
         "<r lens=\"Q7\"><Delete tab_key=\"a\"/><AddAfter tab_key=\"c\"><tab key=\"a\"/></AddAfter></r>",
         "b,c,a"},
        {"a later rule works on what an earlier one added", "(lens=Q7)",
         "<r1 lens=\"Q7\"><AddAfter tab_key=\"a\"><tab key=\"n1\"/></AddAfter></r1>"
         "<r2 lens=\"Q7\"><Modify tab_key=\"n1\"><tab key=\"n2\"/></Modify></r2>",
         "a,n2,b,c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Operations see the result of earlier ones: in the last row r1 turns a,b,c into a,n1,b,c,
        // and r2 then finds n1 and makes it a,n2,b,c.
        const Merged merged = merge(c.detail, kThreeTabs, c.diversity);
        EXPECT_EQ(tabKeys(merged.text), c.tabs);
        // Operations that cannot be carried out, such as an unknown name or a missing tab_key, are
        // skipped without an assertion.
        EXPECT_EQ(merged.out, "");
    }
}

TEST_F(MergeStyleTest, NewTabIsCopiedWhole) {
    // The new tab replaces one with the same key, so a key comparison could not tell whether the
    // copy took place; the nested setting and option show it.
    const Merged merged =
        merge("(lens=Q7)", kThreeTabs,
              "<r lens=\"Q7\"><Modify tab_key=\"b\"><tab key=\"b\"><setting id=\"34\" value=\"50\">"
              "<option index=\"1\"/></setting></tab></Modify></r>");
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(merged.text.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* tab = doc.RootElement()->FirstChildElement()->NextSiblingElement();
    ASSERT_NE(tab, nullptr);
    const tinyxml2::XMLElement* setting = tab->FirstChildElement("setting");
    ASSERT_NE(setting, nullptr);
    EXPECT_STREQ(setting->Attribute("id"), "34");
    EXPECT_NE(setting->FirstChildElement("option"), nullptr);
}

// The page's attributes (units, mode links, language) are the style author's: the merge
// carries them as written, in kept and in replaced tabs.
TEST_F(MergeStyleTest, AttributesForThePagePassThrough) {
    // Tab a is outside the rule and b is replaced by it, so one merge covers attributes kept from
    // the style and attributes copied from the diversity text.
    const Merged merged =
        merge("(lens=Q7)",
              "<style lang=\"de\"><tab key=\"a\"><setting id=\"34\" value=\"50\" unit=\"%\"/></tab><tab "
              "key=\"b\"/></style>",
              "<r lens=\"Q7\"><Modify tab_key=\"b\"><tab key=\"b\"><setting id=\"50\" value=\"5\" "
              "active_when=\"16:1,2\"/></tab></Modify></r>");
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(merged.text.c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->Attribute("lang"), "de");
    const tinyxml2::XMLElement* kept = doc.RootElement()->FirstChildElement()->FirstChildElement();
    EXPECT_STREQ(kept->Attribute("unit"), "%");
    const tinyxml2::XMLElement* replaced = doc.RootElement()->LastChildElement()->FirstChildElement();
    EXPECT_STREQ(replaced->Attribute("active_when"), "16:1,2");
}

TEST_F(MergeStyleTest, BrokenDocumentsAreReported) {
    struct Case {
        const char* name;
        std::string style;
        const char* diversity;
        // Assertions expected in the output; their number is compared too, so an additional one
        // fails the row.
        std::vector<const char*> conditions;
        const char* tabs;
    };
    // A diversity text that does not parse gives two assertions, one for the load and one for the
    // missing root, and the style stays whole. For the styles that do not parse, the rule has no
    // conditions and never applies, so the assertion about a first tab does not come and only the
    // load is reported.
    const Case cases[] = {
        {"diversity does not parse",
         kThreeTabs,
         "<r lens=\"Q7\"><Delete",
         {"doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)",
          "NULL != (node_first = doc_style_div.RootElement())"},
         "a,b,c"},
        {"a rule that holds has no operation",
         kThreeTabs,
         "<r lens=\"Q7\"/>",
         {"NULL != (node_second = node_first->FirstChildElement())"},
         "a,b,c"},
        {"the style has no tab",
         "<style/>",
         "<r lens=\"Q7\"><Delete tab_key=\"a\"/></r>",
         {"NULL != (tab_node = doc_style->RootElement()->FirstChildElement())"},
         ""},
        // TinyXML keeps nothing of a document it cannot parse; the merge goes on with that.
        {"style does not parse",
         "<style><tab key=\"a\">",
         "<r/>",
         {"doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"},
         ""},
        {"style nested deeper than the parser allows",
         "<style>" +
             [] {
                 std::string deep;
                 // 500 levels, each closed again: the text is well-formed, so the nesting depth
                 // alone makes the load fail.
                 for (int i = 0; i < 500; ++i) deep += "<g>";
                 for (int i = 0; i < 500; ++i) deep += "</g>";
                 return deep;
             }() +
             "</style>",
         "<r/>",
         {"doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Merged merged = merge("(lens=Q7)", c.style, c.diversity);
        for (const char* condition : c.conditions) {
            EXPECT_THAT(merged.out, HasSubstr(std::string(condition) + "   ~~~Assertion failed.\n"));
        }
        EXPECT_EQ(assertionCount(merged.out), static_cast<int>(c.conditions.size())) << merged.out;
        EXPECT_EQ(tabKeys(merged.text), c.tabs);
    }
}

// A merge file that cannot be written is reported, and the merge goes on with the merged
// document it holds, never with a file an earlier start (or another device type) left.
TEST_F(MergeStyleTest, UnwritableMergeFileIsReportedAndTheMergeComesFromMemory) {
    // Deleting b makes the right answer a,c, which differs from the unmerged a,b,c and from the
    // stale file.
    const char kRule[] = "<r lens=\"Q7\"><Delete tab_key=\"b\"/></r>";
    struct Row {
        const char* name;
        bool removeTmp;
        kvfilefaults::Op op;
    };
    const Row rows[] = {
        {"directory missing", true, kvfilefaults::Op::Open},
        {"rename refused", false, kvfilefaults::Op::Rename},
        {"device full", false, kvfilefaults::Op::Write},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.removeTmp) {
            fs::remove_all(root().path("/tmp"));
        } else {
            fs::create_directories(root().path("/tmp"));
            root().writeFile(SNS_MERGE_STYLE_FILE, "<style><tab key=\"stale\"/></style>");
            // Write fails with ENOSPC, as on a full device; rename fails with EROFS, as on a
            // read-only file system.
            kvfilefaults::failAll(row.op, row.op == kvfilefaults::Op::Write ? ENOSPC : EROFS,
                                  "merge_style.xml");
        }
        ModuleConfig module{};
        strncpy(module.szDetail, "(lens=Q7)", sizeof(module.szDetail) - 1);
        char* text = strdup(kThreeTabs);
        const std::string out =
            captureStdout([&] { EXPECT_EQ(mergeStyle(&module, &text, kRule), SNS_ERR_NOT_STORED); });
        // Faults are lifted before the checks, so they cannot reach into the next row or test.
        kvfilefaults::reset();
        EXPECT_GE(assertionCount(out), 1) << out;
        EXPECT_EQ(tabKeys(text), "a,c");
        // The stale file has to go even though no new one took its place; otherwise a later reader
        // could take it for this merge.
        EXPECT_FALSE(root().exists(SNS_MERGE_STYLE_FILE));
        free(text);
    }
}

TEST_F(MergeStyleTest, LinkPlantedAtTheMergeFileIsReplacedNotFollowed) {
    root().writeFile("/tmp/victim", "keep");
    fs::create_symlink(root().path("/tmp/victim"), root().path(SNS_MERGE_STYLE_FILE));
    // merge() compares the file by path, which would read the same text through a link, so the
    // checks below look at the target and at the link itself.
    const Merged merged = merge("", kThreeTabs, "<r/>");
    EXPECT_EQ(root().readFile("/tmp/victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(root().path(SNS_MERGE_STYLE_FILE)));
    EXPECT_EQ(tabKeys(merged.text), "a,b,c");
}

// The same documents merge to the same text at every start; a merge file that holds it
// stays as it is (same inode), anything else is replaced.
TEST_F(MergeStyleTest, MergeFileHoldingTheMergeIsLeftAsItIs) {
    const std::string file = root().path(SNS_MERGE_STYLE_FILE);
    auto inode = [&] {
        struct stat st = {};
        // lstat gives the inode of the entry itself, not of a link's target; 0 stands for no file.
        return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const Merged first = merge("", kThreeTabs, "<r/>");
    const ino_t written = inode();
    // A replaced file would normally have another inode, so the same number shows that the second
    // merge did not put a new one there.
    EXPECT_EQ(merge("", kThreeTabs, "<r/>").out, first.out);
    EXPECT_EQ(written, inode());

    root().writeFile(SNS_MERGE_STYLE_FILE, first.text + " ");
    merge("", kThreeTabs, "<r/>");
    EXPECT_EQ(root().readFile(SNS_MERGE_STYLE_FILE), first.text);

    // A link to a file with the very text is still replaced.
    root().writeFile("/tmp/same", first.text);
    fs::remove(file);
    fs::create_symlink(root().path("/tmp/same"), file);
    merge("", kThreeTabs, "<r/>");
    EXPECT_FALSE(fs::is_symlink(file));
}

// Controllers of two channels may initialise at once; each must get its own merge back.
TEST_F(MergeStyleTest, ConcurrentMergesEachReadBackTheirOwnDocument) {
    // Both threads use the same merge file path with different keys, so a merge that took the
    // other thread's file would return a text without its own key. Each thread counts in its own
    // int, read only after join, so no lock is needed.
    auto run = [](const std::string& key, int rounds, int* mismatches) {
        const std::string style = "<style><tab key=\"" + key + "\"/></style>";
        for (int i = 0; i < rounds; ++i) {
            ModuleConfig module{};
            char* text = strdup(style.c_str());
            mergeStyle(&module, &text, "<r/>");
            if (std::string(text).find("key=\"" + key + "\"") == std::string::npos) ++*mismatches;
            free(text);
        }
    };
    int mismatchesA = 0;
    int mismatchesB = 0;
    std::thread a(run, "first", 40, &mismatchesA);
    std::thread b(run, "second", 40, &mismatchesB);
    a.join();
    b.join();
    EXPECT_EQ(mismatchesA, 0);
    EXPECT_EQ(mismatchesB, 0);
}

}  // namespace
