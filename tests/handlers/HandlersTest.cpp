// Keys that need more than one command: wide dynamic range, image offset, anti-shake,
// panoramic tuning, the day/night records, mirror and corridor mode, the show flags.
#include "HandlersTestSupport.h"

namespace handlerstest {
namespace {

using sensortest::countOf;
using Note = sensortest::FakeVideoModule::Note;

// Reduces the notes to (key, value) pairs in the order given, so a test can compare content, order
// and count in one EXPECT_EQ. No notes give an empty vector, which fails against any expected
// sequence.
std::vector<std::pair<int, int>> keysAndValues(const std::vector<Note>& notes) {
    std::vector<std::pair<int, int>> out;
    for (const Note& n : notes) out.emplace_back(n.key, n.value);
    return out;
}

// countOf looks for this exact text in the captured output, so the parameter names, the three
// spaces and the tildes must stay as the library prints them.
const char* const kIaCmdAssert = "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)   ~~~Assertion failed.";

using SpecialHandlerTest = BareControllerTest;

// The value is an in/out argument: 3 goes in and 0 comes back, so the caller learns the mode
// really in force. The call still succeeds although neither the video module nor the library hears
// of it.
TEST_F(SpecialHandlerTest, HiddenWdrForcesModeOffAndSendsNothing) {
    ctrl().setShowWDRFalg(false);
    s32 value = 3;
    EXPECT_EQ(SNS_SUCCESS, ctrl().doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(video().notes().empty());
    EXPECT_TRUE(iasim::callLog().empty());
}

// The three notes are the same in every row: state 0, the mode, state 1. A refusal by the library
// (-4) therefore does not stop the video part, and a refusal by the video (-9) does not leave the
// bracket open. Only the -9 reaches the caller; the -4 shows up as a printed assertion.
TEST_F(SpecialHandlerTest, WdrModeChangeIsBracketedAndAnswersWithTheVideoResult) {
    const struct {
        const char* name;
        int iaResult;
        int videoResult;
    } rows[] = {{"both accept", 0, 0}, {"library refuses", -4, 0}, {"video refuses", 0, -9}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one controller. A failure, call or note left from the row before would
        // spoil the exact counts below.
        iasim::clearFailures();
        iasim::clearCallLog();
        renewVideo();
        if (row.iaResult != 0) iasim::injectFailure(0, KEY_WDR_MODE, IA_CMD_OPT_SET, row.iaResult);
        if (row.videoResult != 0) video().failKey(KEY_WDR_MODE, row.videoResult);
        s32 value = 2;
        int result = 0;
        const std::string out =
            captureStdout([&] { result = ctrl().doHwdr(KEY_WDR_MODE, IA_CMD_OPT_SET, &value); });
        EXPECT_EQ(row.videoResult, result);
        // With the mode shown, the caller's value comes back as it went in, unlike the hidden case
        // above, where it is forced to 0.
        EXPECT_EQ(2, value);
        const std::vector<std::pair<int, int>> expected = {
            {IA_CMD_WDR_CHANGE_STATE, 0}, {KEY_WDR_MODE, 2}, {IA_CMD_WDR_CHANGE_STATE, 1}};
        EXPECT_EQ(expected, keysAndValues(video().notes()));
        EXPECT_EQ(1u, callCount(KEY_WDR_MODE, IA_CMD_OPT_SET));
        EXPECT_EQ(row.iaResult != 0 ? 1 : 0, countOf(out, kIaCmdAssert));
    }
}

// The two handlers are mirror images. For the offset, a video failure of -6 is returned and a
// library failure of -4 is only printed; for anti-shake, -4 is returned and -6 is only printed.
TEST_F(SpecialHandlerTest, ImageOffsetAndAntiShakeReportTheirSecondStep) {
    // doImageAdjust: library, then video (whose answer counts); doDIS the other way round.
    struct Row {
        const char* name;
        // A pointer to member lets both handlers run through the same checks, so a difference
        // between them can only come from the table.
        int (ISensorController::*handler)(u32, u32, void*);
        u32 key;
        int iaResult;
        int videoResult;
        int expected;
        // Null means that no assertion at all may be printed, not just that its text is
        // unimportant.
        const char* assertText;
    };
    const Row rows[] = {
        {"offset ok", &ISensorController::doImageAdjust, KEY_CAP_OFF_ADJ_H_CUR, 0, 0, 0, nullptr},
        {"offset library fails", &ISensorController::doImageAdjust, KEY_CAP_OFF_ADJ_V_CUR, -4, 0, 0,
         kIaCmdAssert},
        {"offset video fails", &ISensorController::doImageAdjust, KEY_CAP_OFF_ADJ_DIRECTION, 0, -6, -6,
         nullptr},
        {"dis ok", &ISensorController::doDIS, KEY_ANTI_SHAKE_SWITCH, 0, 0, 0, nullptr},
        {"dis library fails", &ISensorController::doDIS, KEY_ANTI_SHAKE_SWITCH, -4, 0, -4, nullptr},
        {"dis video fails", &ISensorController::doDIS, KEY_ANTI_SHAKE_SWITCH, 0, -6, 0,
         "SNS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)   ~~~Assertion failed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        iasim::clearFailures();
        iasim::clearCallLog();
        renewVideo();
        if (row.iaResult != 0)
            iasim::injectFailure(0, static_cast<int>(row.key), IA_CMD_OPT_SET, row.iaResult);
        if (row.videoResult != 0) video().failKey(static_cast<int>(row.key), row.videoResult);
        s32 value = 5;
        int result = 0;
        const std::string out =
            captureStdout([&] { result = (ctrl().*row.handler)(row.key, IA_CMD_OPT_SET, &value); });
        EXPECT_EQ(row.expected, result);
        // The video module gets the value exactly once in every row, also when the library has
        // refused it. Neither handler stops at a failed step.
        EXPECT_EQ((std::vector<std::pair<int, int>>{{static_cast<int>(row.key), 5}}),
                  keysAndValues(video().notes()));
        EXPECT_EQ(1u, callCount(static_cast<int>(row.key), IA_CMD_OPT_SET));
        // Without an expected text the search falls back to the part common to the assertion
        // lines, so a count of 0 rules out an unexpected one as well.
        const char* needle = row.assertText != nullptr ? row.assertText : "Assertion failed";
        EXPECT_EQ(row.assertText != nullptr ? 1 : 0, countOf(out, needle));
    }
}

// The video module refuses the key with -3, yet the handler answers success and leaves the failure
// to the printed assertion. The empty call log shows that the library is not involved.
TEST_F(SpecialHandlerTest, PanoKeysGoToVideoOnlyAndNeverFail) {
    video().failKey(KEY_PANO_YAW_3, -3);
    s32 value = 12;
    int result = -1;
    const std::string out =
        captureStdout([&] { result = ctrl().doIaCmd_PanoTuning(KEY_PANO_YAW_3, IA_CMD_OPT_SET, &value); });
    EXPECT_EQ(SNS_SUCCESS, result);
    EXPECT_EQ(1, countOf(out, "SNS_SUCCESS == notifyToVideo(nKey, nVal)   ~~~Assertion failed."));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{KEY_PANO_YAW_3, 12}}), keysAndValues(video().notes()));
    EXPECT_TRUE(iasim::callLog().empty());
}

// The injected failure stays in place for both calls, so the flag is the only thing that differs:
// -5 without it, success with it.
TEST_F(SpecialHandlerTest, ThresholdFailureIsHiddenOnlyWhileRestoring) {
    iasim::injectFailure(0, KEY_DTN_THR, IA_CMD_OPT_SET, -5);
    s32 value = 60;
    EXPECT_EQ(-5, ctrl().doDNThr(KEY_DTN_THR, IA_CMD_OPT_SET, &value));
    ControllerTestAccess::setFlags(ctrl(), SensorStateFlags::restoring_flag);
    EXPECT_EQ(SNS_SUCCESS, ctrl().doDNThr(KEY_DTN_THR, IA_CMD_OPT_SET, &value));
    ControllerTestAccess::clearFlags(ctrl(), SensorStateFlags::restoring_flag);
    // Two library calls prove that restoring only masks the result. The threshold is still sent.
    EXPECT_EQ(2u, callCount(KEY_DTN_THR, IA_CMD_OPT_SET));
}

// A bare controller has no stored thresholds to merge in, so the first two places of the record
// stay 0 and the sensitivity, 9, stands in the third.
TEST_F(SpecialHandlerTest, SensitivityRecordCarriesOnlyItsOwnField) {
    s32 value = 9;
    EXPECT_EQ(SNS_SUCCESS, ctrl().doDNThr(KEY_DN_SENSITIVITY, IA_CMD_OPT_SET, &value));
    const auto calls = iasim::callsFor(KEY_DN_SENSITIVITY, IA_CMD_OPT_SET);
    // ASSERT rather than EXPECT, because calls[0] on an empty vector would be undefined behaviour.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ((std::vector<int32_t>{0, 0, 9}), calls[0].record);
}

// The getters return whether the read worked and hand the flag itself back through the reference,
// so each step checks both.
TEST_F(SpecialHandlerTest, ShowFlagAccessors) {
    bool shown = false;
    ctrl().setShowWDRFalg(false);
    EXPECT_TRUE(ctrl().getShowWDRFalg(shown));
    EXPECT_FALSE(shown);
    ctrl().setShowWDRFalg(true);
    EXPECT_TRUE(ctrl().getShowWDRFalg(shown));
    EXPECT_TRUE(shown);

    // The corridor flag is one per process: every controller and the free functions agree.
    ISensorController* other = new ISensorController;
    // Written through one controller, read through the free function and a second controller. The
    // write further down goes the opposite way, so both directions are covered.
    ctrl().setShowBeawayFalg(false);
    EXPECT_FALSE(getshowBeawayFalg());
    EXPECT_TRUE(other->getShowBeawayFalg(shown));
    EXPECT_FALSE(shown);
    // This also leaves the flag on at the end, which matters because it outlives the controllers
    // of this test.
    setshowBeawayFalg(true);
    EXPECT_TRUE(ctrl().getShowBeawayFalg(shown));
    EXPECT_TRUE(shown);
    delete other;
}

// Handlers that combine the applied value with values stored in the current scheme.
using StoredValueHandlerTest = RunningControllerTest;

// Both thresholds travel in one record, KEY_DTN_THR in place 0 and KEY_NTD_THR in place 1. Setting
// one must fill the other from the scheme, or the library would receive a wrong partner value.
// With 60 and 45 stored, setting the second to 40 sends 60 and 40.
TEST_F(StoredValueHandlerTest, ThresholdRecordTakesTheOtherStoredThreshold) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_DTN_THR, 60, true));
    ASSERT_EQ(0, ctrl().setParameter(KEY_NTD_THR, 45, true));
    iasim::clearCallLog();
    ASSERT_EQ(0, ctrl().setParameter(KEY_NTD_THR, 40, true));
    auto calls = iasim::callsFor(KEY_NTD_THR, IA_CMD_OPT_SET);
    ASSERT_EQ(1u, calls.size());
    // at() throws on a record that is too short, so the test fails instead of reading past its
    // end.
    EXPECT_EQ(60, calls[0].record.at(0));
    EXPECT_EQ(40, calls[0].record.at(1));

    // Needs no new clearing of the log: the earlier step was logged under the other key. The 40
    // expected below proves that the previous change was stored, not just sent.
    ASSERT_EQ(0, ctrl().setParameter(KEY_DTN_THR, 70, true));
    calls = iasim::callsFor(KEY_DTN_THR, IA_CMD_OPT_SET);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(70, calls[0].record.at(0));
    EXPECT_EQ(40, calls[0].record.at(1));
}

// The record holds keys 149 to 152 in that order. With 18, 20, 6 and 0 stored, changing KEY_DTN_M
// to 30 replaces only the second place and sends 18, 30, 6, 0.
TEST_F(StoredValueHandlerTest, ScheduleRecordTakesTheThreeStoredTimes) {
    ASSERT_EQ(0, ctrl().setParameters("(149,18)(150,20)(151,6)(152,0)", true));
    iasim::clearCallLog();
    ASSERT_EQ(0, ctrl().setParameter(KEY_DTN_M, 30, true));
    const auto calls = iasim::callsFor(KEY_DTN_M, IA_CMD_OPT_SET);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ((std::vector<int32_t>{18, 30, 6, 0}), calls[0].record);
    EXPECT_EQ(30, stored(KEY_DTN_M));
}

class MirrorCorridorTest : public RunningControllerTest {
protected:
    // The base must run first, since it starts the controller. Both settings are then stored as 0,
    // and the traffic this causes is cleared so that tests see only their own.
    void SetUp() override {
        RunningControllerTest::SetUp();
        ASSERT_EQ(0, ctrl().setParameter(KEY_MIRROR, 0, true));
        ASSERT_EQ(0, ctrl().setParameter(KEY_BEAWAY, 0, true));
        iasim::clearCallLog();
        video().clearNotes();
    }
    // The mirror most recently sent to the library, or -1 if none was. The -1 keeps "never sent"
    // apart from a mirror of 0.
    int lastLibraryMirror() {
        const auto calls = iasim::callsFor(KEY_MIRROR, IA_CMD_OPT_SET);
        return calls.empty() ? -1 : calls.back().value;
    }
};

// With the corridor on, 1 and 2 change places on the way out, while 0 and 3 pass unchanged. The
// scheme keeps what the caller asked for: mirror 1 is sent as 2 but stored as 1, so the swap can
// be undone later.
TEST_F(MirrorCorridorTest, CorridorSwapsOnlyTheMirrorSentOut) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_BEAWAY, 1, true));
    const struct {
        int mirror;
        int sent;
    } rows[] = {{1, 2}, {2, 1}, {0, 0}, {3, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mirror);
        // Only the notes need clearing per row, as they are compared as a whole list. The library
        // check looks at the last call alone.
        video().clearNotes();
        ASSERT_EQ(0, ctrl().setParameter(KEY_MIRROR, row.mirror, true));
        EXPECT_EQ((std::vector<std::pair<int, int>>{{KEY_MIRROR, row.sent}}), keysAndValues(video().notes()));
        EXPECT_EQ(row.sent, lastLibraryMirror());
        EXPECT_EQ(row.mirror, stored(KEY_MIRROR));
    }
}

// The stored mirror stays 2 throughout. Corridor on sends it to the video as 1, corridor off as 2
// again, each time before the corridor note itself.
TEST_F(MirrorCorridorTest, CorridorChangeResendsTheVideoMirrorOnly) {
    ASSERT_EQ(0, ctrl().setParameter(KEY_MIRROR, 2, true));
    const struct {
        int beaway;
        int videoMirror;
    } rows[] = {{1, 1}, {0, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.beaway);
        iasim::clearCallLog();
        video().clearNotes();
        ASSERT_EQ(0, ctrl().setParameter(KEY_BEAWAY, row.beaway, true));
        EXPECT_EQ(
            (std::vector<std::pair<int, int>>{{IA_CMD_UI_MIRROR, row.videoMirror}, {KEY_BEAWAY, row.beaway}}),
            keysAndValues(video().notes()));
        // Filtering for both keys shows that the library gets the corridor command and no mirror
        // command with it.
        EXPECT_EQ((Cmds{{KEY_BEAWAY, row.beaway}}), setCalls({KEY_MIRROR, KEY_BEAWAY}));
        EXPECT_EQ(2, stored(KEY_MIRROR));
    }
}

// Key 2384 is the mirror and 2385 the corridor; a batch is applied in text order, each item seeing
// what the items before it stored.
TEST_F(MirrorCorridorTest, BatchOrderDecidesWhichValueTheSwapSees) {
    const struct {
        const char* text;
        std::vector<std::pair<int, int>> notes;
        int libraryMirror;
    } rows[] = {
        // The mirror swaps against the corridor stored before the batch (0); the corridor
        // then re-sends the mirror stored a moment ago, swapped.
        {"(2384,1)(2385,1)", {{KEY_MIRROR, 1}, {IA_CMD_UI_MIRROR, 2}, {KEY_BEAWAY, 1}}, 1},
        // The corridor re-sends the old mirror (0); the mirror then sees the new corridor.
        {"(2385,1)(2384,1)", {{IA_CMD_UI_MIRROR, 0}, {KEY_BEAWAY, 1}, {KEY_MIRROR, 2}}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Each row leaves both settings at 1. Without this reset the second row would start with
        // the corridor already on.
        ASSERT_EQ(0, ctrl().setParameters("(2384,0)(2385,0)", true));
        iasim::clearCallLog();
        video().clearNotes();
        ASSERT_EQ(0, ctrl().setParameters(row.text, true));
        EXPECT_EQ(row.notes, keysAndValues(video().notes()));
        // In the first row the library keeps the unswapped 1, because the later re-send goes to
        // the video only. In the second it gets 2.
        EXPECT_EQ(row.libraryMirror, lastLibraryMirror());
        EXPECT_EQ(1, stored(KEY_MIRROR));
        EXPECT_EQ(1, stored(KEY_BEAWAY));
    }
}

// Setting a hidden corridor counts as success but stores 0 and sends nothing, so a caller cannot
// tell from the result that it was ignored.
TEST_F(MirrorCorridorTest, HiddenCorridorStaysOff) {
    ctrl().setShowBeawayFalg(false);
    EXPECT_EQ(0, ctrl().setParameter(KEY_BEAWAY, 1, true));
    EXPECT_EQ(0, stored(KEY_BEAWAY));
    EXPECT_TRUE(video().notes().empty());
    EXPECT_TRUE(iasim::callsFor(KEY_BEAWAY).empty());
    // The flag belongs to the process, not to this controller, so it has to be switched back on
    // here.
    ctrl().setShowBeawayFalg(true);
}

}  // namespace
}  // namespace handlerstest
