// Behaviour of the simulated image-algorithm library behind ia_ioctrl_v2.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sensordll/platform/ia_ioctrl.h>
#include <sensordll/sim/IaSim.h>

namespace {

// Exercises the simulated library from both sides: calls go in through ia_ioctrl_v2 as an
// application would make them, while the iasim functions set up profiles, states and failures and
// read back the log and the stored values. State belongs to a channel, 0 or 1, and lasts between
// tests, so the fixture resets it before and after each one. Buffers are often filled with a
// marker pattern first, which shows what a call wrote and where it stopped. These short names
// stand for the option argument.
enum {
    SET = IA_CMD_OPT_SET,
    GET = IA_CMD_OPT_GET,
    RANGE = IA_CMD_OPT_GET_PARAM_RNAGE,
    CORRECT = IA_CMD_OPT_CORRECT_PARAM,
    STATUS = IA_CMD_OPT_GET_EXEC_STATUS
};

// Taking the command as int lets the tests use plain command numbers without a cast at each call.
int iaCall(int channel, int cmd, int option, void* arg) {
    return ia_ioctrl_v2(channel, static_cast<ia_cmd_e>(cmd), option, arg);
}

// The start value -12345 makes a get that writes nothing visible. It also appears in the call log,
// which records the argument as it was before the call.
int32_t get(int channel, int cmd, int expectResult = 0) {
    int32_t v = -12345;
    EXPECT_EQ(expectResult, iaCall(channel, cmd, GET, &v)) << "get of " << cmd;
    return v;
}

int set(int channel, int cmd, int32_t v) { return iaCall(channel, cmd, SET, &v); }

class IaSimTest : public ::testing::Test {
protected:
    // A reset on both sides keeps stored values, failures and profiles from leaking into or out of
    // a test.
    void SetUp() override { iasim::reset(); }
    void TearDown() override { iasim::reset(); }
};

TEST_F(IaSimTest, SetStoresValuePerChannelAndGetReportsIt) {
    EXPECT_EQ(0, set(0, 34, 50));
    EXPECT_EQ(50, get(0, 34));
    EXPECT_EQ(0, get(1, 34)) << "channels keep their own values";
    EXPECT_EQ(0, get(0, 2337)) << "a command never set reads 0";

    int32_t v = 0;
    EXPECT_TRUE(iasim::getValue(0, 34, v));
    EXPECT_EQ(50, v);
    // Channel 1 has answered a get with 0, but reading does not store, so there is still no value
    // for it.
    EXPECT_FALSE(iasim::getValue(1, 34, v));
    iasim::setValue(1, 34, 70);
    EXPECT_EQ(70, get(1, 34));
}

// Until it is set, a dynamic command answers with its profile default. getValue hands out the same
// 5 but returns false, which tells a default from a stored value.
TEST_F(IaSimTest, DynamicCommandReadsProfileDefaultUntilSet) {
    EXPECT_EQ(5, get(0, 49));
    int32_t v = 0;
    EXPECT_FALSE(iasim::getValue(0, 49, v));
    EXPECT_EQ(5, v);
    EXPECT_EQ(0, set(0, 49, 9));
    EXPECT_EQ(9, get(0, 49));
}

TEST_F(IaSimTest, CallLogRecordsEveryCallWithValueBeforeAndResult) {
    set(0, 34, 50);
    get(1, 2337);
    iasim::injectFailure(0, 2353, SET, -4);
    set(0, 2353, 60);

    std::vector<iasim::Call> log = iasim::callLog();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("ch0 cmd 34 SET 50 -> 0", iasim::describe(log[0]));
    // The log holds the argument from before the call, hence the get helper's -12345 and not the
    // answer 0.
    EXPECT_EQ("ch1 cmd 2337 GET -12345 -> 0", iasim::describe(log[1]));
    // A failed call is logged as well, with the value it tried to set and the injected result.
    EXPECT_EQ("ch0 cmd 2353 SET 60 -> -4", iasim::describe(log[2]));
    EXPECT_TRUE(log[0].record.empty());

    EXPECT_EQ(1u, iasim::callsFor(34).size());
    EXPECT_EQ(0u, iasim::callsFor(34, GET).size());
    iasim::clearCallLog();
    EXPECT_TRUE(iasim::callLog().empty());
}

// Commands 145, 146 and 154 share one record, but a set writes only the part that belongs to its
// command. The zeros that 154 carries in the threshold fields must not replace 60 and 40.
TEST_F(IaSimTest, DayNightThresholdRecordIsLoggedAndStored) {
    dn_thr_st thr{60, 40, 0};
    ASSERT_EQ(0, iaCall(0, 146, SET, &thr));
    dn_thr_st sens{0, 0, 3};
    ASSERT_EQ(0, iaCall(0, 154, SET, &sens));

    std::vector<iasim::Call> calls = iasim::callsFor(146, SET);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ((std::vector<int32_t>{60, 40, 0}), calls[0].record);
    EXPECT_EQ("ch0 cmd 146 SET {60,40,0} -> 0", iasim::describe(calls[0]));

    // The sensitivity record leaves the thresholds alone.
    dn_thr_st now{};
    ASSERT_EQ(0, iaCall(0, 145, GET, &now));
    EXPECT_EQ(60u, now.d2n_thr);
    EXPECT_EQ(40u, now.n2d_thr);
    EXPECT_EQ(3u, now.dn_sensitivity);
    dn_thr_st last{};
    ASSERT_TRUE(iasim::lastDnThr(0, last));
    EXPECT_EQ(3u, last.dn_sensitivity);
    // There is no record for a channel that was never sent one.
    EXPECT_FALSE(iasim::lastDnThr(1, last));
}

// One set of command 150 stores all four fields, and they can be read singly under 149 to 152: the
// first is 18, the last 0.
TEST_F(IaSimTest, DayNightTimeRecordIsLoggedAndStored) {
    dn_time_st t{18, 30, 6, 0};
    ASSERT_EQ(0, iaCall(1, 150, SET, &t));
    EXPECT_EQ((std::vector<int32_t>{18, 30, 6, 0}), iasim::callsFor(150, SET).at(0).record);
    int32_t v = -1;
    EXPECT_TRUE(iasim::getValue(1, 149, v));
    EXPECT_EQ(18, v);
    EXPECT_TRUE(iasim::getValue(1, 152, v));
    EXPECT_EQ(0, v);
    dn_time_st last{};
    ASSERT_TRUE(iasim::lastDnTime(1, last));
    EXPECT_EQ(30u, last.d2n_min);
}

TEST_F(IaSimTest, GetOfDayNightCommandsFillsTheirWholeRecord) {
    // As a camera answers: the record, whichever of its commands is asked.
    dn_thr_st thr{60, 40, 0};
    iaCall(0, 145, SET, &thr);
    dn_thr_st sensitivity{0, 0, 9};
    iaCall(0, 154, SET, &sensitivity);
    dn_time_st time{18, 30, 6, 0};
    iaCall(0, 151, SET, &time);
    for (int cmd : {145, 146, 154}) {
        SCOPED_TRACE(cmd);
        // The guard directly behind the record must keep its fill pattern, or the answer has run
        // past the record's end.
        struct {
            dn_thr_st record;
            int32_t guard;
        } buf;
        memset(&buf, 0x5a, sizeof buf);
        ASSERT_EQ(0, iaCall(0, cmd, GET, &buf.record));
        EXPECT_EQ(60u, buf.record.d2n_thr);
        EXPECT_EQ(40u, buf.record.n2d_thr);
        EXPECT_EQ(9u, buf.record.dn_sensitivity);
        EXPECT_EQ(0x5a5a5a5a, buf.guard);
    }
    for (int cmd = 149; cmd <= 152; ++cmd) {
        SCOPED_TRACE(cmd);
        struct {
            dn_time_st record;
            int32_t guard;
        } buf;
        memset(&buf, 0x5a, sizeof buf);
        ASSERT_EQ(0, iaCall(0, cmd, GET, &buf.record));
        EXPECT_EQ(18u, buf.record.d2n_hour);
        EXPECT_EQ(30u, buf.record.d2n_min);
        EXPECT_EQ(6u, buf.record.n2d_hour);
        EXPECT_EQ(0u, buf.record.n2d_min);
        EXPECT_EQ(0x5a5a5a5a, buf.guard);
    }
    // For these commands a get is logged without a record; only a set logs the fields it carried.
    EXPECT_TRUE(iasim::callsFor(145, GET).at(0).record.empty());
}

// The size depends on the option as well as the command. Command 145 takes its full record for set
// and get but one word for a correction, and the sensor check takes one word for its status.
TEST_F(IaSimTest, ArgumentSizeIsTheCommandsRecordOrOneWord) {
    const struct {
        int cmd;
        int option;
        size_t size;
    } rows[] = {
        {34, SET, 4},
        {34, GET, 4},
        {IA_CMD_DN_STATE, GET, 4},
        {IA_CMD_AF_STATISTIC, GET, 4},
        {145, SET, sizeof(dn_thr_st)},
        {146, GET, sizeof(dn_thr_st)},
        {154, GET, sizeof(dn_thr_st)},
        {149, GET, sizeof(dn_time_st)},
        {152, SET, sizeof(dn_time_st)},
        {IA_CMD_CAMERA_VERSION, GET, IA_CAMERA_VERSION_LEN},
        {IA_CMD_SENSOR_CHECK, SET, sizeof(ia_sensor_check_st)},
        {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, GET, sizeof(ia_dynamic_params_cmds_st)},
        {49, RANGE, sizeof(ia_dynamic_params_attr_st)},
        {145, CORRECT, 4},
        {IA_CMD_SENSOR_CHECK, STATUS, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("cmd " + std::to_string(row.cmd) + " option " + std::to_string(row.option));
        EXPECT_EQ(row.size, iasim::argumentSize(row.cmd, row.option));
    }
}

// In the sanitizer build a buffer shorter than the command's argument stops the caller.
TEST(IaSimArgumentDeathTest, ShortBufferStopsTheSanitizerBuild) {
    // Without the sanitizer nothing stops a call with a short buffer, so the rows below would
    // really write past the end of the block.
    if (!iasim::checksArguments()) GTEST_SKIP() << "only the AddressSanitizer build checks buffers";
    const struct {
        int cmd;
        int option;
    } rows[] = {
        {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, GET},
        {IA_CMD_CAMERA_VERSION, GET},
        {IA_CMD_SENSOR_CHECK, SET},
        {IA_CMD_SENSOR_CHECK, GET},
        {145, GET},
        {150, SET},
        {49, RANGE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("cmd " + std::to_string(row.cmd) + " option " + std::to_string(row.option));
        const size_t need = iasim::argumentSize(row.cmd, row.option);
        // Heap blocks end in a redzone, so the byte after each buffer is poisoned.
        std::vector<char> fits(need);
        EXPECT_EQ(0, iaCall(0, row.cmd, row.option, fits.data())) << "a buffer of the argument's size passes";
        // A heap block of just 4 bytes is shorter than the argument of every row.
        std::unique_ptr<int32_t> word(new int32_t(0));
        // The short call ends the process, so it runs in a child process, and the message must
        // give both the size needed and the size found.
        EXPECT_DEATH(iaCall(0, row.cmd, row.option, word.get()),
                     "takes " + std::to_string(need) + " bytes, but the buffer handed in ends after 4");
    }
}

// A get writes 1 + 2 + 3 = 6 into the result field and leaves the parameters alone. The log still
// shows 0 there because it keeps the record as it was handed in.
TEST_F(IaSimTest, SensorCheckGetFillsResultAndSetStoresRecord) {
    ia_sensor_check_st check{1, 2, 3, 0};
    ASSERT_EQ(0, iaCall(0, IA_CMD_SENSOR_CHECK, GET, &check));
    EXPECT_EQ(6, check.result);
    EXPECT_EQ(1, check.param1);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 0}), iasim::callsFor(IA_CMD_SENSOR_CHECK, GET).at(0).record);

    ia_sensor_check_st last{};
    // The get before this was not remembered; only a set leaves a record for lastSensorCheck.
    EXPECT_FALSE(iasim::lastSensorCheck(0, last));
    ia_sensor_check_st write{1, 0, 3, 0};
    ASSERT_EQ(0, iaCall(0, IA_CMD_SENSOR_CHECK, SET, &write));
    ASSERT_TRUE(iasim::lastSensorCheck(0, last));
    EXPECT_EQ(0, last.param2);
    EXPECT_EQ(3, last.param3);
}

TEST_F(IaSimTest, DayNightStateIsReportedPerChannelAndReadOnly) {
    EXPECT_EQ(0, get(0, IA_CMD_DN_STATE));
    iasim::setDayNightState(0, 1);
    EXPECT_EQ(1, get(0, IA_CMD_DN_STATE));
    EXPECT_EQ(0, get(1, IA_CMD_DN_STATE));
    EXPECT_EQ(1, iasim::getDayNightState(0));
    // Callers cannot set the state: the call fails and the state stays at 1. The tests change it
    // through setDayNightState.
    EXPECT_EQ(-1, set(0, IA_CMD_DN_STATE, 0));
    EXPECT_EQ(1, iasim::getDayNightState(0));
}

TEST_F(IaSimTest, DynamicCommandListComesFromProfile) {
    ia_dynamic_params_cmds_st list;
    // The fill pattern shows that the unused entries are really cleared to 0 and not just left as
    // they were.
    memset(&list, 0x5a, sizeof list);
    ASSERT_EQ(0, iaCall(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, GET, &list));
    ASSERT_EQ(5, list.cmd_cnt);
    EXPECT_EQ((std::vector<int32_t>{49, 50, 2368, 144, 768}),
              std::vector<int32_t>(list.cmd_list, list.cmd_list + 5));
    for (int i = 5; i < IA_DYNAMIC_CMDS_MAX; ++i) EXPECT_EQ(0, list.cmd_list[i]);
    EXPECT_EQ(-1, iaCall(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, SET, &list));
}

// The count tells how many entries the profile has, not how many fit: it says 20 while the list
// ends at entry 15 (1000 + 15 = 1015). It also says 70 items while the last one stored is item 63.
// A reader must therefore limit the count before walking the list.
TEST_F(IaSimTest, OversizedProfileReportsTrueCountWithinRecordRoom) {
    iasim::SensorProfile p;
    for (int i = 0; i < 20; ++i) p.dynamicCommands.push_back({1000 + i, 0, 0, std::vector<int>(70, i)});
    iasim::setProfile(1, p);

    struct {
        ia_dynamic_params_cmds_st list;
        int32_t guard[4];
    } cmds;
    memset(&cmds, 0x7f, sizeof cmds);
    ASSERT_EQ(0, iaCall(1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, GET, &cmds.list));
    EXPECT_EQ(20, cmds.list.cmd_cnt);
    EXPECT_EQ(1015, cmds.list.cmd_list[15]);
    // The guard behind the record is unchanged, so the surplus entries were cut off and not
    // written.
    EXPECT_EQ(0x7f7f7f7f, cmds.guard[0]);

    struct {
        ia_dynamic_params_attr_st attr;
        int32_t guard[4];
    } range;
    memset(&range, 0x7f, sizeof range);
    ASSERT_EQ(0, iaCall(1, 1003, RANGE, &range.attr));
    EXPECT_EQ(70, range.attr.items_cnt);
    EXPECT_EQ(3, range.attr.item[63]);
    EXPECT_EQ(0x7f7f7f7f, range.guard[0]);
}

TEST_F(IaSimTest, RangeQueryFillsSupportedValuesOfDynamicCommand) {
    ia_dynamic_params_attr_st attr;
    memset(&attr, 0x5a, sizeof attr);
    ASSERT_EQ(0, iaCall(0, 49, RANGE, &attr));
    EXPECT_EQ(0, attr.attr_type);
    EXPECT_EQ(5, attr.default_val);
    EXPECT_EQ(0, attr.reserved[0]);
    ASSERT_EQ(10, attr.items_cnt);
    EXPECT_EQ((std::vector<int32_t>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}),
              std::vector<int32_t>(attr.item, attr.item + 10));
    EXPECT_EQ(0, attr.item[10]);

    // A refused range query must leave the caller's buffer alone, which the fill pattern shows.
    ia_dynamic_params_attr_st untouched;
    memset(&untouched, 0x5a, sizeof untouched);
    EXPECT_EQ(-1, iaCall(0, 34, RANGE, &untouched)) << "34 is not dynamic";
    EXPECT_EQ(0x5a5a5a5a, untouched.attr_type);

    iasim::SensorProfile p;
    // The command is given two items on purpose: with attribute type 1 they must not be reported.
    p.dynamicCommands = {{82, 1, 256, {1, 2}}};
    iasim::setProfile(0, p);
    ASSERT_EQ(0, iaCall(0, 82, RANGE, &attr));
    EXPECT_EQ(1, attr.attr_type);
    EXPECT_EQ(256, attr.default_val);
    EXPECT_EQ(0, attr.items_cnt) << "a non-zero attr_type carries no value list";
}

TEST_F(IaSimTest, CorrectionRewritesToNearestSupportedValue) {
    // Extending the default profile keeps the value lists of 49, 2368 and 144 that the cases rely
    // on.
    iasim::SensorProfile p = iasim::defaultProfile();
    p.dynamicCommands.push_back({82, 1, 256, {}});
    p.dynamicCommands.push_back({2528, 0, 3, {}});
    iasim::setProfile(0, p);
    // Values outside the list go to its nearest end. INT32_MIN lies 2147483649 away from 1, more
    // than an int32_t can hold, so the distance has to be worked out in a wider type.
    struct Case {
        int cmd;
        int32_t in;
        int result;
        int32_t out;
    } cases[] = {
        {49, 5, 0, 5},    {49, 6, 0, 5},  // tie between 5 and 7 goes to the smaller
        {49, 8, 0, 7},    {49, -100, 0, 1}, {49, 1000, 0, 19},     {49, INT32_MIN, 0, 1},
        {2368, 2, 0, 2},  {144, 7, 0, 3},   {82, 12345, 0, 12345},  // no value list: unchanged
        {2528, 9, 0, 9},                                            // empty list: unchanged
        {34, 77, -1, 77},                                           // not dynamic: refused, unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.cmd) + " value " + std::to_string(c.in));
        int32_t v = c.in;
        EXPECT_EQ(c.result, iaCall(0, c.cmd, CORRECT, &v));
        EXPECT_EQ(c.out, v);
    }
    int32_t v = 0;
    EXPECT_FALSE(iasim::getValue(0, 49, v)) << "a correction stores nothing";
}

// A status nobody has set reads 0. The last call overwrites the 1 left in the variable, so channel
// 1 really answered with its own 0.
TEST_F(IaSimTest, ExecStatusReportsDoneUnlessSet) {
    int32_t status = -1;
    ASSERT_EQ(0, iaCall(0, 1539, STATUS, &status));
    EXPECT_EQ(0, status);
    iasim::setExecStatus(0, 1539, 1);
    ASSERT_EQ(0, iaCall(0, 1539, STATUS, &status));
    EXPECT_EQ(1, status);
    ASSERT_EQ(0, iaCall(1, 1539, STATUS, &status));
    EXPECT_EQ(0, status);
}

TEST_F(IaSimTest, CameraVersionIsNulTerminatedAndCutTo49Characters) {
    struct {
        char text[IA_CAMERA_VERSION_LEN];
        char guard[8];
    } buf;
    // Filling with 'x' leaves no stray zero byte behind, so the end of the text must come from the
    // call itself.
    memset(&buf, 'x', sizeof buf);
    ASSERT_EQ(0, iaCall(0, IA_CMD_CAMERA_VERSION, GET, buf.text));
    EXPECT_STREQ("SIM-SENSOR V1.0.0", buf.text);

    iasim::SensorProfile p;
    // 60 characters do not fit: 49 are kept and the last place goes to the closing NUL.
    p.cameraVersion = std::string(60, 'V');
    iasim::setProfile(1, p);
    memset(&buf, 'x', sizeof buf);
    ASSERT_EQ(0, iaCall(1, IA_CMD_CAMERA_VERSION, GET, buf.text));
    EXPECT_EQ(std::string(49, 'V'), std::string(buf.text));
    EXPECT_EQ(std::string(8, 'x'), std::string(buf.guard, 8));
    // The version can only be read; a set is refused.
    EXPECT_EQ(-1, iaCall(1, IA_CMD_CAMERA_VERSION, SET, buf.text));
}

TEST_F(IaSimTest, AfStatisticIsUnsigned) {
    // The value is above INT32_MAX (2147483647), so passing it through a signed word and comparing
    // it as such would show a negative number.
    iasim::setAfStatistic(0, 4000000000u);
    unsigned v = 0;
    ASSERT_EQ(0, iaCall(0, IA_CMD_AF_STATISTIC, GET, &v));
    EXPECT_EQ(4000000000u, v);
}

TEST_F(IaSimTest, InjectedFailureCountsDownForItsOptionAndChangesNothing) {
    set(0, 34, 10);
    // The count of 2 is used up only by sets of command 34 on channel 0. The gets and the set on
    // channel 1 in between pass through and do not shorten it.
    iasim::injectFailure(0, 34, SET, -4, 2);
    EXPECT_EQ(-4, set(0, 34, 20));
    EXPECT_EQ(10, get(0, 34)) << "other options are not affected";
    EXPECT_EQ(0, set(1, 34, 20)) << "other channels are not affected";
    EXPECT_EQ(-4, set(0, 34, 30));
    EXPECT_EQ(10, get(0, 34));
    EXPECT_EQ(0, set(0, 34, 40)) << "the failure cleared after two calls";
    EXPECT_EQ(40, get(0, 34));

    // The log filter does not separate channels, so the successful set on channel 1 is entry 2 and
    // the second failure is entry 3.
    std::vector<iasim::Call> sets = iasim::callsFor(34, SET);
    ASSERT_EQ(5u, sets.size());
    EXPECT_EQ(-4, sets[1].result);
    EXPECT_EQ(20, sets[1].value);
    EXPECT_EQ(-4, sets[3].result);
}

TEST_F(IaSimTest, InjectedFailureForAnyOptionLeavesArgumentUntouched) {
    // An option of -1 makes the failure apply to every option of the command. Without a count it
    // lasts until it is replaced, removed or cleared.
    iasim::injectFailure(0, 49, -1, -7);
    int32_t v = 4;
    EXPECT_EQ(-7, iaCall(0, 49, GET, &v));
    EXPECT_EQ(-7, iaCall(0, 49, CORRECT, &v));
    EXPECT_EQ(4, v);
    ia_dynamic_params_attr_st attr;
    memset(&attr, 0x5a, sizeof attr);
    EXPECT_EQ(-7, iaCall(0, 49, RANGE, &attr));
    // The record keeps its fill pattern, so a failing call does not touch the argument.
    EXPECT_EQ(0x5a5a5a5a, attr.items_cnt);

    iasim::injectFailure(0, 49, -1, -9, 1);  // replaces the lasting failure
    EXPECT_EQ(-9, iaCall(0, 49, GET, &v));
    EXPECT_EQ(0, iaCall(0, 49, GET, &v));
    iasim::injectFailure(0, 49, GET, -3);
    iasim::injectFailure(0, 49, GET, -3, 0);  // count 0 removes it
    EXPECT_EQ(0, iaCall(0, 49, GET, &v));
    iasim::injectFailure(0, 49, GET, -3);
    // Clears failures that have no count, which would otherwise go on.
    iasim::clearFailures();
    EXPECT_EQ(0, iaCall(0, 49, GET, &v));
}

// The failure covers both channels and unrelated commands and options, and leaves the argument as
// it was. Passing 0 switches it off.
TEST_F(IaSimTest, FailEverythingFailsEveryCallUntilCleared) {
    iasim::failEverything(-2);
    int32_t v = 5;
    EXPECT_EQ(-2, iaCall(0, 34, SET, &v));
    EXPECT_EQ(-2, iaCall(1, IA_CMD_DN_STATE, GET, &v));
    EXPECT_EQ(-2, iaCall(0, 49, STATUS, &v));
    EXPECT_EQ(5, v);
    iasim::failEverything(0);
    EXPECT_EQ(0, get(0, 34));
    // Entry 1 is the call on channel 1: calls that fail this way are logged, too.
    EXPECT_EQ(-2, iasim::callLog().at(1).result);
}

TEST_F(IaSimTest, InvalidCallsFailWithoutCrashingAndAreLogged) {
    int32_t v = 1;
    struct Case {
        const char* what;
        int channel;
        int option;
        void* arg;
    } cases[] = {
        {"channel -1", -1, SET, &v},
        {"channel 2", 2, GET, &v},
        {"channel 9", 9, SET, &v},
        {"option 5", 0, 5, &v},
        {"option -1", 0, -1, &v},
        {"null set", 0, SET, nullptr},
        {"null get", 0, GET, nullptr},
        {"null range", 0, RANGE, nullptr},
        {"null correct", 0, CORRECT, nullptr},
        {"null status", 0, STATUS, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        iasim::clearCallLog();
        // Command 49 is dynamic, so range and correction would succeed with good arguments. The -1
        // comes from the channel, option or pointer of the case.
        EXPECT_EQ(-1, iaCall(c.channel, 49, c.option, c.arg));
        std::vector<iasim::Call> log = iasim::callLog();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(c.channel, log[0].channel);
        EXPECT_EQ(-1, log[0].result);
        // A null argument has no value to copy and is logged as 0.
        EXPECT_EQ(c.arg ? 1 : 0, log[0].value);
    }
    // Commands with their own record or text have to reject a null pointer as well, for both get
    // and set.
    for (int cmd : {int(IA_CMD_DN_STATE), int(IA_CMD_CAMERA_VERSION), int(IA_CMD_DYNAMIC_PARAMS_CMDS_GET),
                    int(IA_CMD_SENSOR_CHECK), 145, 150}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(-1, iaCall(0, cmd, GET, nullptr));
        EXPECT_EQ(-1, iaCall(0, cmd, SET, nullptr));
    }
    EXPECT_EQ(5, get(0, 49)) << "nothing was stored";
}

TEST_F(IaSimTest, MotorisedLensMovesWithinItsTravelAndResets) {
    iasim::SensorProfile p;
    // The large step reaches the end of the travel within three moves, and the focus step of 100
    // is larger than the starting focus of 50.
    p.zoomStep = 6000;
    p.focusStep = 100;
    p.initialValues = {{1568, 16384}, {1552, 50}};
    iasim::setProfile(0, p);
    EXPECT_EQ(16384, get(0, 1568));

    set(0, 1569, 1);
    // One move adds the step: 16384 + 6000 = 22384.
    EXPECT_EQ(22384, get(0, 1568));
    set(0, 1569, 1);
    set(0, 1569, 1);
    // The third move would reach 34384 and is held at 31424.
    EXPECT_EQ(31424, get(0, 1568)) << "stops at the 16x end";
    set(0, 1553, 1);
    // 50 - 100 would be negative, so the position stops at 0. The next move outward then counts
    // from there and gives 100.
    EXPECT_EQ(0, get(0, 1552)) << "focus stops at its near end";
    set(0, 1554, 1);
    EXPECT_EQ(100, get(0, 1552));
    set(0, 1616, 1);
    // Setting 1616 takes both positions back to the profile's initial values, not to 0.
    EXPECT_EQ(16384, get(0, 1568));
    EXPECT_EQ(50, get(0, 1552));

    set(1, 1569, 1);  // the default sensor has a fixed lens
    EXPECT_EQ(0, get(1, 1568));
}

TEST_F(IaSimTest, SetProfileStartsTheChannelOverAndResetRestoresDefaults) {
    set(0, 34, 50);
    iasim::SensorProfile p;
    p.name = "custom";
    p.initialValues = {{2337, 60}};
    iasim::setProfile(0, p);
    // The new profile drops the 50 that was set before; only its own initial values remain.
    EXPECT_EQ(0, get(0, 34));
    EXPECT_EQ(60, get(0, 2337));
    EXPECT_EQ("custom", iasim::getProfile(0).name);
    EXPECT_EQ("fixed-lens", iasim::getProfile(1).name);

    // These three settings would each spoil the last checks if the reset missed them: the first
    // two would make the set fail, the third would leave the log empty.
    iasim::injectFailure(1, 34, -1, -4);
    iasim::failEverything(-3);
    iasim::setLogEnabled(false);
    iasim::reset();
    EXPECT_TRUE(iasim::getProfile(0) == iasim::defaultProfile());
    EXPECT_TRUE(iasim::callLog().empty());
    EXPECT_EQ(0, set(1, 34, 1));
    EXPECT_EQ(1u, iasim::callLog().size()) << "logging is on again";
}

TEST_F(IaSimTest, DisabledLogRecordsNothingAndFullLogDropsOldest) {
    iasim::setLogEnabled(false);
    set(0, 34, 1);
    EXPECT_TRUE(iasim::callLog().empty());
    iasim::setLogEnabled(true);

    // The sent values run from 0 to the limit plus 4. The first five are dropped, so the oldest
    // one left is 5.
    for (int i = 0; i < iasim::kCallLogLimit + 5; ++i) set(0, 34, i);
    std::vector<iasim::Call> log = iasim::callLog();
    ASSERT_EQ(size_t(iasim::kCallLogLimit), log.size());
    EXPECT_EQ(5, log.front().value);
    EXPECT_EQ(iasim::kCallLogLimit + 4, log.back().value);
}

// Calls and control functions may run at the same time from different threads without losing a
// call, a log entry or a stored value.
TEST_F(IaSimTest, ConcurrentCallersAndControlKeepStateConsistent) {
    const int kThreads = 4, kCalls = 500;
    std::atomic<bool> stop{false};
    std::thread controller([&] {
        while (!stop) {
            // No caller uses command 9999, so this changes the shared failure list constantly
            // without making any counted call fail.
            iasim::injectFailure(1, 9999, SET, -4, 1);
            iasim::setDayNightState(0, 1);
            iasim::callsFor(34);
        }
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([t] {
            for (int i = 0; i < kCalls; ++i) {
                int32_t v = i;
                // Each thread has a command of its own, so the last value stored for it is known
                // even though threads share channels.
                iaCall(t % 2, 34 + t, SET, &v);
                iaCall(t % 2, 34 + t, GET, &v);
                iaCall(t % 2, IA_CMD_DN_STATE, GET, &v);
            }
        });
    }
    // The callers finish first, so the controller thread competes with them to the end; only then
    // is it told to stop.
    for (std::thread& c : callers) c.join();
    stop = true;
    controller.join();

    // 4 threads with 500 rounds of 3 calls make 6000 entries. The control functions are not
    // logged, and the gets below come after the count.
    EXPECT_EQ(size_t(kThreads * kCalls * 3), iasim::callLog().size());
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kCalls - 1, get(t % 2, 34 + t));
}

}  // namespace
