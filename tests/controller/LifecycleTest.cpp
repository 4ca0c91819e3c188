// Start-up and shut-down: version check, parameter files, LPR units, stream checks.

#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"

using namespace controllertest;
using sensortest::countOf;

namespace {

// Holds the version as four bytes, low byte first, the way versionBytes builds them: version 8 is
// 08 00 00 00. Tests rewrite or remove the file before init to choose between a start that
// rebuilds the parameter files and one that loads them.
constexpr const char* kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";

// Each test seeds files under the sample root, starts the controller, then compares the files on
// disk with the schemes in memory. Tests that capture output or expect a refusal call init
// themselves; the rest use start(), which also waits for the worker to settle. Input files must be
// in place before init.
class LifecycleTest : public ControllerTest {
protected:
    // The factory set as a first start writes it for scheme 1.
    std::vector<KeyVal> factoryRecords() {
        // A separate controller keeps ctrl() unstarted for the test. Its init also leaves a
        // current version file and all four parameter files on disk, and several callers depend on
        // that side effect.
        ISensorController* probe = new ISensorController;
        probe->init(moduleWith(kBulletDetail));
        // With max_scheme=4 the user schemes are 0 to 3, so index 4 is the factory set. The copy
        // has to be taken before uinit, which releases the scheme storage.
        const std::vector<KeyVal> records = ControllerTestAccess::scheme(*probe, 4);
        probe->uinit();
        delete probe;
        return records;
    }
    // Takes the records by value, so the caller's set stays unchanged and calls can be nested. A
    // key that is absent changes nothing and, unlike in valueOf, fails no test.
    static std::vector<KeyVal> with(std::vector<KeyVal> records, u32 key, int32_t value) {
        for (KeyVal& r : records)
            if (r.key == key) r.value = value;
        return records;
    }
};

TEST_F(LifecycleTest, FirstStartWritesEveryFileFromTheFactorySet) {
    root().setDebugLevel(4);
    // Number 7 lies outside schemes 0 to 3, so this start would not overwrite the file. Its
    // disappearance therefore proves the removal ran.
    root().writeFile("/mnt/mtd/code/config_file/sensor7.cfg", "stale");
    root().writeFile("/mnt/mtd/code/config_old/sensor0.cfg", "stale");
    ctrl().setVideoStreamModule(&video());
    const std::string out = captureStdout([&] { EXPECT_TRUE(ctrl().init(moduleWith(kBulletDetail))); });
    // This test wrote no version file, and the message reports that as local version 0.
    EXPECT_EQ(1,
              countOf(out,
                      "check the sensor version,   local(0) --> libsensordll.so(8), source the cmd: rm -rf "
                      "/mnt/mtd/code/config*/sensor*\n"));
    EXPECT_FALSE(root().exists("/mnt/mtd/code/config_file/sensor7.cfg"));
    EXPECT_FALSE(root().exists("/mnt/mtd/code/config_old/sensor0.cfg"));
    EXPECT_EQ(versionBytes(8), root().readFile(kVersionFile));

    const std::vector<KeyVal> factory = scheme(4);
    ASSERT_EQ(ControllerTestAccess::keyValSum(ctrl()), factory.size());
    // Guards the indexing of records 0 to 4 below.
    ASSERT_GE(factory.size(), 5u);
    EXPECT_EQ(KEY_SCHEME_MODE, factory[0].key);
    // The mode record comes first, followed by the four window records with consecutive keys.
    for (u32 pos = 1; pos <= 4; ++pos) EXPECT_EQ(KEY_SCHEME_MODE + pos, factory[pos].key);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<KeyVal> file = recordsOf(root().readFile(paramFile(i)));
        EXPECT_EQ(bytesOf(factory), bytesOf(file));
        EXPECT_EQ(0, valueOf(file, KEY_SCHEME_MODE));
    }
    EXPECT_EQ(0, current());
    // Scheme 0 became current without replacing another one, so there is no last scheme yet.
    EXPECT_EQ(-1, ControllerTestAccess::lastScheme(ctrl()));
    ctrl().uinit();
}

TEST_F(LifecycleTest, OtherVersionDiscardsTheUsersSettings) {
    const std::vector<KeyVal> factory = factoryRecords();
    root().setDebugLevel(4);
    // The probe left version 8 behind; overwriting it with 7 makes the version the only reason to
    // discard the 66 stored next.
    root().writeFile(kVersionFile, versionBytes(7));
    root().writeFile(paramFile(0), bytesOf(with(factory, KEY_BRIGHTNESS, 66)));
    const std::string out = captureStdout([&] { ctrl().init(moduleWith(kBulletDetail)); });
    EXPECT_EQ(1, countOf(out, "local(7) --> libsensordll.so(8)"));
    EXPECT_EQ(bytesOf(factory), root().readFile(paramFile(0)));
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(versionBytes(8), root().readFile(kVersionFile));
    ctrl().uinit();
}

TEST_F(LifecycleTest, SameVersionLoadsTheFilesAsTheyAre) {
    const std::vector<KeyVal> factory = factoryRecords();
    // Same level as in the tests that expect the message, so a count of 0 cannot come from a
    // quieter setting.
    root().setDebugLevel(4);
    // Only scheme 0 is replaced; the version file from the probe still matches, so the start must
    // keep the 66 instead of the factory's 50.
    root().writeFile(paramFile(0), bytesOf(with(factory, KEY_BRIGHTNESS, 66)));
    const std::string out = captureStdout([&] { ctrl().init(moduleWith(kBulletDetail)); });
    EXPECT_EQ(0, countOf(out, "check the sensor version"));
    EXPECT_EQ(66, stored(0, KEY_BRIGHTNESS));
    ctrl().uinit();
}

// Counts the opens of the files in some directories, by name, through inotify.
class OpenWatch {
public:
    // Non-blocking, so that the read loop in opens() ends once the queue is empty instead of
    // waiting for another event.
    explicit OpenWatch(const std::vector<std::string>& dirs)
        : m_nFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // An event carries only the watch descriptor and a bare file name; the map gives back the
        // directory. Watches do not reach into subdirectories, so each directory must be listed by
        // itself.
        for (const std::string& dir : dirs) m_watches[inotify_add_watch(m_nFd, dir.c_str(), IN_OPEN)] = dir;
    }
    ~OpenWatch() { close(m_nFd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Drains the queue, so a second call would count only the opens made since the first.
    std::map<std::string, int> opens() {
        std::map<std::string, int> counts;
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buffer[16384];
        ssize_t n = 0;
        while ((n = read(m_nFd, buffer, sizeof(buffer))) > 0) {
            // One read can return several events of different length. For "Style.xml" the kernel
            // pads the name to 16 bytes, so the step is 16 for the header plus 16 for the name.
            for (char* p = buffer; p < buffer + n;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
                // An event for the watched directory itself has no name and is skipped.
                if (event->len > 0) ++counts[m_watches[event->wd] + "/" + event->name];
                p += sizeof(inotify_event) + event->len;
            }
        }
        return counts;
    }

private:
    int m_nFd;
    std::map<int, std::string> m_watches;
};

TEST_F(LifecycleTest, AStartReadsEachDocumentOnce) {
    factoryRecords();  // parameter and version files in place
    const std::string styleDir = root().path("/hd1/moduleConfig/sensorConfig/");
    // Created after the probe has finished, so only the opens of the start under test are counted.
    OpenWatch watch({root().path("/mnt/mtd/code/factory_setting"), styleDir + "style",
                     styleDir + "styleDiversity", root().path("/tmp"),
                     root().path("/mnt/mtd/code/config_file")});
    ctrl().init(moduleWith(kBulletDetail));
    // Collected before uinit and before the test reads any file itself, as either could add opens.
    std::map<std::string, int> opens = watch.opens();
    for (const std::string& file :
         {root().path("/mnt/mtd/code/factory_setting/machineinfo.ini"), styleDir + "style/Style.xml",
          styleDir + "styleDiversity/StyleDiversity.xml", root().path("/tmp/merge_style.xml"),
          root().path(kVersionFile), root().path(paramFile(0)), root().path(paramFile(3))}) {
        // A file that was never opened is inserted with 0, so both a missing and a repeated open
        // fail here.
        EXPECT_EQ(1, opens[file]) << file;
    }
    ctrl().uinit();
}

// The version file is replaced by rename when written, so an unchanged inode means untouched.
TEST_F(LifecycleTest, VersionFileIsWrittenOnlyWhenItsContentChanges) {
    struct Case {
        const char* name;
        bool present;
        std::string content;
        bool written;
    };
    // The stray-byte case has the right first four bytes; it must still be rewritten, so the
    // comparison has to cover the length too.
    const Case cases[] = {
        {"current", true, versionBytes(8), false},
        {"current and a stray byte", true, versionBytes(8) + "x", true},
        {"older", true, versionBytes(7), true},
        {"missing", false, "", true},
    };
    factoryRecords();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.present) {
            root().writeFile(kVersionFile, c.content);
        } else {
            root().remove(kVersionFile);
        }
        struct stat before = {};
        // The result is not checked because the file is absent in the last case; the structure
        // then stays zeroed.
        stat(root().path(kVersionFile).c_str(), &before);
        renew();
        ctrl().init(moduleWith(kBulletDetail));
        ctrl().uinit();
        struct stat after = {};
        ASSERT_EQ(0, stat(root().path(kVersionFile).c_str(), &after));
        EXPECT_EQ(versionBytes(8), root().readFile(kVersionFile));
        // Without an earlier file there is no inode to compare, so that case checks the content
        // only.
        if (c.present) {
            EXPECT_EQ(c.written, before.st_ino != after.st_ino);
        }
    }
}

TEST_F(LifecycleTest, ShortFileLeavesFactoryValuesBehind) {
    const std::vector<KeyVal> factory = factoryRecords();
    // Three records of 8 bytes make a 24-byte file. Records 0 to 2 come from it, and the rest keep
    // their factory values.
    std::vector<KeyVal> head(factory.begin(), factory.begin() + 3);
    // A value changed in the file shows that it was read; with plain factory values an ignored
    // file would pass as well.
    head[2].value = 9;
    root().writeFile(paramFile(1), bytesOf(head));
    ctrl().init(moduleWith(kBulletDetail));
    std::vector<KeyVal> expected = factory;
    expected[2].value = 9;
    EXPECT_EQ(bytesOf(expected), bytesOf(scheme(1)));
    ctrl().uinit();
}

TEST_F(LifecycleTest, ThermalChannelUsesItsOwnFiles) {
    // start() sets a channel other than 1 before init, so the file names are already chosen when
    // the first files are written.
    start(kBulletDetail, 2);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(root().exists(paramFile(i, true)));
        EXPECT_FALSE(root().exists(paramFile(i)));
    }
}

TEST_F(LifecycleTest, LprUnitWritesNightDefaultsForSchemeOne) {
    struct Row {
        const char* detail;
        bool lpr;
    };
    // The rows share lens and model; the isInfrared field alone turns LPR mode off in the second.
    const Row rows[] = {{kLprDetail, true}, {"(max_scheme=4)(lens=MZ0550)(model=L1)(isInfrared=1)", false}};
    root().writeMachineInfo(8);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.detail);
        // The version file is current after the first row, so files left from it would be loaded
        // instead of written anew.
        for (int i = 0; i < 4; ++i) root().remove(paramFile(i));
        renew();
        ctrl().init(moduleWith(row.detail));
        EXPECT_EQ(row.lpr, ControllerTestAccess::lprMode(ctrl()));
        const std::vector<KeyVal> factory = scheme(4);
        const std::vector<KeyVal> night = recordsOf(root().readFile(paramFile(1)));
        if (row.lpr) {
            EXPECT_EQ(0, valueOf(night, KEY_DN_MODE));
            EXPECT_EQ(18, valueOf(night, KEY_MAX_SHUTTER));
            EXPECT_EQ(1, valueOf(night, KEY_METER_AREA));
            EXPECT_EQ(2, valueOf(night, KEY_IR_MODE));
            EXPECT_EQ(40, valueOf(night, KEY_IR_MANUAL_STRG_NEAR));
            EXPECT_EQ(bytesOf(night), bytesOf(scheme(1)));
        } else {
            EXPECT_EQ(bytesOf(factory), bytesOf(night));
        }
        ctrl().uinit();
    }
}

TEST_F(LifecycleTest, LprUnitKeepsTheStylesSchemeMode) {
    // A style whose scheme mode defaults to the time schedule.
    const std::string stylePath = "/hd1/moduleConfig/sensorConfig/style/Style.xml";
    std::string style = root().readFile(stylePath);
    const std::string from = "id=\"8000\" name=\"scheme_mode\" type=\"combo\" value=\"0\"";
    // Stops the test if the sample style no longer holds this text, since there would be nothing
    // to replace.
    ASSERT_NE(std::string::npos, style.find(from));
    style.replace(style.find(from), from.size(),
                  "id=\"8000\" name=\"scheme_mode\" type=\"combo\" value=\"1\"");
    root().writeFile(stylePath, style);
    root().writeMachineInfo(8);
    renew();
    start(kLprDetail);
    EXPECT_EQ(1, valueOf(recordsOf(root().readFile(paramFile(0))), KEY_SCHEME_MODE));
    EXPECT_TRUE(ControllerTestAccess::timeScheme(ctrl()));
    // The style's value has reached the factory set as well, not just the file of scheme 0.
    EXPECT_EQ(1, stored(4, KEY_SCHEME_MODE));
}

TEST_F(LifecycleTest, TimeScheduleInSchemeZeroLetsTheFirstPassChoose) {
    std::vector<KeyVal> none = with(factoryRecords(), KEY_SCHEME_END_HOUR, 0);  // empty window
    root().writeFile(paramFile(0), bytesOf(with(none, KEY_SCHEME_MODE, 1)));
    root().writeFile(paramFile(1), bytesOf(none));
    // The fixture's clock stands at 12:00, so the window from 8 to 18 in scheme 2 is the only one
    // that contains it.
    std::vector<KeyVal> day = with(with(none, KEY_SCHEME_START_HOUR, 8), KEY_SCHEME_END_HOUR, 18);
    root().writeFile(paramFile(2), bytesOf(day));
    root().writeFile(paramFile(3), bytesOf(none));
    // start() returns after the worker has settled, so its first choice is visible without a call
    // to passes().
    start();
    EXPECT_TRUE(ControllerTestAccess::timeScheme(ctrl()));
    EXPECT_EQ(2, current());
    // Only the pass switched: no switch to scheme 0 came first.
    EXPECT_EQ(-1, ControllerTestAccess::lastScheme(ctrl()));
}

TEST_F(LifecycleTest, FastStreamsWithdrawWdr) {
    struct Row {
        std::vector<int> rates;
        bool wdr;
    };
    // One fast stream is enough: 25 with 60 withdraws WDR. No streams at all leave it available.
    const Row rows[] = {{{25}, true}, {{25, 60}, false}, {{50}, false}, {{}, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rates.size());
        // The controller is given a bare pointer to this module, so uinit must run before the end
        // of the loop body destroys it.
        std::unique_ptr<sensortest::FakeVideoModule> module(new sensortest::FakeVideoModule);
        for (int rate : row.rates) module->addStream(rate, 0, 1080);
        renew();
        start(kBulletDetail, 1, module.get());
        // Starts as the opposite of the expected answer, so a call that leaves it untouched fails.
        bool wdr = !row.wdr;
        EXPECT_TRUE(ctrl().getShowWDRFalg(wdr));
        EXPECT_EQ(row.wdr, wdr);
        ctrl().uinit();
    }
}

TEST_F(LifecycleTest, SmallStreamsWithdrawCorridorOnSomeHardware) {
    struct Row {
        const char* model;
        int encoder, height;
        bool corridor;
    };
    // With encoder 1 the limit lies at 256: 255 withdraws corridor mode and 256 keeps it. Encoder
    // 0 and the Hi3519V101 keep it even at 240.
    const Row rows[] = {{"Hi3516AV200", 1, 240, false},        {"Hi3516AV200", 1, 256, true},
                        {"Hi3516AV200", 1, 255, false},        {"Hi3516AV200", 0, 240, true},
                        {"Hi3516AV200Thermal", 1, 240, false}, {"Hi3519V101", 1, 240, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " " + std::to_string(row.height));
        root().writeMachineInfo(1, row.model);
        std::unique_ptr<sensortest::FakeVideoModule> module(new sensortest::FakeVideoModule);
        module->addStream(25, row.encoder, row.height);
        renew();
        start(kBulletDetail, 1, module.get());
        // A free function, not asked of ctrl(), so it has to be read after this row's start.
        EXPECT_EQ(row.corridor, getshowBeawayFalg());
        ctrl().uinit();
    }
}

TEST_F(LifecycleTest, ShutDownTwiceReleasesNothingTwice) {
    ctrl().uinit();  // never started: nothing to do
    EXPECT_EQ(0, ctrl().getSensorStatus());
    start();
    ctrl().uinit();
    ctrl().uinit();
    EXPECT_FALSE(ControllerTestAccess::hasStorage(ctrl()));
    // current() begins with -2, so -1 is an answer written by the stopped controller and not an
    // untouched variable.
    EXPECT_EQ(-1, current());
    // And a later start works on the same object, with the map now exactly 138 rows.
    start();
    // Rows added to those of the first start would push the count above 138.
    EXPECT_EQ(138u, ControllerTestAccess::keyCmdNum(ctrl()));
    EXPECT_EQ(0, current());
}

// init on a running controller restarts nothing and takes nothing: its worker, tables and
// unsaved values stay; a restart is uinit first.
TEST_F(LifecycleTest, InitOnARunningControllerIsRefusedAndTakesNothing) {
    start();
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 71, true));
    EXPECT_FALSE(ctrl().init(moduleWith(kBulletDetail)));
    EXPECT_EQ(71, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(1, ctrl().getSensorStatus());
    EXPECT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 72, true));
    ctrl().uinit();
    EXPECT_TRUE(ctrl().init(moduleWith(kBulletDetail)));
    // Neither 71 nor 72 reached the file, since uinit does not save cached values; the new start
    // loads 50 again.
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    ctrl().uinit();
}

// A sink and the host restarting the controller at the same time: one start-up or
// shut-down at a time, the others refused; one running controller is left, and nothing
// leaks (the leak checker of the sanitizer build sees every round).
TEST_F(LifecycleTest, HostAndSinkRestartingAtOnceLeaveOneRunningController) {
    Watchdog watchdog(120);
    start();
    std::atomic<int> sinkRounds{0};
    ctrl().setEventSink([&](const SensorEvent& e) {
        // The kind is tested first, so only scheme switches use up the 40 rounds. Without the
        // bound, the events of each restart could trigger the next one endlessly.
        if (e.eKind != SensorEventKind::SchemeSwitched || sinkRounds.fetch_add(1) >= 40) return;
        ctrl().uinit();
        ctrl().init(moduleWith(kBulletDetail));
    });
    for (int round = 0; round < 40; ++round) {
        ctrl().uinit();
        // The result is ignored because the sink may be starting or stopping the controller at
        // this moment, and then this call is refused.
        ctrl().init(moduleWith(kBulletDetail));
    }
    // Pending events are delivered before the sink is removed, as the sink refers to locals of
    // this test.
    ctrl().drainEvents();
    ctrl().clearEventSink();
    // Which side finishes last is not fixed, so the controller may be stopped here; it is then
    // started to give the checks below one known state.
    if (!ControllerTestAccess::flagsSet(ctrl(), SensorStateFlags::running_flag)) {
        ASSERT_TRUE(ctrl().init(moduleWith(kBulletDetail)));
    }
    EXPECT_FALSE(ctrl().init(moduleWith(kBulletDetail)));
    EXPECT_EQ(0, current());
    EXPECT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 73, true));
    ctrl().uinit();
}

TEST_F(LifecycleTest, FailingPipelineAndMissingMachineInfoStillStart) {
    root().remove("/mnt/mtd/code/factory_setting/machineinfo.ini");
    renew();
    // Makes the simulated pipeline calls fail with -1 during the whole start, on top of the
    // missing machine information.
    iasim::failEverything(-1);
    captureStdout([&] { start(); });
    EXPECT_EQ(1, ctrl().getSensorStatus());
    EXPECT_EQ(0, current());
    // The setting belongs to the simulator, not to the controller, so it is put back before the
    // tear-down.
    iasim::failEverything(0);
}

TEST_F(LifecycleTest, OversizedFactorySetStaysInsideItsBuffer) {
    // A style with more valued settings than the factory buffer holds.
    std::string style =
        "<style><tab key=\"schedule\"><setting id=\"8000\" value=\"0\"/>"
        "<setting id=\"8001\" value=\"0\"/><setting id=\"8002\" value=\"0\"/>"
        "<setting id=\"8003\" value=\"24\"/><setting id=\"8004\" value=\"0\"/></tab><tab key=\"more\">";
    // Together with the five schedule settings this gives 205 valued settings, with ids up to
    // 20199.
    for (int i = 0; i < 200; ++i) style += "<setting id=\"" + std::to_string(20000 + i) + "\" value=\"1\"/>";
    style += "</tab></style>";
    root().writeFile("/hd1/moduleConfig/sensorConfig/style/Style.xml", style);
    captureStdout([&] { start(); });
    EXPECT_LE(ControllerTestAccess::keyValSum(ctrl()), sensorctl::kKeyCmdCapacity);
    // The file holds whole records of 8 bytes each, exactly as many as were kept.
    EXPECT_EQ(8u * ControllerTestAccess::keyValSum(ctrl()), root().readFile(paramFile(0)).size());
}

TEST_F(LifecycleTest, RemovalStaysInsideARootWithBlanksAndQuotes) {
    namespace fs = std::filesystem;
    // A root whose unquoted name would split into "<dir>/my" and "root's/...".
    const fs::path base = root().dir();
    const fs::path odd = base / "my root's";
    fs::create_directories(odd);
    fs::copy(fs::path(SENSOR_SOURCE_DIR) / "data" / "rootfs", odd, fs::copy_options::recursive);
    fs::create_directories(odd / "mnt/mtd/code/config_file");
    fs::create_directories(base / "my/mnt/mtd/code/config_file");
    // Lies below "<dir>/my", the first word of the split name, so a removal that went astray would
    // delete it.
    root().writeFile("/my/mnt/mtd/code/config_file/sensor0.cfg", "decoy");
    // The controller already exists and is not renewed, so the start itself has to pick up the new
    // root.
    setenv("SENSOR_ROOT", odd.c_str(), 1);
    {
        // The inner scope closes the stream, so the file is complete on disk before the start.
        std::ofstream stale(odd / "mnt/mtd/code/config_file/sensor9.cfg");
        stale << "stale";
    }
    start();
    EXPECT_FALSE(fs::exists(odd / "mnt/mtd/code/config_file/sensor9.cfg"));
    EXPECT_TRUE(fs::exists(odd / "mnt/mtd/code/config_file/sensor0.cfg"));
    ctrl().uinit();
    // The environment belongs to the whole process, so the sample root is restored before the
    // tear-down.
    setenv("SENSOR_ROOT", base.c_str(), 1);
    EXPECT_EQ("decoy", root().readFile("/my/mnt/mtd/code/config_file/sensor0.cfg"));
}

}  // namespace
