// Scheme value accessors and the parameter engine.

#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;
using sensortest::countOf;

namespace {

// Runs a started controller through its cache accessors, setParameter, setParameters and flush.
// Results are checked from several sides: the return code, the value each scheme holds afterwards,
// and the commands that iasim logged. Tests that check printed lines first raise the debug level
// to 6 and then capture stdout around the call. Three of the fixtures start the controller in
// SetUp, while ThermalEngineTest leaves that to its tests because one of them starts on channel 2.
class CacheTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start();
    }
};

// Schemes 0 to 3 are the user schemes, so the count 4 is also the index of the factory set. The
// last argument of setKeyValToCache opens that one extra index: 4 is refused with -2 when it is
// false and accepted when it is true.
TEST_F(CacheTest, FactorySetIsReadableButNotWritableAsAUserScheme) {
    const u32 factory = ControllerTestAccess::schemeSum(ctrl());
    ASSERT_EQ(4u, factory);
    u32 value = 0;
    EXPECT_GE(ctrl().getKeyValFromCache(factory, KEY_BRIGHTNESS, value), 0);
    EXPECT_EQ(50u, value);

    EXPECT_EQ(-2, ctrl().setKeyValToCache(factory, KEY_BRIGHTNESS, 7, false));
    EXPECT_EQ(50, stored(factory, KEY_BRIGHTNESS));
    EXPECT_GE(ctrl().setKeyValToCache(factory, KEY_BRIGHTNESS, 7, true), 0);
    EXPECT_EQ(7, stored(factory, KEY_BRIGHTNESS));
    // Index 5 is refused even with the flag set, so the flag widens the range by exactly one. The
    // next check uses a valid scheme with an unknown key, which gives -1 instead of -2.
    EXPECT_EQ(-2, ctrl().setKeyValToCache(factory + 1, KEY_BRIGHTNESS, 7, true));
    EXPECT_EQ(-1, ctrl().setKeyValToCache(0, 4242, 7, false));
}

// Both indexes lie past the factory set: 5 is the first one out of range, and -1 becomes the
// largest u32. The printed line shows the index as a signed int, hence the cast, which turns the
// second one back into -1.
TEST_F(CacheTest, IndexesPastTheFactorySetAreRefusedWithALine) {
    root().setDebugLevel(6);
    const u32 factory = ControllerTestAccess::schemeSum(ctrl());
    for (u32 index : {factory + 1, static_cast<u32>(-1)}) {
        SCOPED_TRACE(index);
        // The 1234 is a marker: a failed read must leave the caller's variable as it was.
        u32 value = 1234;
        const std::string out =
            captureStdout([&] { EXPECT_EQ(-1, ctrl().getKeyValFromCache(index, 34, value)); });
        EXPECT_EQ(1234u, value);
        EXPECT_EQ(1, countOf(out, "can not find val, invalid sheme(" +
                                      std::to_string(static_cast<int>(index)) + ") \n"));
    }
    u32 value = 1234;
    // An unknown key in a valid scheme returns the same -1 but prints no line, so only the output
    // tells the two failures apart.
    const std::string out = captureStdout([&] { EXPECT_EQ(-1, ctrl().getKeyValFromCache(0, 4242, value)); });
    EXPECT_EQ(1234u, value);
    EXPECT_EQ(std::string::npos, out.find("can not find val"));
}

// Reads and writes both stop at the first record with the key, and a successful call returns that
// record's position. The neighbour renamed to the same key must keep its old value, because a
// write touches one record only.
TEST_F(CacheTest, ADuplicatedKeyIsReadAndWrittenAtItsFirstPosition) {
    const std::vector<KeyVal> before = scheme(0);
    const int first = sensorctl::findKeyPos(before.data(), static_cast<u32>(before.size()), KEY_CONTRAST);
    ASSERT_GE(first, 0);
    // Give the record after contrast the same key.
    ControllerTestAccess::renameKey(ctrl(), 0, before[first + 1].key, KEY_CONTRAST);
    EXPECT_EQ(first, ctrl().setKeyValToCache(0, KEY_CONTRAST, 11, false));
    const std::vector<KeyVal> after = scheme(0);
    EXPECT_EQ(11, after[first].value);
    EXPECT_EQ(before[first + 1].value, after[first + 1].value);
    u32 value = 0;
    EXPECT_EQ(first, ctrl().getKeyValFromCache(0, KEY_CONTRAST, value));
}

// Outside a switch the comparison uses the current scheme 0, which holds 50. With switching_flag
// set it uses the last scheme, here scheme 1 with 77, because the sensor still runs on those
// values while the new ones are being sent.
TEST_F(CacheTest, SameValueComparesWithTheSchemeBeingLeftDuringASwitch) {
    poke(1, KEY_BRIGHTNESS, 77);
    const KeyVal rec77 = {KEY_BRIGHTNESS, 77};
    const KeyVal rec50 = {KEY_BRIGHTNESS, 50};
    EXPECT_TRUE(ctrl().isKeyValSame(rec50));
    EXPECT_FALSE(ctrl().isKeyValSame(rec77));
    ControllerTestAccess::setLastScheme(ctrl(), 1);
    ControllerTestAccess::setFlags(ctrl(), SensorStateFlags::switching_flag);
    EXPECT_TRUE(ctrl().isKeyValSame(rec77));
    EXPECT_FALSE(ctrl().isKeyValSame(rec50));
    // With no last scheme there is nothing to compare against, so the value counts as different
    // and would be sent. An unknown key likewise counts as different.
    ControllerTestAccess::setLastScheme(ctrl(), -1);
    EXPECT_FALSE(ctrl().isKeyValSame(rec50));
    ControllerTestAccess::clearFlags(ctrl(), SensorStateFlags::switching_flag);
    EXPECT_FALSE(ctrl().isKeyValSame(KeyVal{4242, 0}));
}

class EngineTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start();
    }
};

// A null pointer is accepted together with a count of 0, and the call succeeds.
TEST_F(EngineTest, EmptyListWritesOnlyTheNewline) {
    root().setDebugLevel(6);
    const std::string out = captureStdout([&] { EXPECT_EQ(0, ctrl().setParameters(nullptr, 0, true)); });
    EXPECT_EQ("\n", out);
}

// A nonzero handler result, even a positive one such as 7, stops the walk, and the call returns
// the negated key of the failing record, -2353 here. Results -3 and 7 end it without the error
// line, while -4 and -1 print it.
TEST_F(EngineTest, FirstFailingHandlerEndsTheWalk) {
    struct Row {
        int result;
        bool errorLine;
    };
    const Row rows[] = {{-3, false}, {-4, true}, {-1, true}, {7, false}};
    root().setDebugLevel(6);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        iasim::clearFailures();
        iasim::clearCallLog();
        iasim::injectFailure(0, KEY_CONTRAST, IA_CMD_OPT_SET, row.result);
        // The rows give 57, 56, 59 and 67. Brightness and saturation keep the value of the row
        // before, so a repeated number would be skipped as unchanged and be missing from the call
        // log.
        const int32_t v = 60 + row.result;  // differs from every stored value
        std::vector<KeyVal> recs = {{KEY_BRIGHTNESS, v},
                                    {KEY_SATURATION, v},
                                    {KEY_CONTRAST, v},
                                    {KEY_SHARPNESS, v},
                                    {KEY_METER_AREA, 1}};
        std::string out = captureStdout(
            [&] { EXPECT_EQ(-static_cast<int>(KEY_CONTRAST), ctrl().setParameters(recs.data(), 5, true)); });
        // The failing command itself is logged, but sharpness and meter area after it are not
        // sent. The two records before it stay stored, since nothing is rolled back, and contrast
        // keeps its old value.
        EXPECT_EQ((Cmds{{KEY_BRIGHTNESS, v}, {KEY_SATURATION, v}, {KEY_CONTRAST, v}}), setCalls());
        EXPECT_EQ(v, stored(0, KEY_BRIGHTNESS));
        EXPECT_EQ(v, stored(0, KEY_SATURATION));
        EXPECT_NE(v, stored(0, KEY_CONTRAST));
        EXPECT_EQ(0, stored(0, KEY_METER_AREA));
        const std::string line =
            "set KEY_CONTRAST (2353," + std::to_string(v) +
            ") func:&ISensorController::doIaCmd ia_cmd:2353 ~~~failed ia_ret=" + std::to_string(row.result) +
            "\n";
        EXPECT_EQ(row.errorLine ? 1 : 0, countOf(out, line));
    }
}

// A value equal to the cached one counts as success without reaching the sensor. The printed line
// also names the switching flag and both scheme indexes, the state that decides which scheme the
// value is compared with.
TEST_F(EngineTest, StoredValueIsSkippedWithItsLine) {
    root().setDebugLevel(6);
    KeyVal rec = {KEY_BRIGHTNESS, 50};
    const std::string out = captureStdout([&] { EXPECT_EQ(0, ctrl().setParameters(&rec, 1, true)); });
    EXPECT_EQ(0u, setCount(KEY_BRIGHTNESS));
    EXPECT_EQ(1, countOf(out,
                         "ignore, (34,50) is newest, m_nFlags.switching_flag(0), m_nLastScheme(-1), "
                         "m_nCurScheme(0)!!!\n"));
    // Without the cache flag the same value goes through and nothing is stored.
    rec.value = 51;
    EXPECT_EQ(0, ctrl().setParameters(&rec, 1, false));
    EXPECT_EQ(1u, setCount(KEY_BRIGHTNESS));
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
}

// Modes 2 and 1 are copied to schemes 1 to 3 and raise the day/night or the time flag. With any
// other value tested, such as 7, scheme 0 keeps the number but the others get 0 and both flags
// drop. Running 7 straight after 2 shows the others going back from 2 to 0.
TEST_F(EngineTest, SchemeModeOnSchemeZeroSetsTheRuleForEveryScheme) {
    struct Row {
        int32_t value;
        bool timeScheme, dnScheme;
        int32_t others;
    };
    const Row rows[] = {{2, false, true, 2}, {7, false, false, 0}, {1, true, false, 1}, {0, false, false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, row.value, true));
        EXPECT_EQ(row.timeScheme, ControllerTestAccess::timeScheme(ctrl()));
        EXPECT_EQ(row.dnScheme, ControllerTestAccess::dnScheme(ctrl()));
        EXPECT_EQ(row.value, stored(0, KEY_SCHEME_MODE));
        for (u32 j = 1; j < 4; ++j) EXPECT_EQ(row.others, stored(j, KEY_SCHEME_MODE)) << "scheme " << j;
    }
    // The mode is handled inside the controller and sends no command to the sensor.
    EXPECT_TRUE(setCalls().empty());
}

// The mode takes effect as a rule only when set on scheme 0. On scheme 2 it is stored there, and
// neither flag nor the other schemes change.
TEST_F(EngineTest, SchemeModeOnAnotherSchemeChangesOnlyThatScheme) {
    ASSERT_TRUE(ctrl().setParamScheme(2));
    EXPECT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    EXPECT_FALSE(ControllerTestAccess::dnScheme(ctrl()));
    EXPECT_FALSE(ControllerTestAccess::timeScheme(ctrl()));
    EXPECT_EQ(2, stored(2, KEY_SCHEME_MODE));
    for (u32 j : {0u, 1u, 3u}) EXPECT_EQ(0, stored(j, KEY_SCHEME_MODE)) << "scheme " << j;
}

// While mode 2 is in force, scheme 0 is day and scheme 1 is night. A day/night key set on day is
// sent once and stored in both, whereas other keys stay in the scheme they were set on.
TEST_F(EngineTest, DayNightRuleHandsDaySettingsToNight) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    EXPECT_EQ(0, ctrl().setParameter(KEY_DTN_THR, 77, true));
    EXPECT_EQ(1u, setCount(KEY_DTN_THR));
    EXPECT_EQ(77, stored(0, KEY_DTN_THR));
    EXPECT_EQ(77, stored(1, KEY_DTN_THR));
    // Sensitivity is not a day/night key.
    EXPECT_EQ(0, ctrl().setParameter(KEY_DN_SENSITIVITY, 2, true));
    EXPECT_EQ(2, stored(0, KEY_DN_SENSITIVITY));
    EXPECT_NE(2, stored(1, KEY_DN_SENSITIVITY));

    ASSERT_TRUE(ctrl().setParamScheme(1));
    // Switching schemes may send commands of its own, so the log is emptied to make the count
    // cover the next set alone.
    iasim::clearCallLog();
    EXPECT_EQ(0, ctrl().setParameter(KEY_DTN_THR, 66, true));
    // On the night scheme the same key is stored but not sent, and day keeps its 77: the copy runs
    // from day to night, not back.
    EXPECT_EQ(0u, setCount(KEY_DTN_THR));
    EXPECT_EQ(66, stored(1, KEY_DTN_THR));
    EXPECT_EQ(77, stored(0, KEY_DTN_THR));
}

TEST_F(EngineTest, KeyWithoutARowIsSentByItsNumber) {
    root().setDebugLevel(6);
    const std::string out = captureStdout([&] { EXPECT_EQ(0, ctrl().setParameter(4242, 9, true)); });
    EXPECT_EQ((Cmds{{4242, 9}}), setCalls());
    EXPECT_EQ(1,
              countOf(out,
                      "-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_pKeyval[i].key, stKeyCmdTmp)   ~~~Assertion "
                      "failed.\n"));
    // The search starts at the assertion line, so this also checks that the record's details are
    // printed after it.
    EXPECT_NE(std::string::npos, out.find("p_pKeyval[0].key(4242)", out.find("~~~Assertion failed.")));
    EXPECT_EQ(1, countOf(out, "not find (4242) \n"));
    EXPECT_EQ(1, countOf(out, "set unknow key (4242,9) func:ISensorController::doIaCmd ia_cmd:4242"));
    // The current scheme has no such record: applied, not stored.
    EXPECT_EQ(1, countOf(out,
                         "SET_KEY_VAL FAILED, m_nCurScheme(0), p_pKeyval[0].key(4242), p_pKeyval[0].value(9),"
                         "  maybe jixin\n"));
}

TEST_F(EngineTest, RecordCommandWithoutARowIsRefused) {
    // Sent by its number, the command would read a whole record from a 4-byte value.
    root().setDebugLevel(6);
    for (u32 key :
         {u32(IA_CMD_SENSOR_CHECK), u32(IA_CMD_CAMERA_VERSION), u32(IA_CMD_DYNAMIC_PARAMS_CMDS_GET)}) {
        SCOPED_TRACE(key);
        iasim::clearCallLog();
        const std::string k = std::to_string(key);
        std::string out =
            captureStdout([&] { EXPECT_EQ(-static_cast<int>(key), ctrl().setParameter(key, 5, true)); });
        // The refusal comes before any command goes out, so the whole call log is empty, not just
        // the set calls.
        EXPECT_TRUE(iasim::callLog().empty());
        EXPECT_EQ(1, countOf(out, "p_pKeyval[0].key(" + k + ")"));
        EXPECT_EQ(1, countOf(out, "set unknow key (" + k + ",5) func:ISensorController::doIaCmd ia_cmd:" + k +
                                      " ~~~failed ia_ret=-1\n"));
        // In a pair text the walk ends there.
        out = captureStdout([&] {
            EXPECT_EQ(-static_cast<int>(key), ctrl().setParameters("(34,41)(" + k + ",5)(2337,42)", true));
        });
        EXPECT_EQ((Cmds{{34, 41}}), setCalls());
        // Brightness was left at 41 by the pair text. Without this reset the next round would skip
        // (34,41) as unchanged and the expected call would be missing.
        poke(0, KEY_BRIGHTNESS, 0);
    }
}

TEST_F(EngineTest, SchemeHoldingARecordCommandKeyNeverSendsIt) {
    // A scheme's keys come from the style document; a switch must not send such a key either.
    ControllerTestAccess::renameKey(ctrl(), 2, KEY_CONTRAST, IA_CMD_SENSOR_CHECK);
    poke(2, IA_CMD_SENSOR_CHECK, 7);
    // The refused record does not fail the switch: it still returns true and scheme 2 becomes
    // current.
    captureStdout([&] { EXPECT_TRUE(ctrl().setParamScheme(2)); });
    EXPECT_EQ(2, current());
    EXPECT_EQ(0u, iasim::callsFor(IA_CMD_SENSOR_CHECK).size());
}

// The command sent comes from the key's map row, 172 here, while a key without a row goes out
// under its own number.
TEST_F(EngineTest, HandlerSeesTheCommandOfItsRow) {
    EXPECT_EQ(0, ctrl().setParameter(KEY_WHITE_MANUAL_STRG_FAR, 5, false));
    EXPECT_EQ((Cmds{{172, 5}}), setCalls());
}

class ThermalEngineTest : public ControllerTest {};

// On channel 2 these three keys skip the map, so no set line is printed. The video module is
// notified of each in call order, but KEY_NONE_COLOR_MODE sends no sensor command, and the -4
// injected for it does not reach the caller.
TEST_F(ThermalEngineTest, ChannelTwoRoutesBypassTheMap) {
    start(kBulletDetail, 2);
    root().setDebugLevel(6);
    video().failKey(KEY_NONE_COLOR_MODE, -4);
    const std::string out = captureStdout([&] {
        EXPECT_EQ(0, ctrl().setParameter(KEY_MIRROR, 1, true));
        EXPECT_EQ(0, ctrl().setParameter(KEY_NONE_COLOR_MODE, 1, true));
        EXPECT_EQ(0, ctrl().setParameter(KEY_ANTI_SHAKE_SWITCH, 1, true));
    });
    EXPECT_EQ(0, countOf(out, "====================== set"));
    EXPECT_EQ((Cmds{{KEY_MIRROR, 1}, {KEY_ANTI_SHAKE_SWITCH, 1}}), setCalls());
    std::vector<int> notified;
    for (const auto& note : video().notes()) notified.push_back(note.key);
    EXPECT_EQ((std::vector<int>{KEY_MIRROR, KEY_NONE_COLOR_MODE, KEY_ANTI_SHAKE_SWITCH}), notified);
    EXPECT_EQ(1, stored(0, KEY_MIRROR));
}

// With the default start the same keys go through their map rows: mirror prints its handler's
// line, and KEY_NONE_COLOR_MODE now does reach the sensor.
TEST_F(ThermalEngineTest, OtherChannelsLookTheSameKeysUp) {
    start();
    root().setDebugLevel(6);
    const std::string out = captureStdout([&] {
        EXPECT_EQ(0, ctrl().setParameter(KEY_MIRROR, 1, true));
        EXPECT_EQ(0, ctrl().setParameter(KEY_NONE_COLOR_MODE, 1, false));
    });
    EXPECT_EQ(1, countOf(out, "set KEY_MIRROR (2384,1) func:&ISensorController::doMirror ia_cmd:2384"));
    EXPECT_EQ(1u, setCount(KEY_NONE_COLOR_MODE));
}

class FlushTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start();
    }
};

// Scheme 1 still reads 50 from its own file, so the new 61 went to the current scheme's file
// alone.
TEST_F(FlushTest, WritesTheCurrentUserScheme) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 61, true));
    EXPECT_EQ(0, ctrl().flush());
    EXPECT_EQ(61, valueOf(recordsOf(root().readFile(paramFile(0))), KEY_BRIGHTNESS));
    EXPECT_EQ(50, valueOf(recordsOf(root().readFile(paramFile(1))), KEY_BRIGHTNESS));
}

// With the factory set current, a set reaches the sensor but is stored in no scheme, and flush
// returns 0 without writing.
TEST_F(FlushTest, FactorySetIsNeverStoredNorWritten) {
    ASSERT_TRUE(ctrl().setParamScheme(4));
    EXPECT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 63, true));
    EXPECT_EQ(1u, setCount(KEY_BRIGHTNESS));
    for (u32 i = 0; i <= 4; ++i) EXPECT_EQ(50, stored(i, KEY_BRIGHTNESS)) << "scheme " << i;
    // The files are removed first so that any write by flush would show up as a file that exists
    // again.
    for (int i = 0; i < 4; ++i) root().remove(paramFile(i));
    EXPECT_EQ(0, ctrl().flush());
    for (int i = 0; i <= 4; ++i) EXPECT_FALSE(root().exists(paramFile(i))) << "scheme " << i;
}

TEST_F(FlushTest, InvalidWindowLeavesTheFile) {
    const std::string before = root().readFile(paramFile(0));
    // A window from 8:00 to 8:00 is empty, which flush refuses with 507. Brightness 62 differs
    // from the file's content, so an unwanted write would change the text compared below.
    setWindow(0, 8, 0, 8, 0);
    EXPECT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 62, true));
    EXPECT_EQ(507, ctrl().flush());
    EXPECT_EQ(before, root().readFile(paramFile(0)));
}

}  // namespace
