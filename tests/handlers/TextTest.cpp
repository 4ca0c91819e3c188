// Setting and reading values by number and as text, the sensor check and the wrappers.
#include <string.h>

#include "HandlersTestSupport.h"

namespace handlerstest {
namespace {

using sensortest::countOf;

using TextTest = RunningControllerTest;

// Drives a controller through its text and number entries and checks each outcome from several
// sides: the return value, the stored value, the printed text and the calls logged by the
// simulated library. The first group of tests runs on a controller that has its schemes, so
// changed values are kept there or in the scheme file. The second group runs on one without
// schemes, where reads fall through to the library or are refused. Tests that count calls clear
// the log just before the call under test, and failures are injected before the call they should
// hit.
TEST_F(TextTest, PairTextYieldsOneRecordPerGroup) {
    const struct {
        const char* text;
        Cmds sets;
    } rows[] = {
        {"(34,50)(2337,60)", {{34, 50}, {2337, 60}}},
        // An unparsable group repeats the numbers of the group before it.
        {"(34,50)(x,y)", {{34, 50}, {34, 50}}},
        // A "(" at the very end starts no group.
        {"(34,50)(", {{34, 50}}},
        {"", {}},
        {"34,50", {}},
        {"(34,50", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        iasim::clearCallLog();
        // Texts without a complete group still return 0; they just send nothing.
        EXPECT_EQ(0, ctrl().setParameters(row.text, false));
        EXPECT_EQ(row.sets, setCalls({34, 2337}));
    }
}

// With the store flag on, a record equal to the stored value is not sent again. The second text
// repeats 34=50 and changes 2337 from 60 to 61, so one set call remains.
TEST_F(TextTest, PairTextStoresChangedValuesOnly) {
    EXPECT_EQ(0, ctrl().setParameters("(34,50)(2337,60)", true));
    EXPECT_EQ(50, stored(34));
    EXPECT_EQ(60, stored(2337));
    iasim::clearCallLog();
    EXPECT_EQ(0, ctrl().setParameters("(34,50)(2337,61)", true));
    EXPECT_EQ((Cmds{{2337, 61}}), setCalls({34, 2337}));
}

// Records are applied in text order up to the first failure. The result is the negated key of the
// failing record, -2337, and not the library's own -3. What came before stays stored (34 keeps 51)
// and 2353 is not sent at all.
TEST_F(TextTest, FailingRecordEndsTheTextWithItsKey) {
    iasim::injectFailure(0, 2337, IA_CMD_OPT_SET, -3);
    EXPECT_EQ(-2337, ctrl().setParameters("(34,51)(2337,62)(2353,63)", true));
    EXPECT_EQ(51, stored(34));
    EXPECT_EQ(0u, callCount(2353));
}

// A text may hold more groups than there are parameters. The number of records taken from it is
// capped at the number of records getAllParameters writes, counted here by its opening brackets.
TEST_F(TextTest, HostileTextsNeverOverrunTheScratchArray) {
    std::string all;
    ctrl().getAllParameters(all);
    const int records = countOf(all, "(");
    ASSERT_GT(records, 10);

    std::string longText;
    // All 5000 groups name key 34, so each record that is taken shows up as one set call and the
    // cap can be counted.
    for (int i = 0; i < 5000; ++i) longText += "(34,1)";
    iasim::clearCallLog();
    // Storing is off on purpose: with it on, the repeated value would be skipped as unchanged and
    // the count would say nothing about the cap.
    EXPECT_EQ(0, ctrl().setParameters(longText, false));
    EXPECT_EQ(static_cast<size_t>(records), callCount(34, IA_CMD_OPT_SET));

    std::string binary = "(34,5)";
    // 37 is odd, so every run of 256 steps produces each byte value once, including NUL, brackets
    // and commas.
    for (int i = 0; i < 2000; ++i) binary += static_cast<char>((i * 37) % 256);
    // The explicit length of 7 keeps the embedded NUL bytes, which a plain C string would end at.
    // The last byte is an opening bracket with nothing after it.
    binary += std::string("\0(\0,)\xff(", 7);
    ctrl().setParameters(binary, false);
    // Numbers far outside int and nested brackets. The results of these two calls are not
    // compared; what counts is that the set and read below still work.
    ctrl().setParameters("(99999999999999999999,1)(34,-99999999999999999999)((((,))))", true);
    // Still answering.
    EXPECT_EQ(0, ctrl().setParameter(34, 44, true));
    EXPECT_EQ(44, stored(34));
}

// Without the store flag the value goes to the library but the stored one stays. The second call
// therefore still sees a change and sends the same value again, which gives two equal set calls.
TEST_F(TextTest, SingleValueStoresOnlyWhenAsked) {
    const int before = stored(34);
    EXPECT_EQ(0, ctrl().setParameter(34, before + 1, false));
    EXPECT_EQ(before, stored(34));
    EXPECT_EQ(0, ctrl().setParameter(34, before + 1, true));
    EXPECT_EQ(before + 1, stored(34));
    EXPECT_EQ((Cmds{{34, before + 1}, {34, before + 1}}), setCalls({34}));
}

TEST_F(TextTest, StoredValuesAnswerWithoutTheLibrary) {
    int value = -1;
    EXPECT_TRUE(ctrl().getParameter(KEY_SCHEME_START_HOUR, value));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(ctrl().getParameter(KEY_DTN_THR, value));
    EXPECT_EQ(60, value);
    // An empty log shows that both values came from the controller's stored data.
    EXPECT_TRUE(iasim::callLog().empty());
}

// The question is one group of ids, the answer one (id,value) group for each id in the order
// asked. Unlike getAllParameters, this replaces what the string held before.
TEST_F(TextTest, IdListAnswersInPairText) {
    ASSERT_EQ(0, ctrl().setParameters("(34,52)(2337,63)", true));
    std::string out = "old";
    const std::string printed = captureStdout([&] { EXPECT_TRUE(ctrl().getParameters("(34,2337)", out)); });
    EXPECT_EQ("(34,52)(2337,63)", out);
    EXPECT_EQ(1, countOf(printed, "@@ out_Parameters = (34,52)(2337,63) @@\n"));
}

// One failed read does not fail the whole list: the call returns true, the field is missing from
// the answer and the console names its key.
TEST_F(TextTest, UnreadableFieldsAreLeftOut) {
    iasim::injectFailure(0, IA_CMD_DN_STATE, IA_CMD_OPT_GET, -1);
    std::string out;
    const std::string printed = captureStdout([&] { EXPECT_TRUE(ctrl().getParameters("(153,34)", out)); });
    EXPECT_EQ("(34," + std::to_string(stored(34)) + ")", out);
    EXPECT_EQ(1, countOf(printed,
                         "SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)   ~~~Assertion failed."));
    EXPECT_EQ(1, countOf(printed, "get key(153) val from 2a err"));
}

TEST_F(TextTest, RecordCommandsInAnIdListAreLeftOut) {
    // Their records (68, 50 and 16 bytes) would not fit the one int each field reads into.
    std::string out;
    const std::string printed =
        captureStdout([&] { EXPECT_TRUE(ctrl().getParameters("(4112,34,2496,2816)", out)); });
    EXPECT_EQ("(34," + std::to_string(stored(34)) + ")", out);
    // The count of 0 shows that these ids are refused before the library is called, not after a
    // failed read.
    for (int cmd : {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_CAMERA_VERSION, IA_CMD_SENSOR_CHECK}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(0u, callCount(cmd, IA_CMD_OPT_GET));
        EXPECT_EQ(1, countOf(printed, "get key(" + std::to_string(cmd) + ") val from 2a err"));
    }
}

// A field outside the int range is dropped alone and its neighbours are still answered. 4294967330
// is 4294967296 + 34, so cutting it to 32 bits would answer key 34 a second time.
TEST_F(TextTest, IdFieldsOutside32BitsAreLeftOut) {
    const std::string value34 = "(34," + std::to_string(stored(34)) + ")";
    const struct {
        const char* ids;
        std::string out;
    } rows[] = {
        {"(34,4294967330)", value34},  // would wrap to 34
        {"(99999999999999999999,34)", value34},
        {"(-2147483649,34)", value34},
        {"( 34,+34x)", value34 + value34},  // read as atoi reads them
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ids);
        std::string out;
        captureStdout([&] { EXPECT_TRUE(ctrl().getParameters(row.ids, out)); });
        EXPECT_EQ(row.out, out);
    }
}

// A list with a wrong outer shape (no opening bracket, nothing inside, or text after the closing
// one) fails as a whole and leaves the output string as it was, in contrast to a single bad field.
TEST_F(TextTest, MalformedIdListsFail) {
    for (const char* text : {"34,2337", "(34,2337)x", "()", "", "(34", "x(34)"}) {
        SCOPED_TRACE(text);
        std::string out = "keep";
        const std::string printed = captureStdout([&] { EXPECT_FALSE(ctrl().getParameters(text, out)); });
        EXPECT_EQ("keep", out);
        EXPECT_EQ(1, countOf(printed, std::string(" getParameters fail p_strIds = ") + text + " \n"));
    }
}

TEST_F(TextTest, AllParametersAppendTheCorrectedScheme) {
    std::string once;
    EXPECT_TRUE(ctrl().getAllParameters(once));
    EXPECT_EQ(0u, once.find("(8000,"));
    EXPECT_NE(std::string::npos, once.find("(34," + std::to_string(stored(34)) + ")"));
    // Every dynamic command of the sensor was offered for correction.
    EXPECT_FALSE(iasim::callsFor(KEY_MAX_SHUTTER, IA_CMD_OPT_CORRECT_PARAM).empty());

    // Two calls into one string must give the first answer twice, which shows both that the text
    // is appended and that asking changes no value.
    std::string twice;
    ctrl().getAllParameters(twice);
    ctrl().getAllParameters(twice);
    EXPECT_EQ(once + once, twice);
}

TEST_F(TextTest, WrappersReadAndWriteTheirKeys) {
    EXPECT_TRUE(ctrl().setDNMode(2));
    EXPECT_EQ(2, stored(KEY_DN_MODE));
    ASSERT_EQ(0, ctrl().setParameter(KEY_BEAWAY, 1, true));
    int value = -1;
    EXPECT_TRUE(ctrl().getBeaway(value));
    EXPECT_EQ(1, value);

    // When the library refuses the set, the stored mode stays at 2 instead of running ahead of the
    // sensor.
    iasim::injectFailure(0, KEY_DN_MODE, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(ctrl().setDNMode(3));
    EXPECT_EQ(2, stored(KEY_DN_MODE));
}

// The value of key in a parameter file (8-byte records), or -1 when it has none.
int fileValue(const std::string& bytes, u32 key) {
    // The bound leaves out a trailing piece shorter than one record.
    for (size_t pos = 0; pos + sizeof(KeyVal) <= bytes.size(); pos += sizeof(KeyVal)) {
        KeyVal record;
        // The bytes are copied because a string's buffer need not be aligned for KeyVal.
        memcpy(&record, bytes.data() + pos, sizeof(record));
        if (record.key == key) return record.value;
    }
    return -1;
}

TEST_F(TextTest, MirrorModeIsWrittenThrough) {
    int scheme = -1;
    ASSERT_TRUE(ctrl().getParamScheme(scheme));
    // The file checked below belongs to scheme 0, so that scheme has to be the current one.
    ASSERT_EQ(0, scheme);
    const std::string file = "/mnt/mtd/code/config_file/sensor0.cfg";
    ASSERT_EQ(0, fileValue(root().readFile(file), KEY_MIRROR));

    EXPECT_TRUE(ctrl().setMirrorMode(1));
    // The file is read right after the set with no flush in between, so the new value must already
    // be on disk.
    EXPECT_EQ(1, fileValue(root().readFile(file), KEY_MIRROR));
    int value = -1;
    EXPECT_TRUE(ctrl().getMirrorValue(value));
    EXPECT_EQ(1, value);

    iasim::injectFailure(0, KEY_MIRROR, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(ctrl().setMirrorMode(2));
    EXPECT_EQ(1, fileValue(root().readFile(file), KEY_MIRROR));
}

// Reads on a controller without schemes go to the library by the key's own number.
using UnstartedTextTest = BareControllerTest;

TEST_F(UnstartedTextTest, UnstoredKeysAskTheLibraryByTheirOwnNumber) {
    iasim::setDayNightState(0, 1);
    // KEY_IRIS_UP is asked as command 17, so the 5 planted here is what its row expects.
    iasim::setValue(0, 17, 5);
    const struct {
        int key;
        int value;
        int askedCmd;  // -1: the library is not asked
    } rows[] = {
        {KEY_IR_SWITCH, -1, -1},
        {KEY_IR_MODE, -1, -1},
        {KEY_IR_MANUAL_STRG_NEAR, -1, -1},
        {KEY_IR_MANUAL_STRG_MEDIUM, -1, -1},
        {KEY_IR_MANUAL_STRG_FAR, -1, -1},
        {IA_CMD_DN_STATE, 1, IA_CMD_DN_STATE},
        {KEY_IRIS_UP, 5, 17},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        iasim::clearCallLog();
        // 99 is none of the expected values, so a read that returned true without writing would be
        // noticed.
        int value = 99;
        EXPECT_TRUE(ctrl().getParameter(row.key, value));
        EXPECT_EQ(row.value, value);
        const auto calls = iasim::callLog();
        if (row.askedCmd < 0) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(row.askedCmd, calls[0].cmd);
            EXPECT_EQ(IA_CMD_OPT_GET, calls[0].option);
        }
    }
}

// These commands answer with more than one int. The read is refused before the library is called,
// so the caller's value keeps its 99.
TEST_F(UnstartedTextTest, RecordCommandsAreNeverAskedIntoOneInt) {
    for (int key : {145, 146, 154, 149, 150, 151, 152, int(IA_CMD_CAMERA_VERSION), int(IA_CMD_SENSOR_CHECK),
                    int(IA_CMD_DYNAMIC_PARAMS_CMDS_GET)}) {
        SCOPED_TRACE(key);
        iasim::clearCallLog();
        int value = 99;
        const std::string printed = captureStdout([&] { EXPECT_FALSE(ctrl().getParameter(key, value)); });
        EXPECT_EQ(99, value);
        EXPECT_TRUE(iasim::callLog().empty());
        EXPECT_EQ(1,
                  countOf(printed,
                          "SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)   ~~~Assertion failed."));
        EXPECT_EQ(1, countOf(printed, "get key(" + std::to_string(key) + ") val from 2a err"));
    }
}

// Without schemes, setting reports success but sends nothing, and reading everything leaves the
// string unchanged.
TEST_F(UnstartedTextTest, TextEntriesWithoutSchemesDoNothing) {
    EXPECT_EQ(0, ctrl().setParameters("(34,50)(2337,60)", true));
    EXPECT_TRUE(iasim::callLog().empty());
    std::string out = "x";
    EXPECT_TRUE(ctrl().getAllParameters(out));
    EXPECT_EQ("x", out);
}

// In these rows a second field of 2 makes the check a read, whose result replaces the text: 1 + 2
// + 3 gives "6". Other values there send a write and keep the text. A malformed list sends
// nothing, yet still returns 0.
TEST_F(UnstartedTextTest, SensorCheckReadsOrWrites) {
    const struct {
        const char* text;
        const char* after;
        int option;  // -1: nothing sent
    } rows[] = {
        {"(1,2,3)", "6", IA_CMD_OPT_GET},
        {"(1,0,3)", "(1,0,3)", IA_CMD_OPT_SET},
        {"(4,5,6,7)", "(4,5,6,7)", IA_CMD_OPT_SET},
        {"(1,2)", "(1,2)", -1},
        {"1,2,3", "1,2,3", -1},
        // A field beyond 32 bits fails the list, where atoi would have wrapped it.
        {"(1,2,4294967299)", "(1,2,4294967299)", -1},
        {"(2147483648,2,3)", "(2147483648,2,3)", -1},
        {"(-2147483648,2,1)", "-2147483645", IA_CMD_OPT_GET},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        iasim::clearCallLog();
        std::string text = row.text;
        int result = -1;
        const std::string printed = captureStdout([&] { result = ctrl().SensorCheck(text); });
        EXPECT_EQ(0, result);
        EXPECT_EQ(row.after, text);
        const auto calls = iasim::callsFor(IA_CMD_SENSOR_CHECK);
        if (row.option < 0) {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(1, countOf(printed, std::string(" getParameters fail p_strIds = ") + row.text + " \n"));
        } else {
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(row.option, calls[0].option);
            // The fourth word of the record goes out as 0, even for "(4,5,6,7)", whose fourth
            // field is not passed on.
            EXPECT_EQ(0, calls[0].record.at(3));
        }
    }
}

// A library error comes back unchanged, unlike in setParameters, which returns the negated key.
TEST_F(UnstartedTextTest, SensorCheckPassesTheLibraryResult) {
    iasim::injectFailure(0, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_SET, -3);
    std::string text = "(1,0,3)";
    EXPECT_EQ(-3, ctrl().SensorCheck(text));
}

TEST_F(UnstartedTextTest, ExecStatus) {
    iasim::setExecStatus(0, KEY_AUTO_FOCUS_ONCE, 2);
    int value = 0;
    EXPECT_TRUE(ctrl().getCmdExecStatus(KEY_AUTO_FOCUS_ONCE, value));
    EXPECT_EQ(2, value);
    iasim::injectFailure(0, KEY_AUTO_FOCUS_ONCE, IA_CMD_OPT_GET_EXEC_STATUS, -1);
    EXPECT_FALSE(ctrl().getCmdExecStatus(KEY_AUTO_FOCUS_ONCE, value));
}

}  // namespace
}  // namespace handlerstest
