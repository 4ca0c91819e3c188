// What reaches the flash and what the host is told: refused writes, unreadable and linked
// files, the merge file, debris of interrupted writes, a process killed mid-write.

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sensordll/sim/KvFileFaults.h>

#include "ControllerTestSupport.h"

using namespace controllertest;
using kvfilefaults::Fault;
using kvfilefaults::Op;
namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigDir = "/mnt/mtd/code/config_file";
constexpr const char* kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";

Fault failure(int error, long long keep = -1) {
    Fault fault;
    fault.error = error;
    fault.keep = keep;
    return fault;
}

std::vector<KeyVal> with(std::vector<KeyVal> records, u32 key, int32_t value) {
    for (KeyVal& r : records)
        if (r.key == key) r.value = value;
    return records;
}

// Names of temporaries of the library's staged writes under a device directory.
std::vector<std::string> temporariesIn(const sensortest::TempRoot& root, const char* deviceDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root.path(deviceDir), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp.") != std::string::npos) names.push_back(name);
    }
    return names;
}

class StorageTest : public ControllerTest {
protected:
    void TearDown() override {
        kvfilefaults::reset();
        ctrl().uinit();
        ControllerTest::TearDown();
    }
    // Starts with every file written, then stops: the files a later start finds.
    void firstStart() {
        start();
        ctrl().uinit();
        renew();
    }
};

// The host is told when its settings did not reach the flash; the file keeps its previous
// content, and the next flush that the device accepts stores them.
TEST_F(StorageTest, RefusedFlushIsReportedToTheHost) {
    struct Row {
        const char* name;
        Op op;
        Fault fault;
    };
    const Row rows[] = {
        {"write error", Op::Write, failure(EIO)},
        {"full device", Op::Write, failure(ENOSPC)},
        {"full device after a part", Op::Write, failure(ENOSPC, 100)},
        {"fsync error", Op::Sync, failure(EIO)},
        {"read-only flash", Op::Rename, failure(EROFS)},
        {"create refused", Op::Open, failure(ENOSPC)},
    };
    start();
    const std::string before = root().readFile(paramFile(0));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kvfilefaults::failNth(row.op, 1, row.fault, "sensor0.cfg");
        ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 61, true));
        const int result = ctrl().flush();
        EXPECT_EQ(SNS_ERR_NOT_STORED, result);
        EXPECT_TRUE(result != 0 && result != 505 && result != 506 && result != 507);
        EXPECT_EQ(before, root().readFile(paramFile(0)));

        kvfilefaults::failNth(row.op, 1, row.fault, "sensor0.cfg");
        EXPECT_FALSE(ctrl().setMirrorMode(1));
        EXPECT_EQ(before, root().readFile(paramFile(0)));
        EXPECT_TRUE(temporariesIn(root(), kConfigDir).empty());
        kvfilefaults::reset();
        ASSERT_EQ(0, ctrl().setParameter(KEY_MIRROR, 0, true));
    }
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 61, true));
    EXPECT_TRUE(ctrl().setMirrorMode(1));
    EXPECT_EQ(61, valueOf(recordsOf(root().readFile(paramFile(0))), KEY_BRIGHTNESS));
}

// A start-up on a flash that takes nothing still runs from memory; the factory reset on
// such a flash says that the files it had to re-create are not there.
TEST_F(StorageTest, StartUpRunsFromMemoryWhenTheFlashRefusesItsFiles) {
    kvfilefaults::failAll(Op::Write, ENOSPC, kConfigDir);
    start();
    EXPECT_EQ(0, current());
    EXPECT_FALSE(root().exists(paramFile(0)));
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 62, true));
    EXPECT_EQ(SNS_ERR_NOT_STORED, ctrl().flush());

    EXPECT_FALSE(ctrl().resetParameters());
    EXPECT_EQ(0, current());
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    kvfilefaults::reset();
    EXPECT_TRUE(ctrl().resetParameters());
    EXPECT_TRUE(root().exists(paramFile(3)));
    EXPECT_EQ(versionBytes(8), root().readFile(kVersionFile));
    // One file refused is enough for the reset to say so.
    kvfilefaults::failAll(Op::Rename, EROFS, "sensor2.cfg");
    EXPECT_FALSE(ctrl().resetParameters());
    EXPECT_FALSE(root().exists(paramFile(2)));
    EXPECT_TRUE(root().exists(paramFile(3)));
}

// A flash that refuses the removal (mounted read-only): the reset must not claim what it
// did not do. It says so, posts the failure of every scheme's file, and the values on
// flash stay in force, in memory as in the files; once the flash takes it, it is done.
TEST_F(StorageTest, FactoryResetThatCannotRemoveTheFilesFails) {
    start();
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 64, true));
    ASSERT_EQ(0, ctrl().flush());
    std::mutex mutex;
    std::vector<int> results;
    ctrl().setEventSink([&](const SensorEvent& e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (e.eKind == SensorEventKind::FileStored) results.push_back(e.nResult);
    });
    // rm as it answers on a read-only file system; the shell finds it first on the path.
    const fs::path bin = fs::path(root().dir()) / "readonly-bin";
    fs::create_directories(bin);
    {
        std::ofstream rm(bin / "rm");
        rm << "#!/bin/sh\necho \"rm: cannot remove: Read-only file system\" >&2\nexit 1\n";
    }
    fs::permissions(bin / "rm", fs::perms::owner_all);
    const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const bool reset = ctrl().resetParameters();
    setenv("PATH", path.c_str(), 1);
    ctrl().drainEvents();
    EXPECT_FALSE(reset);
    EXPECT_EQ(0, current());
    EXPECT_EQ(64, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(64, valueOf(recordsOf(root().readFile(paramFile(0))), KEY_BRIGHTNESS));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(4u, results.size());
        for (int result : results) EXPECT_NE(SNS_SUCCESS, result);
        results.clear();
    }

    EXPECT_TRUE(ctrl().resetParameters());
    ctrl().drainEvents();
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    EXPECT_EQ(50, valueOf(recordsOf(root().readFile(paramFile(0))), KEY_BRIGHTNESS));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ((std::vector<int>(4, SNS_SUCCESS)), results);
}

// A parameter file that exists but was not read (an I/O error, or a link, which is never
// followed) leaves factory values in memory; they must never replace the user's file.
// Reading it again, or the factory reset, lifts the refusal.
TEST_F(StorageTest, SchemeWhoseFileWasNotReadNeverOverwritesIt) {
    firstStart();
    const std::vector<KeyVal> factory = recordsOf(root().readFile(paramFile(1)));
    const std::string users = bytesOf(with(factory, KEY_BRIGHTNESS, 42));
    root().writeFile(paramFile(1), users);

    kvfilefaults::failAll(Op::Read, EIO, "sensor1.cfg");
    start();
    kvfilefaults::reset();
    ASSERT_TRUE(ctrl().setParamScheme(1));
    EXPECT_EQ(50, stored(1, KEY_BRIGHTNESS));
    ASSERT_EQ(0, ctrl().setParameter(KEY_CONTRAST, 33, true));
    EXPECT_EQ(SNS_ERR_NOT_STORED, ctrl().flush());
    EXPECT_FALSE(ctrl().setMirrorMode(1));
    EXPECT_EQ(users, root().readFile(paramFile(1)));
    // Other schemes are stored as usual.
    ASSERT_TRUE(ctrl().setParamScheme(2));
    EXPECT_EQ(0, ctrl().flush());

    ASSERT_TRUE(ctrl().setParamScheme(1));
    EXPECT_TRUE(ctrl().resetToLastParameters());
    EXPECT_EQ(42, stored(1, KEY_BRIGHTNESS));
    ASSERT_EQ(0, ctrl().setParameter(KEY_CONTRAST, 33, true));
    EXPECT_EQ(0, ctrl().flush());
    const std::vector<KeyVal> stored1 = recordsOf(root().readFile(paramFile(1)));
    EXPECT_EQ(42, valueOf(stored1, KEY_BRIGHTNESS));
    EXPECT_EQ(33, valueOf(stored1, KEY_CONTRAST));

    // A link in the file's place: not loaded, not shown, not written through or over.
    ctrl().uinit();
    renew();
    root().writeFile("/tmp/elsewhere.cfg", bytesOf(with(factory, KEY_BRIGHTNESS, 99)));
    root().remove(paramFile(0));
    fs::create_symlink(root().path("/tmp/elsewhere.cfg"), root().path(paramFile(0)));
    start();
    EXPECT_EQ(50, stored(0, KEY_BRIGHTNESS));
    std::string all;
    ASSERT_TRUE(ctrl().getAllParameters(all));
    EXPECT_EQ(std::string::npos, all.find("(34,99)")) << all;
    EXPECT_EQ(SNS_ERR_NOT_STORED, ctrl().flush());
    EXPECT_TRUE(fs::is_symlink(root().path(paramFile(0))));
    EXPECT_EQ(bytesOf(with(factory, KEY_BRIGHTNESS, 99)), root().readFile("/tmp/elsewhere.cfg"));
    // The factory reset re-creates the file and lifts the refusal.
    EXPECT_TRUE(ctrl().resetParameters());
    EXPECT_FALSE(fs::is_symlink(root().path(paramFile(0))));
    EXPECT_EQ(0, ctrl().flush());
}

// When this start's merge file cannot be written, the controller works with the style it
// merged, never with a merge file an earlier start (of another device type) left.
TEST_F(StorageTest, StartUpUsesThisStartsMergedStyleWhenItsFileFails) {
    start();
    const std::string expected = ctrl().getUIStyleFile();
    const std::vector<KeyVal> factory = scheme(4);
    ctrl().uinit();
    renew();
    root().writeFile(SNS_MERGE_STYLE_FILE,
                     "<style><tab key=\"stale\"><item id=\"34\" value=\"7\"/></tab></style>");
    kvfilefaults::failAll(Op::Open, EIO, "merge_style.xml.tmp");
    start();
    kvfilefaults::reset();
    EXPECT_EQ(expected, ctrl().getUIStyleFile());
    EXPECT_EQ(bytesOf(factory), bytesOf(scheme(4)));
    EXPECT_FALSE(root().exists(SNS_MERGE_STYLE_FILE));
}

// Start-up removes the temporaries that interrupted writes left, and only those.
TEST_F(StorageTest, StartUpRemovesDebrisOfInterruptedWrites) {
    const std::vector<std::string> stale = {paramFile(0) + ".tmp.311.0", paramFile(2, true) + ".tmp.5.17",
                                            std::string(kVersionFile) + ".tmp.1.2",
                                            std::string(SNS_MERGE_STYLE_FILE) + ".tmp.90.1"};
    const std::string foreign = std::string(kConfigDir) + "/backup.tmp.1.2";
    for (const std::string& name : stale) root().writeFile(name, "part");
    root().writeFile(foreign, "mine");
    start();
    for (const std::string& name : stale) EXPECT_FALSE(root().exists(name)) << name;
    EXPECT_EQ("mine", root().readFile(foreign));
}

// A process killed at any point of a start-up and a flush, also in the middle of a write:
// every parameter and version file is its old or its new whole content, a run that went
// to its end stored the new one, and no temporary survives the next start.
TEST_F(StorageTest, KillAtAnyPointOfAFlushLeavesWholeFiles) {
    firstStart();
    std::map<std::string, std::string> old;
    for (int i = 0; i < 4; ++i) old[paramFile(i)] = root().readFile(paramFile(i));
    old[kVersionFile] = root().readFile(kVersionFile);
    const std::string fresh = bytesOf(with(recordsOf(old[paramFile(0)]), KEY_BRIGHTNESS, 63));

    // Calls of the file service on the configuration directory during start-up and flush.
    const int kPoints = 24;
    std::mt19937 random(20261223u);
    int finished = 0;
    for (int point = 1; point <= kPoints; ++point) {
        const bool before = (random() & 1u) != 0;
        const long long keep = static_cast<long long>(random() % 1200u);
        SCOPED_TRACE("call " + std::to_string(point) + (before ? " (before it)" : " (after it)") +
                     ", a write keeps " + std::to_string(keep));
        for (const auto& file : old) root().writeFile(file.first, file.second);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            kvfilefaults::setHook([&](Op op, const std::string& name) {
                Fault fault;
                if (name.find(kConfigDir) == std::string::npos || ++seen != point) return fault;
                fault.killAfter = true;
                // Dies before the call, or after it; a write dies having stored a part.
                if (before || op == Op::Write) fault.error = EIO;
                fault.keep = keep;
                return fault;
            });
            ISensorController objController;
            objController.init(moduleWith(kBulletDetail));
            const int set = objController.setParameter(KEY_BRIGHTNESS, 63, true);
            const int flushed = objController.flush();
            objController.uinit();
            _exit(0 == set && 0 == flushed ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        const bool killed = WIFSIGNALED(status) && SIGKILL == WTERMSIG(status);
        ASSERT_TRUE(killed || (WIFEXITED(status) && 0 == WEXITSTATUS(status))) << status;
        if (!killed) ++finished;

        for (const auto& file : old) {
            SCOPED_TRACE(file.first);
            const std::string now = root().readFile(file.first);
            if (file.first == paramFile(0)) {
                EXPECT_TRUE(now == fresh || (killed && now == file.second));
            } else {
                EXPECT_EQ(file.second, now);
            }
        }
    }
    // The last points lie past the flush: those runs went to their end.
    EXPECT_GE(finished, 1);
    start();
    EXPECT_TRUE(temporariesIn(root(), kConfigDir).empty());
    EXPECT_TRUE(temporariesIn(root(), "/tmp").empty());
}

}  // namespace
