// Judging a host's values without applying them.

#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;

namespace {

class ValidateTest : public StartedControllerTest {
protected:
    // A key of the map that the current scheme does not hold (the fixed lens has no zoom).
    u32 keyOutsideTheStyle() {
        const std::vector<KeyVal> records = scheme(0);
        for (u32 i = 0; i < sensorctl::kKeyCmdRowCount; ++i) {
            const u32 key = sensorctl::kKeyCmdRows[i].key;
            bool held = false;
            for (const KeyVal& r : records) held |= r.key == key;
            if (!held) return key;
        }
        ADD_FAILURE() << "every map key is in the style";
        return 0;
    }
};

TEST_F(ValidateTest, EachPairGetsTheVerdictOfTheEngineAndTheSensor) {
    const u32 outside = keyOutsideTheStyle();
    struct Row {
        std::string pair;
        std::string verdict;
    };
    const std::vector<Row> rows = {
        {"(34,70)", "accepted"},
        {"(34," + std::to_string(stored(0, KEY_BRIGHTNESS)) + ")", "unchanged"},
        {"(34,150)", "out-of-range 0..100"},
        {"(34,-1)", "out-of-range 0..100"},
        {"(8001,7)", "accepted"},
        {"(8003,25)", "out-of-range 0..24"},
        {"(49,4)", "corrected 3"},  // the sensor lists odd shutter steps; the lower of two
        {"(49,40)", "corrected 19"},
        {"(768,6)", "corrected 3"},  // white balance: the sensor offers 0 to 3 of the style's 0 to 7
        {"(96,9)", "out-of-range 0 1 2 3"},
        {"(96,2)", "accepted"},
        {"(2434,5)", "read-only"},  // the page shows it; a host does not change it
        {"(2434," + std::to_string(stored(0, KEY_CAP_OFF_ADJ_H_MIN)) + ")", "unchanged"},
        {"(4242,1)", "unknown"},
        {"(" + std::to_string(outside) + ",1)", "not-in-style"},
    };
    const std::vector<KeyVal> before = scheme(0);
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) files.push_back(root().readFile(paramFile(i)));

    std::string all;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pair);
        std::string report;
        const bool taken = ctrl().validateParameters(row.pair, report);
        EXPECT_EQ(row.pair + " " + row.verdict + "\n", report);
        const bool refused = row.verdict == "unknown" || row.verdict == "not-in-style" ||
                             row.verdict == "read-only" || row.verdict.rfind("out-of-range", 0) == 0;
        EXPECT_EQ(!refused, taken);
        all += row.pair;
    }
    // The whole text at once: one line per pair in order, refused as a whole.
    std::string report;
    EXPECT_FALSE(ctrl().validateParameters(all, report));
    EXPECT_EQ(static_cast<int>(rows.size()), sensortest::countOf(report, "\n"));

    // The sensor is asked how it corrects a value it does not list; nothing is set.
    for (const iasim::Call& call : iasim::callLog())
        EXPECT_EQ(IA_CMD_OPT_CORRECT_PARAM, call.option) << iasim::describe(call);
    EXPECT_EQ(0u, video().notes().size());
    const std::vector<KeyVal> after = scheme(0);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].value, after[i].value) << "key " << before[i].key;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(files[i], root().readFile(paramFile(i))) << "scheme " << i;
}

TEST_F(ValidateTest, RecordArrayFormAppendsToTheReport) {
    const KeyVal records[] = {{KEY_BRIGHTNESS, 60}, {KEY_CONTRAST, 61}};
    std::string report = "form 1\n";
    EXPECT_TRUE(ctrl().validateParameters(records, 2, report));
    EXPECT_EQ("form 1\n(34,60) accepted\n(2353,61) accepted\n", report);
    std::string empty;
    EXPECT_TRUE(ctrl().validateParameters("no pairs here", empty));
    EXPECT_EQ("", empty);
    EXPECT_TRUE(iasim::callLog().empty());
}

// Each pair is judged after the pairs before it, as setParameters applies them; the
// verdict says what the pipeline then receives and what the scheme keeps.
TEST_F(ValidateTest, EachPairSeesThePairsBeforeIt) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_BEAWAY, 0, true));
    ASSERT_EQ(0, ctrl().setParameter(KEY_MIRROR, 0, true));
    struct Row {
        std::string text;
        std::string report;
    };
    const std::vector<Row> rows = {
        // Corridor on first: the mirror sent is turned.
        {"(2385,1)(2384,1)", "(2385,1) accepted\n(2384,1) sent 2\n"},
        // Mirror first: it goes out against the corridor still off.
        {"(2384,1)(2385,1)", "(2384,1) accepted\n(2385,1) accepted\n"},
        // The second pair finds the first one's value stored.
        {"(34,61)(34,61)", "(34,61) accepted\n(34,61) unchanged\n"},
        // Day/night selection set by scheme 0 keeps the night scheme's own value; a pair
        // on scheme 0 still goes out.
        {"(8000,2)(145,55)", "(8000,2) accepted\n(145,55) accepted\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string report;
        EXPECT_TRUE(ctrl().validateParameters(row.text, report));
        EXPECT_EQ(row.report, report);
    }
    // What the first row's set then sends.
    iasim::clearCallLog();
    ASSERT_EQ(0, ctrl().setParameters("(2385,1)(2384,1)", true));
    int32_t mirror = 0;
    iasim::getValue(0, KEY_MIRROR, mirror);
    EXPECT_EQ(2, mirror);
    EXPECT_EQ(1, static_cast<int>(stored(0, KEY_MIRROR)));
}

// A pair whose set would fail for certain ends the set there: the pairs after it are
// not reached.
TEST_F(ValidateTest, PairsAfterACertainFailureAreNotReached) {
    std::string report;
    EXPECT_FALSE(ctrl().validateParameters("(34,62)(2496,1)(2353,63)", report));
    EXPECT_EQ("(34,62) accepted\n(2496,1) unknown\n(2353,63) not-reached\n", report);
    EXPECT_EQ(-2496, ctrl().setParameters("(34,62)(2496,1)(2353,63)", true));
    EXPECT_EQ(62, static_cast<int>(stored(0, KEY_BRIGHTNESS)));
    EXPECT_NE(63, static_cast<int>(stored(0, KEY_CONTRAST)));
}

// Check-then-set: a batch with one refused pair sets none of its pairs, not even those
// before the refused one; a batch taken whole is set as setParameters sets it, with the
// verdicts of validateParameters.
TEST_F(ValidateTest, CheckThenSetSetsABatchOnlyWhenNoPairIsRefused) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_BEAWAY, 0, true));
    ASSERT_EQ(0, ctrl().setParameter(KEY_MIRROR, 0, true));
    const std::vector<KeyVal> before = scheme(0);
    const KeyVal refused[] = {{KEY_BRIGHTNESS, 64}, {KEY_SATURATION, 500}, {KEY_CONTRAST, 65}};
    std::vector<PairVerdict> verdicts;
    iasim::clearCallLog();
    EXPECT_EQ(SNS_ERR_REFUSED, ctrl().checkAndSetParameters(refused, 3, verdicts));
    ASSERT_EQ(3u, verdicts.size());
    EXPECT_EQ(VerdictKind::Accepted, verdicts[0].eKind);
    EXPECT_EQ(VerdictKind::OutOfRange, verdicts[1].eKind);
    EXPECT_EQ("(2337,500) out-of-range 0..100", sensorVerdictLine(verdicts[1]));
    EXPECT_TRUE(verdicts[1].refused());
    for (const iasim::Call& call : iasim::callLog()) EXPECT_NE(IA_CMD_OPT_SET, call.option) << iasim::describe(call);
    const std::vector<KeyVal> after = scheme(0);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].value, after[i].value) << before[i].key;

    // The corridor set first turns the mirror: the verdict says the pipeline gets 2, and
    // it does, while the scheme keeps the 1 asked.
    const KeyVal corridor[] = {{KEY_BEAWAY, 1}, {KEY_MIRROR, 1}};
    iasim::clearCallLog();
    EXPECT_EQ(0, ctrl().checkAndSetParameters(corridor, 2, verdicts));
    ASSERT_EQ(2u, verdicts.size());
    EXPECT_EQ(VerdictKind::Sent, verdicts[1].eKind);
    EXPECT_TRUE(verdicts[1].bSent);
    EXPECT_EQ(2, verdicts[1].nSent);
    EXPECT_TRUE(verdicts[1].bStored);
    EXPECT_EQ(1, verdicts[1].nStored);
    int32_t mirror = 0;
    iasim::getValue(0, KEY_MIRROR, mirror);
    EXPECT_EQ(2, mirror);
    EXPECT_EQ(1, static_cast<int>(stored(0, KEY_MIRROR)));
    EXPECT_EQ(1, static_cast<int>(stored(0, KEY_BEAWAY)));

    // An unknown key refuses its batch as well: the pair before it is not set.
    const KeyVal failing[] = {{KEY_BRIGHTNESS, 66}, {2496, 1}};
    EXPECT_EQ(SNS_ERR_REFUSED, ctrl().checkAndSetParameters(failing, 2, verdicts));
    EXPECT_EQ(VerdictKind::Unknown, verdicts[1].eKind);
    EXPECT_NE(66, static_cast<int>(stored(0, KEY_BRIGHTNESS)));
}

TEST_F(ValidateTest, BeforeStartUpNoKeyIsKnown) {
    ISensorController bare;
    std::string report;
    EXPECT_FALSE(bare.validateParameters("(34,50)(8001,1)", report));
    EXPECT_EQ("(34,50) unknown\n(8001,1) not-in-style\n", report);
}

}  // namespace
