/*
 * Checks what the sensor log prints and stores under a debug switch file, whose first line sets
 * the level and whose second turns on aborting at a failed check. A test writes that file under
 * the fixture's root, runs statements with standard output captured, and compares the output and
 * the error log with what the level allows. The death tests do the same for checks that abort, in
 * a child process whose output goes through a file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <sensordll/SensorLog.h>

#include "SensorTestFixture.h"

namespace {

using sensortest::SensorTest;

const std::string kReset = "\033[0m";

// The reset comes first, then the colour, so colour 0 gives the reset twice in a row.
std::string colourPrefix(int colour) { return "\033[0m\033[" + std::to_string(colour) + "m"; }

// How the host logger stores one writeLog(tag, text).
std::string logEntry(const std::string& tag, const std::string& text) { return tag + " " + text; }

class SensorLogTest : public SensorTest {
protected:
    std::string errorLog() { return root().readFile(SNS_ERROR_LOG_FILE); }
    // A null content means no file at all, which the tests keep apart from an empty file.
    void writeSwitch(const char* content) {
        if (content == nullptr)
            root().remove(SNS_DEBUG_SWITCH_FILE);
        else
            root().writeFile(SNS_DEBUG_SWITCH_FILE, content);
    }
};

TEST_F(SensorLogTest, SwitchFileSetsLevelAndAbortSwitch) {
    struct Case {
        const char* content;  // nullptr: no switch file
        int level;
        bool enAssert;
    };
    // A missing file or an empty first line gives level 1, but text that is no number gives 0. The
    // second line is read even when the first is empty. It turns the switch on for a number other
    // than 0, so 2 does and xyz does not. Leading blanks and a plus sign are accepted.
    const Case cases[] = {
        {nullptr, 1, false},   {"", 1, false},       {"6", 6, false},        {"7\n1\n", 7, true},
        {"-1\n1\n", -1, true}, {"\n1\n", 1, true},   {"abc\n", 0, false},    {"  +5\n2\n", 5, true},
        {"4\n\n", 4, false},   {"3\n0\n", 3, false}, {"2\nxyz\n", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content == nullptr ? "<no file>" : c.content);
        writeSwitch(c.content);
        // Start from values the file must overwrite.
        g_nDebugLevel = 99;
        g_bEnAssert = !c.enAssert;
        updateDebugLevel();
        EXPECT_EQ(g_nDebugLevel, c.level);
        EXPECT_EQ(g_bEnAssert, c.enAssert);
    }
}

TEST_F(SensorLogTest, UnreadableSwitchFileKeepsPreviousValues) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    writeSwitch("7\n1\n");
    // The file still exists but cannot be opened. Were it missing, the level would go back to 1
    // instead of staying at 3.
    ASSERT_EQ(chmod(root().path(SNS_DEBUG_SWITCH_FILE).c_str(), 0), 0);
    g_nDebugLevel = 3;
    g_bEnAssert = false;
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel, 3);
    EXPECT_FALSE(g_bEnAssert);
}

// Every statement re-reads the switch file, so each row takes effect at once.
TEST_F(SensorLogTest, EachKindPrintsOnlyAboveItsThreshold) {
    struct Case {
        const char* content;
        bool assertion, warn, err, dbg, plainDbg, info;
    };
    // Neighbouring rows bracket the thresholds: warnings appear at 4 but not at 1, errors and both
    // debug kinds at 6 but not at 4, info lines at 7 but not at 6. Only the negative level
    // silences assertions.
    const Case cases[] = {
        {nullptr, true, false, false, false, false, false},
        {"1\n", true, false, false, false, false, false},
        {"4\n", true, true, false, false, false, false},
        {"6\n", true, true, true, true, true, false},
        {"7\n", true, true, true, true, true, true},
        {"-1\n", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content == nullptr ? "<no file>" : c.content);
        writeSwitch(c.content);
        // Statements add to the log, so without this the row for -1 would still find the
        // assertions of the rows before it.
        root().remove(SNS_ERROR_LOG_FILE);
        const std::string out = captureStdout([] {
            // None of the rows has a second line, so the abort switch is off and this failed check
            // returns.
            SNS_ASSERT(false, "assert-cond", "assert-detail");
            SNS_WARN("warn-msg %d", 1);
            SNS_ERR("err-msg %d", 2);
            SNS_DBG(0, "dbg-msg %d", 3);
            SNS_PDBG(32, "pdbg-msg %d", 4);
            SNS_INFO(35, "info-msg %d", 5);
        });
        EXPECT_EQ(out.find("assert-cond") != std::string::npos, c.assertion);
        EXPECT_EQ(out.find("assert-detail") != std::string::npos, c.assertion);
        EXPECT_EQ(out.find("warn-msg 1") != std::string::npos, c.warn);
        EXPECT_EQ(out.find("err-msg 2") != std::string::npos, c.err);
        // The number tells the two debug kinds apart: "pdbg-msg 4" contains "dbg-msg" too, but not
        // "dbg-msg 3".
        EXPECT_EQ(out.find("dbg-msg 3") != std::string::npos, c.dbg);
        EXPECT_EQ(out.find("pdbg-msg 4") != std::string::npos, c.plainDbg);
        EXPECT_EQ(out.find("info-msg 5") != std::string::npos, c.info);

        // Only assertions and warnings reach the error log.
        const std::string log = errorLog();
        EXPECT_EQ(log.find("assert-detail") != std::string::npos, c.assertion);
        EXPECT_EQ(log.find("warn-msg 1") != std::string::npos, c.warn);
        // Searching for dbg-msg without its number covers the plain debug line as well.
        for (const char* unlogged :
             {"err-msg", "dbg-msg", "info-msg", "[sensor err]", "[sensor dbg]", "[sensor info]"})
            EXPECT_EQ(log.find(unlogged), std::string::npos) << unlogged;
    }
}

TEST_F(SensorLogTest, StatementLayoutPerKind) {
    using sensorlog::Kind;
    struct Case {
        Kind kind;
        int colour;
        const char* header;  // nullptr: no header line
    };
    const Case cases[] = {
        {sensorlog::kWarn, 0, "[sensor warn] file:a.cpp fun:fn line:12\n"},
        {sensorlog::kError, 0, "[sensor err] file:a.cpp fun:fn line:12\n"},
        {sensorlog::kDebug, 37, "[sensor dbg] file:a.cpp fun:fn line:12\n"},
        {sensorlog::kPlainDebug, 31, nullptr},
        {sensorlog::kInfo, 35, "[sensor info] file:a.cpp fun:fn line:12\n"},
    };
    // At level 7 each kind in the table is printed.
    writeSwitch("7\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The %n is an argument, not part of the format. It must come out as written, which would
        // fail if the finished text were used as a format a second time.
        const std::string out = captureStdout(
            [&] { sensorlog::statement(c.kind, c.colour, "a.cpp", "fn", 12, "v=%d %s", 5, "%n"); });
        EXPECT_EQ(out, colourPrefix(c.colour) + (c.header ? c.header : "") + "v=5 %n" + kReset);
    }
}

TEST_F(SensorLogTest, WarningGoesToErrorLogWithLocation) {
    writeSwitch("4\n");
    captureStdout([] { sensorlog::statement(sensorlog::kWarn, 0, "a.cpp", "fn", 12, "lost %d\n", 3); });
    // One warning makes two log entries, location and message, each with its own tag and without
    // colour codes. The line end after the message comes from the caller's format.
    EXPECT_EQ(errorLog(), logEntry("[sensor warn]", "file:a.cpp fun:fn line:12\n") +
                              logEntry("[sensor warn]", "lost 3\n"));
}

TEST_F(SensorLogTest, LongWarningIsWholeOnStdoutAndCutInLog) {
    writeSwitch("4\n");
    // Longer than what the log keeps of one message, and made of a single letter so that a search
    // for a run measures how much was kept.
    const std::string text(600, 'w');
    const std::string out = captureStdout([&] { SNS_WARN("%s", text.c_str()); });
    EXPECT_NE(out.find(text), std::string::npos);
    const std::string log = errorLog();
    // Of the 600 letters the log has exactly 499 in a row: a run of 499 is found, a run of 500 is
    // not.
    EXPECT_NE(log.find(std::string(499, 'w')), std::string::npos);
    EXPECT_EQ(log.find(std::string(500, 'w')), std::string::npos);
}

TEST_F(SensorLogTest, FailedCheckPrintsConditionThenDetail) {
    struct Case {
        const char* condText;
        const char* detail;
    };
    // Condition texts come from outside the format: their % signs stay as they are.
    const Case cases[] = {
        {"SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)", "key 34"},
        {"100% %s %n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condText);
        // The log is compared as a whole below, so it must hold this row's entries only.
        root().remove(SNS_ERROR_LOG_FILE);
        // Starts as the opposite of the expected result, so a check that was never run cannot
        // pass.
        bool result = true;
        const std::string out = captureStdout([&] {
            result = sensorlog::check(false, c.condText, "a.cpp", "fn", 9, "int f()", "%s", c.detail);
        });
        EXPECT_FALSE(result);
        const std::string failed = std::string(c.condText) + "   ~~~Assertion failed.\n";
        // The condition and the detail are printed as two halves, each with its own colour start
        // and reset. Only the first half has the location header.
        EXPECT_EQ(out, colourPrefix(31) + "[sensor assert] file:a.cpp fun:fn line:9\n" + failed + kReset +
                           colourPrefix(31) + c.detail + kReset);
        // An empty detail still makes an entry of its own: in the second row the log ends with the
        // tag and one space.
        EXPECT_EQ(errorLog(), logEntry("[sensor assert]", "file:a.cpp fun:fn line:9\n") +
                                  logEntry("[sensor assert]", failed) +
                                  logEntry("[sensor assert]", c.detail));
    }
}

TEST_F(SensorLogTest, PassingCheckIsSilent) {
    // The highest level used here together with the abort switch, so the silence comes from the
    // check passing and not from the settings.
    writeSwitch("7\n1\n");
    bool result = false;
    const std::string out = captureStdout([&] { result = SNS_ASSERT(true, "cond", "detail"); });
    EXPECT_TRUE(result);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(root().exists(SNS_ERROR_LOG_FILE));
}

// EXPECT_DEATH matches only the child's standard error, so its standard output needs a way of its
// own back to the parent.
class SensorLogDeathTest : public SensorLogTest {
protected:
    // The child's standard output, sent to a file that the parent reads after the death.
    std::string childOutPath() { return root().path("/tmp/child-stdout.txt"); }
    void failInChild() {
        // Returning without an abort makes EXPECT_DEATH fail, so a redirection that did not work
        // cannot go unnoticed.
        if (std::freopen(childOutPath().c_str(), "w", stdout) == nullptr) return;
        sensorlog::check(false, "p_pVal != NULL", "ISensorController.cpp", "doHwdr", 77,
                         "int ISensorController::doHwdr(u32, u32, void*)", "key %d", 34);
    }
    std::string childOut() { return root().readFile("/tmp/child-stdout.txt"); }
};

// A regular expression, hence the escaped brackets and star. The file, line and function are those
// handed to check, not the place in the log code where the abort happens.
const char kAbortReport[] =
    "ISensorController.cpp:77: int ISensorController::doHwdr\\(u32, u32, void\\*\\): Assertion `bRet' failed";

TEST_F(SensorLogDeathTest, AbortsAfterBothHalvesArePrintedAndLogged) {
    writeSwitch("7\n1\n");
    EXPECT_DEATH(failInChild(), kAbortReport);
    // An abort need not flush stdio buffers, and output to a file is normally buffered, so only
    // text pushed out before the abort is sure to be found here.
    const std::string out = childOut();
    EXPECT_NE(out.find("p_pVal != NULL   ~~~Assertion failed.\n"), std::string::npos);
    EXPECT_NE(out.find(colourPrefix(31) + "key 34" + kReset), std::string::npos);
    const std::string log = errorLog();
    EXPECT_NE(log.find("p_pVal != NULL   ~~~Assertion failed.\n"), std::string::npos);
    EXPECT_NE(log.find(logEntry("[sensor assert]", "key 34")), std::string::npos);
}

TEST_F(SensorLogDeathTest, NegativeLevelSilencesButStillAborts) {
    writeSwitch("-1\n1\n");
    EXPECT_DEATH(failInChild(), kAbortReport);
    // The file is there but empty, since the child opened it before the check. The report matched
    // above goes to standard error, whatever the level.
    EXPECT_EQ(childOut(), "");
    EXPECT_FALSE(root().exists(SNS_ERROR_LOG_FILE));
}

}  // namespace
