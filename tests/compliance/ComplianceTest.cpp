// The compliance checks against the stand-in platform: every check passes on the healthy
// stand-ins, and each fault a port can have is caught by its check with a message that
// names what the library expects. Faults go in through the stand-ins' test builds
// (kvframework_testing, iasim_testing); the clock is virtual, so no check waits in real
// time here. The last tests run the built tool as a porter does, on the real clock.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include <sensordll/SensorTypes.h>
#include <sensordll/platform/ia_ioctrl.h>
#include <sensordll/sim/CameraRoot.h>
#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/IaSimFaults.h>
#include <sensordll/sim/KvFileFaults.h>
#include <sensordll/sim/RecordingVideoModule.h>
#include <sensordll/sim/SimClock.h>

#include "Compliance.h"
#include "ShellRun.h"

namespace fs = std::filesystem;
using kvfilefaults::Fault;
using kvfilefaults::Op;

namespace {

// Every file and directory under dir with its content: what "left as found" compares.
std::map<std::string, std::string> treeOf(const std::string& dir) {
    // Keys are paths relative to dir and the map is sorted, so two snapshots of one root compare
    // entry by entry with ==.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            // A directory is recorded under a marker, so an empty directory that a check adds or
            // removes still shows as a difference.
            tree[name] = "<dir>";
        } else {
            // Read in binary so that the bytes compare as stored. An empty file inserts nothing
            // into content, and its entry is the empty string.
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            tree[name] = content.str();
        }
    }
    return tree;
}

// One line per outcome, with status, check id, expectation, finding and note. The tests stream it
// into their assertions, so a failed expectation shows the whole report.
std::string describe(const compliance::Report& report) {
    std::string text;
    for (const compliance::Outcome& o : report.outcomes)
        text += std::string(compliance::statusWord(o.result.status)) + " " + o.check->id + ": " +
                o.result.expected + " / " + o.result.found + " / " + o.result.note + "\n";
    return text;
}

// Each test gets its own camera root and video module, but the file-service faults, the simulated
// pipeline and the clock are reached through free functions and outlive the fixture. They are
// therefore reset around each test, and a test may leave its faults armed when it ends.
class ComplianceTest : public ::testing::Test {
protected:
    void SetUp() override {
        simhost::RootOptions options;
        options.dataDir = SENSOR_SOURCE_DIR "/data";
        std::string error;
        m_root = simhost::CameraRoot::create(options, error);
        // A fatal failure here makes gtest skip the test body, so no test runs on a null m_root.
        ASSERT_TRUE(m_root) << error;
        iasim::reset();
        kvfilefaults::reset();
        simclock::setMode(simclock::Mode::Virtual);
        // A fixed date and time start each test from the same instant, whatever the host's clock
        // says.
        simclock::setDate(2024, 5, 1);
        simclock::setTimeOfDay(12, 0);
        m_video.addStream(25, 0, 1080);
        // Taken last, so that everything the set-up itself puts into the root belongs to the
        // baseline.
        m_before = treeOf(m_root->dir());
    }

    // Runs after tests that pass and tests that fail alike, so even a check stopped by a fault has
    // to clean up after itself. The faults are taken out first, then the tree is compared with the
    // snapshot from SetUp.
    void TearDown() override {
        kvfilefaults::reset();
        iasim::reset();
        simclock::reset();
        EXPECT_EQ(m_before, treeOf(m_root->dir())) << "the checks left the camera root changed";
    }

    // An empty list selects every check. Without a module of its own the run uses the fixture's
    // m_video; the fault table passes one per row instead.
    compliance::Report runChecks(const std::vector<std::string>& only = {},
                                 const VideoStreamModule* video = nullptr) {
        compliance::Options options;
        options.root = m_root->dir();
        options.only = only;
        // A failed check does not end the run, so the report covers all the selected checks.
        options.keepGoing = true;
        options.videoModule = video != nullptr ? video : &m_video;
        // A worker released by a pause has run its pass before the checks look.
        options.afterPause = [] { simclock::settle(); };
        return compliance::run(options);
    }

    std::unique_ptr<simhost::CameraRoot> m_root;
    simhost::RecordingVideoModule m_video;
    std::map<std::string, std::string> m_before;
};

TEST_F(ComplianceTest, TheHealthyStandInsPassEveryCheck) {
    const compliance::Report report = runChecks();
    // Compared with the full list, so a check that was left out of the run cannot go unnoticed
    // behind a zero failure count.
    EXPECT_EQ(compliance::allChecks().size(), report.outcomes.size());
    EXPECT_EQ(static_cast<int>(compliance::allChecks().size()), report.passed) << describe(report);
    EXPECT_EQ(0, report.failed);
    EXPECT_EQ(0, report.warned);
}

// One fault of a port per row: arm puts it into the stand-ins, check is the check that
// must fail, and says is what its expectation or finding tells the porter.
struct FaultRow {
    const char* fault;
    // The id as given to Options::only; the row runs this check and no other.
    const char* check;
    // Receives the video module the row's run will use. Rows that put their fault into the file
    // service or the pipeline ignore it.
    std::function<void(simhost::RecordingVideoModule&)> arm;
    // A part of the message, looked for in the expectation and the finding but not in the note.
    const char* says;
};

// A fault that the faulted call does not report to its caller. The rows that lose writes set keep
// to 100 or 0; the others leave it at -1.
Fault silentFault(int error = 0, long long keep = -1) {
    Fault f;
    f.error = error;
    f.keep = keep;
    f.silent = true;
    return f;
}

// A time error in microseconds, negative for early: -1000000 sets a clock reading back one second,
// -500000 ends a wait half a second too soon.
Fault shifted(long long micros) {
    Fault f;
    f.shift = micros;
    return f;
}

void misbehave(int cmd, iasim::Misbehaviour m) { iasim::injectMisbehaviour(0, cmd, m); }

const FaultRow kFaults[] = {
    {"the file service reports a write it lost as done", "files.write-read",
     [](auto&) { kvfilefaults::faultAll(Op::Write, silentFault(ENOSPC, 100), "/data"); },
     "getLength() gives 5000 after a write of 5000 bytes"},
    {"a missing file is reported as an I/O error", "files.errors",
     [](auto&) { kvfilefaults::failAll(Op::Open, EIO, "/missing"); }, "fails with ENOENT"},
    {"rename copies over the target instead of moving", "files.rename",
     [](auto&) {
         // Filled in by hand because neither helper above sets copyRename. With no error set, the
         // rename does not count as refused; it is its effect that is wrong.
         Fault f;
         f.copyRename = true;
         kvfilefaults::faultAll(Op::Rename, f);
     },
     "the content was copied over it"},
    {"the directory sync fails", "files.sync", [](auto&) { kvfilefaults::failAll(Op::SyncDir, EIO); },
     "syncDirectory() of the parameter directory succeeds"},
    {"the file sync fails", "files.sync", [](auto&) { kvfilefaults::failAll(Op::Sync, EIO); },
     "sync() of a written file succeeds"},
    {"the monotonic clock steps back a second", "time.monotonic",
     [](auto&) { kvfilefaults::failNth(Op::ClockRead, 50, shifted(-1000000)); },
     "every reading of KvMonotonicTime at or after the one before"},
    {"waits end half a second early", "time.wait",
     [](auto&) { kvfilefaults::faultAll(Op::Wait, shifted(-500000)); }, "lasts at least 10.0 ms"},
    {"the real-time clock cannot be read", "time.device",
     [](auto&) { kvfilefaults::failAll(Op::TimeOfDay, EIO); }, "the device time reads 0000-00-00 00:00:00"},
    {"stop() returns and the thread runs on", "threads.worker",
     [](auto&) { kvfilefaults::faultAll(Op::ThreadStop, silentFault()); },
     "the body no longer runs once stop() has returned"},
    {"a thread cannot be started a second time", "threads.worker",
     [](auto&) {
         // The error goes to the second start alone: the first must work, or the check would fail
         // before it came to the restart. It is not silent, so start() can report it.
         Fault f;
         f.error = EAGAIN;
         kvfilefaults::failNth(Op::ThreadStart, 2, f);
     },
     "start() after stop() starts the thread again"},
    {"the mutex lets a second thread in", "threads.lock",
     [](auto&) { kvfilefaults::faultAll(Op::Lock, silentFault()); }, "two threads were inside at once"},
    {"the machine information parser answers true and fills nothing", "unit.machine",
     [](auto&) { kvfilefaults::faultAll(Op::ParseMachineInfo, silentFault()); }, "device type 0"},
    {"the module configuration parser finds no module", "unit.module",
     [](auto&) { kvfilefaults::faultAll(Op::ParseModules, silentFault()); },
     "a module that fits Hi3516AV200 IPC-B2"},
    {"the command list says 17 commands", "ia.commands",
     [](auto&) {
         // Twelve commands are added to those of the default profile, and the row expects a count
         // of 17. A change to the default profile's own commands may need a change here too.
         iasim::SensorProfile profile = iasim::defaultProfile();
         for (int cmd : {34, 2353, 2337, 2321, 96, 16, 65, 66, 80, 81, 82, 770})
             profile.dynamicCommands.push_back({cmd, 0, 0, {0}});
         iasim::setProfile(0, profile);
     },
     "cmd_cnt 17"},
    {"a range reports a default outside its values", "ia.ranges",
     [](auto&) { misbehave(KEY_FIX_SHUTTER, iasim::Misbehaviour::DefaultUnsupported); },
     "the default of KEY_FIX_SHUTTER (50) among its supported values"},
    {"a read is refused", "ia.read",
     [](auto&) { iasim::injectFailure(0, KEY_SHARPNESS, IA_CMD_OPT_GET, -2); },
     "KEY_SHARPNESS (2321) answered -2"},
    {"the pipeline answers 0 to a set and ignores it", "ia.set",
     [](auto&) { misbehave(KEY_BRIGHTNESS, iasim::Misbehaviour::IgnoreSet); },
     "KEY_BRIGHTNESS (34): set 1 answered 0, read back 0"},
    {"a set lands on the other channel", "ia.set",
     [](auto&) { misbehave(KEY_CONTRAST, iasim::Misbehaviour::OtherChannel); },
     "reached channel 1 instead of 0"},
    {"a correction answers 0 and corrects nothing", "ia.correct",
     [](auto&) { misbehave(KEY_MAX_SHUTTER, iasim::Misbehaviour::CorrectNothing); },
     "the correction of 20 for KEY_MAX_SHUTTER (49) gives one of 1 3 5 7 9 11 13 15 17 19"},
    {"the pipeline answers 0 for an unsupported value and stores it", "ia.out-of-range",
     [](auto&) { misbehave(KEY_MAX_SHUTTER, iasim::Misbehaviour::StoreUnsupported); },
     "it answered 0 and a read gives 20: stored silently"},
    {"the camera version has no terminating zero", "ia.lens",
     [](auto&) { misbehave(IA_CMD_CAMERA_VERSION, iasim::Misbehaviour::VersionUnterminated); },
     "50 bytes without a terminating zero"},
    {"iris priority is refused", "ia.lens",
     [](auto&) { iasim::injectFailure(0, KEY_EXPOSE_MODE, IA_CMD_OPT_SET, -3); },
     "the iris controls set iris priority first"},
    {"the day/night state query fails", "ia.daynight",
     [](auto&) { iasim::injectFailure(0, IA_CMD_DN_STATE, IA_CMD_OPT_GET, -1); },
     "the worker reads it every second"},
    {"the sensor check fails", "ia.status",
     [](auto&) { iasim::injectFailure(0, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, -5); },
     "the sensor check (2816, get)"},
    {"the video module refuses the mirror mode", "video.notify",
     [](simhost::RecordingVideoModule& video) { video.failKey(IA_CMD_UI_MIRROR, -1); },
     "the video module answers 0 to the mirror mode on channel 1"},
    {"the parameter files' writes are lost and reported done", "e2e.apply-store",
     [](auto&) { kvfilefaults::faultAll(Op::Write, silentFault(ENOSPC, 0), "sensor0.cfg"); },
     "the parameter file of scheme 0 holds KEY_BRIGHTNESS (34) 51"},
};

TEST_F(ComplianceTest, EachFaultOfAPortFailsItsCheckInWords) {
    for (const FaultRow& row : kFaults) {
        SCOPED_TRACE(row.fault);
        // A new module per row, so that a key made to fail in one row does not fail in the next.
        simhost::RecordingVideoModule video;
        video.addStream(25, 0, 1080);
        row.arm(video);
        const compliance::Report report = runChecks({row.check}, &video);
        // Disarmed straight after the run, before anything is asserted, so the next row meets its
        // own fault only. The report already holds the results.
        kvfilefaults::reset();
        iasim::reset();
        // Fatal because front() on an empty list is undefined. It ends the whole table, whereas
        // the expectations below let the remaining rows run.
        ASSERT_EQ(1u, report.outcomes.size());
        const compliance::Result& result = report.outcomes.front().result;
        EXPECT_EQ(compliance::Status::Fail, result.status) << describe(report);
        // Both halves are joined first, so a row need not say which of them carries its text.
        EXPECT_NE(std::string::npos, (result.expected + " / " + result.found).find(row.says))
            << describe(report);
        // The search above is content with a match in one half; this also demands that the other
        // is not empty.
        EXPECT_FALSE(result.expected.empty() || result.found.empty())
            << "a failure says what was expected and found";
    }
}

TEST_F(ComplianceTest, AFailureEndsTheRunUnlessToldToGoOn) {
    // Armed for every directory sync, so the fault is still there for the second run and fails the
    // same check again.
    kvfilefaults::failAll(Op::SyncDir, EIO);
    // Options are built here because runChecks sets keepGoing, and the first run needs its
    // default.
    compliance::Options options;
    options.root = m_root->dir();
    options.only = {"files.sync", "files.logger"};
    options.afterPause = [] { simclock::settle(); };
    compliance::Report report = compliance::run(options);
    EXPECT_TRUE(report.stopped);
    // The failing check has to come first: files.logger is then never reached and one outcome
    // remains. In the second run it is reached and passes, which gives one passed and one failed.
    EXPECT_EQ(1u, report.outcomes.size());
    options.keepGoing = true;
    report = compliance::run(options);
    EXPECT_FALSE(report.stopped);
    EXPECT_EQ(1, report.passed);
    EXPECT_EQ(1, report.failed);
}

// --- the tool as a porter runs it -------------------------------------------------------

using ToolRun = sensortest::ShellRun;

// The tool is a process of its own, so faults and the virtual clock set in this one do not reach
// it. Arguments go to the shell unquoted and are split at spaces. Standard error is merged in
// because shellRun captures standard output only.
ToolRun runTool(const std::string& args) {
    const std::string launcher = COMPLIANCE_LAUNCHER;
    return sensortest::shellRun((launcher.empty() ? "" : launcher + " ") + COMPLIANCE_BIN + " " + args + " 2>&1");
}

TEST_F(ComplianceTest, TheToolPassesOnTheStandInsAndLeavesTheRootAsItFoundIt) {
    // That the root is left as found is checked by TearDown, which compares it after the tool has
    // exited.
    const ToolRun run = runTool("--root " + m_root->dir());
    EXPECT_EQ(0, run.status) << run.out;
    // The real clock of a loaded machine may make a wait overrun: a warning, never a failure.
    EXPECT_NE(std::string::npos, run.out.find(" 0 failed, ")) << run.out;
    // The space before the zero in the summary text above matters: without it, "10 failed, " would
    // match as well.
    EXPECT_EQ(std::string::npos, run.out.find("FAIL ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("OK    e2e.reset")) << run.out;
}

TEST_F(ComplianceTest, TheToolListsAnswersJsonAndRefusesWhatItCannotRun) {
    // Listing needs no --root.
    const ToolRun list = runTool("--list");
    EXPECT_EQ(0, list.status);
    for (const compliance::Check& check : compliance::allChecks())
        EXPECT_NE(std::string::npos, list.out.find(std::string(check.id) + " ")) << check.id;

    // --only takes several ids, up to the next option.
    const ToolRun json = runTool("--json --only files.rename text.split --root " + m_root->dir());
    EXPECT_EQ(0, json.status) << json.out;
    // With exceptions turned off, bad JSON gives a discarded value, and the assertion below can
    // print what the tool wrote. As standard error is merged in, a stray message there would spoil
    // the parse too.
    const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(2, doc["passed"]);
    EXPECT_EQ(0, doc["failed"]);
    // The array keeps the order files.rename, text.split, so the two entries are addressed by
    // index.
    EXPECT_EQ("files.rename", doc["checks"][0]["id"]);
    EXPECT_EQ("OK", doc["checks"][1]["result"]);

    struct Refused {
        const char* args;
        const char* says;
    };
    // The rows with "--root ." name a directory that exists, so that the refusal comes from the
    // unknown id or the channel and not from the root.
    for (const Refused& r : {Refused{"--only files.rename", "--root names no directory"},
                             Refused{"--root /no/such/dir", "--root names no directory"},
                             Refused{"--root . --only no.such", "no check 'no.such' (see --list)"},
                             Refused{"--root . --channel 3", "--channel"}}) {
        SCOPED_TRACE(r.args);
        const ToolRun run = runTool(r.args);
        // Refused arguments give 2, which differs from the 0 of a good run and from the -1
        // shellRun reports when the command did not exit normally.
        EXPECT_EQ(2, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(r.says)) << run.out;
    }
}

}  // namespace
