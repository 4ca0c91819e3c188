// The debug switch file watched through the kernel's change notices: every change of the
// file, of the directories and links on its way and of the mounts shows at the very next
// statement, on every thread, in every controller and in a forked child; a statement that
// finds no notice reads nothing.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/sim/SimClock.h>

#include "InotifySeam.h"
#include "SensorTestFixture.h"
#include "SwitchFile.h"

namespace {

namespace fs = std::filesystem;
using sensortest::SensorTest;

void writeTo(const std::string& file, const std::string& content) {
    // The temporary stream is closed at the end of the statement, so the content is complete on
    // disk before the next log statement looks. Unlike write() below, this makes no missing
    // directories.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

class SwitchWatchTest : public SensorTest {
protected:
    void TearDown() override {
        inotifyseam::failSetup(0);
        SensorTest::TearDown();
    }
    std::string path() { return root().path(SNS_DEBUG_SWITCH_FILE); }
    std::string folder() { return root().path("/mnt/mtd/sign"); }
    void write(const std::string& content) { root().writeFile(SNS_DEBUG_SWITCH_FILE, content); }
    void expectSwitches(int level, bool enAssert) {
        updateDebugLevel();
        EXPECT_EQ(g_nDebugLevel, level);
        EXPECT_EQ(g_bEnAssert, enAssert);
    }
    // Whether statements read the file although nothing changed. A stat per statement
    // never trusts a stamp from the future and reads again; a watch knows better. A mount
    // anywhere on the machine (another test's) rightly makes a watch read once more, so
    // only a read at every one of a few statements counts.
    bool readsUnchangedFile() {
        const timespec future[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
        EXPECT_EQ(0, utimensat(AT_FDCWD, path().c_str(), future, 0)) << strerror(errno);
        updateDebugLevel();  // takes the new stamp in
        for (int i = 0; i < 5; ++i)
            if (sensortest::readCallsOf([] { updateDebugLevel(); }) == 0) return false;
        return true;
    }
};

// A macro, because GTEST_SKIP returns from the function it stands in. Inside a helper function it
// would leave only the helper, and the test would run on.
#define SKIP_WITHOUT_READ_COUNTS() \
    if (sensortest::threadReadCalls() < 0) GTEST_SKIP() << "no per-thread I/O accounting"

TEST_F(SwitchWatchTest, EveryChangeOnTheWayShowsAtTheNextStatement) {
    SKIP_WITHOUT_READ_COUNTS();
    const std::string dir = root().dir();
    const std::string sign = folder();
    const std::string mtd = root().path("/mnt/mtd");
    struct Step {
        const char* name;
        std::function<void()> change;
        int level;
        bool enAssert;
    };
    const Step steps[] = {
        {"written", [&] { write("6\n1\n"); }, 6, true},
        {"rewritten in place with the same size", [&] { write("7\n0\n"); }, 7, false},
        {"replaced by rename",
         [&] {
             writeTo(path() + ".new", "5\n1\n");
             fs::rename(path() + ".new", path());
         },
         5, true},
        {"removed", [&] { root().remove(SNS_DEBUG_SWITCH_FILE); }, 1, false},
        {"created again", [&] { write("4\n0\n"); }, 4, false},
        {"written through a hard link in another folder",
         [&] {
             fs::create_hard_link(path(), dir + "/hard");
             writeTo(dir + "/hard", "8\n0\n");
         },
         8, false},
        {"a directory in its place, which cannot be read: the values stay",
         [&] {
             root().remove(SNS_DEBUG_SWITCH_FILE);
             fs::create_directory(path());
         },
         8, false},
        {"a file again",
         [&] {
             fs::remove(path());
             write("3\n1\n");
         },
         3, true},
        {"the folder removed with the file", [&] { fs::remove_all(sign); }, 1, false},
        {"the folder created again", [&] { fs::create_directory(sign); }, 1, false},
        {"that empty folder replaced by rename with a full one",
         [&] {
             fs::create_directory(sign + ".new");
             writeTo(sign + ".new/Debug.sign", "2\n1\n");
             fs::rename(sign + ".new", sign);
         },
         2, true},
        {"written in the new folder", [&] { write("2\n0\n"); }, 2, false},
        {"the folder renamed away", [&] { fs::rename(sign, sign + ".old"); }, 1, false},
        {"another folder renamed into its place",
         [&] {
             fs::create_directory(sign + ".new");
             writeTo(sign + ".new/Debug.sign", "8\n1\n");
             fs::rename(sign + ".new", sign);
         },
         8, true},
        {"the folder that went away written to", [&] { writeTo(sign + ".old/Debug.sign", "9\n0\n"); }, 8,
         true},
        {"a directory above renamed away", [&] { fs::rename(mtd, mtd + ".old"); }, 1, false},
        {"the way made again with the file at once", [&] { write("5\n0\n"); }, 5, false},
        {"two directories of the way removed", [&] { fs::remove_all(mtd); }, 1, false},
        {"the first made again", [&] { fs::create_directory(mtd); }, 1, false},
        {"the second made again", [&] { fs::create_directory(sign); }, 1, false},
        {"the file in them", [&] { write("6\n0\n"); }, 6, false},
        {"the folder a link to another folder",
         [&] {
             fs::create_directory(dir + "/signA");
             writeTo(dir + "/signA/Debug.sign", "3\n0\n");
             fs::remove_all(sign);
             fs::create_directory_symlink(dir + "/signA", sign);
         },
         3, false},
        {"written in the link's target", [&] { writeTo(dir + "/signA/Debug.sign", "4\n1\n"); }, 4, true},
        {"the link replaced by one to a third folder",
         [&] {
             fs::create_directory(dir + "/signB");
             writeTo(dir + "/signB/Debug.sign", "9\n1\n");
             fs::create_directory_symlink(dir + "/signB", sign + ".link");
             fs::rename(sign + ".link", sign);
         },
         9, true},
        {"the link's target renamed away", [&] { fs::rename(dir + "/signB", dir + "/signB.old"); }, 1, false},
        {"and back", [&] { fs::rename(dir + "/signB.old", dir + "/signB"); }, 9, true},
        {"the file a link to a file elsewhere",
         [&] {
             writeTo(dir + "/level", "2\n0\n");
             fs::remove(dir + "/signB/Debug.sign");
             fs::create_symlink(dir + "/level", dir + "/signB/Debug.sign");
         },
         2, false},
        {"that file rewritten", [&] { writeTo(dir + "/level", "5\n1\n"); }, 5, true},
        {"that file removed", [&] { fs::remove(dir + "/level"); }, 1, false},
        {"that file created again", [&] { writeTo(dir + "/level", "6\n0\n"); }, 6, false},
        // A link that another name still holds only loses a link when it is replaced: it is
        // not deleted, and no notice but a change of its attributes reaches it.
        {"the file's link replaced by rename while another name holds the old one",
         [&] {
             fs::create_hard_link(dir + "/signB/Debug.sign", dir + "/held-file-link");
             writeTo(dir + "/level2", "7\n1\n");
             fs::create_symlink(dir + "/level2", dir + "/signB/Debug.sign.new");
             fs::rename(dir + "/signB/Debug.sign.new", dir + "/signB/Debug.sign");
         },
         7, true},
        {"a link on the way replaced by rename while another name holds the old one",
         [&] {
             fs::create_hard_link(sign, dir + "/held-way-link");
             fs::create_directory(dir + "/signC");
             writeTo(dir + "/signC/Debug.sign", "2\n0\n");
             fs::create_directory_symlink(dir + "/signC", sign + ".link");
             fs::rename(sign + ".link", sign);
         },
         2, false},
        {"a directory on the way closed to everyone",
         [&] { fs::permissions(dir + "/signC", fs::perms::none); },
         geteuid() == 0 ? 2 : 1, false},
        {"and opened again", [&] { fs::permissions(dir + "/signC", fs::perms::owner_all); }, 2, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        expectSwitches(step.level, step.enAssert);
    }
    EXPECT_FALSE(readsUnchangedFile()) << "still watched after all these changes";
}

// A scope's bind mount.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& target) : m_target(target) {
        m_error = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
    }
    ~BindMount() { unmount(); }
    int error() const { return m_error; }
    bool unmount() {
        // Zero stands for mounted, a positive value for the errno of a failed mount and -1 for
        // already unmounted. The destructor therefore does nothing after a failed mount or an
        // unmount by hand.
        if (m_error != 0) return false;
        m_error = -1;
        // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so
        // an open file or a watch cannot keep it in place.
        return umount2(m_target.c_str(), MNT_DETACH) == 0;
    }

private:
    std::string m_target;
    int m_error;
};

// The kernel sends no inotify notice when something is mounted over a watched directory, and the
// file underneath does not change either. The new value can show only if the mounts are followed
// as well.
TEST_F(SwitchWatchTest, AMountOverTheWayShowsAtTheNextStatement) {
    const std::string other = root().dir() + "/other";
    fs::create_directory(other);
    struct Case {
        const char* name;
        std::string source;
        std::string target;
    };
    const Case cases[] = {
        {"a folder over the folder", other, folder()},
        {"a file over the file", other + "/Debug.sign", path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each row, because the row before wrote a 4 into the
        // other one through its mount.
        write("6\n0\n");
        writeTo(other + "/Debug.sign", "3\n1\n");
        expectSwitches(6, false);
        BindMount mounted(c.source, c.target);
        if (mounted.error() == EPERM || mounted.error() == EACCES)
            GTEST_SKIP() << "bind mounts need root: " << strerror(mounted.error());
        ASSERT_EQ(0, mounted.error()) << strerror(mounted.error());
        expectSwitches(3, true);
        // Written through the mounted name: the watch moved onto the mount.
        write("4\n0\n");
        expectSwitches(4, false);
        ASSERT_TRUE(mounted.unmount()) << strerror(errno);
        // The 4 went into the mounted file. With the mount gone the untouched file underneath,
        // still at 6, is the one in force again.
        expectSwitches(6, false);
    }
}

TEST_F(SwitchWatchTest, LostNoticesReadTheFileAgain) {
    SKIP_WITHOUT_READ_COUNTS();
    long limit = 0;
    // If the limit cannot be read it ends up as 0, and the next line skips the test.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    // The upper bound keeps the number of renames below within reason.
    if (limit <= 0 || limit > (1L << 20)) GTEST_SKIP() << "no queue limit to fill: " << limit;
    write("4\n0\n");
    expectSwitches(4, false);
    // Renames in the folder, two notices each, fill the queue beyond its limit; the change
    // that follows finds no room, only the overflow marker tells of it.
    const std::string names[2] = {folder() + "/flood.a", folder() + "/flood.b"};
    writeTo(names[0], "");
    // A limit of 16384 gives 8193 renames and 16386 notices, just over the limit. No statement
    // runs in the loop, so nothing empties the queue meanwhile. The file moves back and forth
    // between the two names, since the kernel merges identical notices that follow each other and
    // the queue would then not fill.
    for (long i = 0; i <= limit / 2; ++i)
        ASSERT_EQ(0, rename(names[i % 2].c_str(), names[1 - i % 2].c_str()));
    write("6\n0\n");
    const std::string out = captureStdout([&] { expectSwitches(6, false); });
    // The loss is reported once, by the statement that finds the overflow. Warnings show at the
    // old level 4 and at the new level 6.
    EXPECT_EQ(1, sensortest::countOf(out, "were lost")) << out;
    EXPECT_FALSE(readsUnchangedFile()) << "watched again";
    write("7\n0\n");
    expectSwitches(7, false);
}

TEST_F(SwitchWatchTest, WithoutNoticesEveryStatementLooksTheFileUp) {
    SKIP_WITHOUT_READ_COUNTS();
    write("4\n0\n");  // the warning shows at this level
    // From here on a new inotify instance is refused as if the process had used up its
    // descriptors.
    inotifyseam::failSetup(EMFILE);
    const std::string out = captureStdout([&] {
        expectSwitches(4, false);
        // Through failed attempts to watch again.
        for (int i = 0; i < 2 * sensorlog::SwitchFileCheck::kStatChecksBeforeRetry; ++i) updateDebugLevel();
        write("6\n1\n");
        expectSwitches(6, true);
        root().remove(SNS_DEBUG_SWITCH_FILE);
        expectSwitches(1, false);
        write("5\n0\n");
        expectSwitches(5, false);
    });
    // The loop above runs through more than one failed attempt, yet the warning must not be
    // repeated for each of them.
    EXPECT_EQ(1, sensortest::countOf(out, "cannot be watched")) << out;
    EXPECT_TRUE(readsUnchangedFile()) << "looked up by stat, which trusts no stamp from the future";

    // Tried again after so many statements, and watched from then on.
    inotifyseam::failSetup(0);
    // Statements made since the last attempt count too, so this many more are enough to reach the
    // next one wherever the count stood.
    for (int i = 0; i < sensorlog::SwitchFileCheck::kStatChecksBeforeRetry; ++i) updateDebugLevel();
    EXPECT_FALSE(readsUnchangedFile());
    write("7\n0\n");
    expectSwitches(7, false);
}

// Statements on many threads at once, some of them without pause: after each change every
// thread's next statement has it.
TEST_F(SwitchWatchTest, EveryThreadSeesAChangeAtItsNextStatement) {
    constexpr int kThreads = 4;
    // These threads compete for the notices. One of them may take a notice just before an
    // answering thread asks, and the answering thread must still get the new level.
    constexpr int kBusyThreads = 2;
    constexpr int kRounds = 40;
    write("3\n0\n");
    expectSwitches(3, false);
    std::mutex mutex;
    std::condition_variable changed;
    int round = 0;
    int answered = 0;
    std::atomic<bool> stop{false};
    // One slot for each thread and round: thread 2 in round 5 writes slot 2 * 40 + 4 = 84. The
    // slots are checked only after the threads have been joined.
    std::vector<char> shown(kThreads * kRounds, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 1; r <= kRounds; ++r) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return round >= r; });
                // The statement runs without the lock, so that those of several threads can
                // overlap. Under the lock they would run one after another and the test would show
                // nothing about concurrent use.
                lock.unlock();
                const bool info = sensorlog::enabled(sensorlog::kInfo);
                lock.lock();
                shown[t * kRounds + r - 1] = info ? 1 : 0;
                ++answered;
                // The main thread and the answering threads wait on the same condition variable,
                // so waking just one could wake a thread that has nothing to do.
                changed.notify_all();
            }
        });
    }
    for (int t = 0; t < kBusyThreads; ++t)
        threads.emplace_back([&] {
            while (!stop) updateDebugLevel();
        });
    for (int r = 1; r <= kRounds; ++r) {
        // The file is complete before the round number goes up under the lock, so a thread that
        // sees the new round asks strictly after the change.
        write(r % 2 != 0 ? "7\n0\n" : "3\n0\n");  // info lines show at 7
        std::unique_lock<std::mutex> lock(mutex);
        round = r;
        changed.notify_all();
        // The count is never reset: round 3 is over at 12 answers. Waiting for all of them keeps
        // the next write from overtaking a thread that has not asked yet.
        changed.wait(lock, [&] { return answered == r * kThreads; });
    }
    // The busy threads end only on this flag, so it must be set before the join.
    stop = true;
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int r = 1; r <= kRounds; ++r)
            EXPECT_EQ(r % 2 != 0, shown[t * kRounds + r - 1] != 0) << "thread " << t << ", round " << r;
}

TEST_F(SwitchWatchTest, EveryControllerSeesAChangeAtItsNextStatement) {
    simclock::setMode(simclock::Mode::Virtual);
    ModuleConfigure module;
    module.setModuleId(3);
    module.setDetail("(max_scheme=4)");
    std::unique_ptr<ISensorController> first(new ISensorController());
    std::unique_ptr<ISensorController> second(new ISensorController());
    second->setChannelID(2);
    ASSERT_TRUE(first->init(module));
    ASSERT_TRUE(second->init(module));
    ASSERT_TRUE(simclock::settle());
    // An unchanged value is skipped with a debug line, which shows from level 6.
    auto skipLineShows = [&](ISensorController& c) {
        int stored = 0;
        // Setting the value just read back changes nothing, so the call takes the path that prints
        // the skip line, whatever brightness is stored.
        c.getParameter(KEY_BRIGHTNESS, stored);
        const std::string out = captureStdout([&] { c.setParameter(KEY_BRIGHTNESS, stored, true); });
        return out.find("ignore, ") != std::string::npos;
    };
    struct Step {
        const char* level;
        bool shows;
    };
    // The level changes in each row, so a controller that kept the level of the row before gives
    // the wrong answer.
    const Step steps[] = {{"1\n", false}, {"6\n", true}, {"1\n", false}, {"6\n", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.level);
        write(step.level);
        // The second controller asks first and may take the notice of the change. The first one,
        // asked afterwards, must see the new level all the same.
        EXPECT_EQ(step.shows, skipLineShows(*second));
        EXPECT_EQ(step.shows, skipLineShows(*first));
    }
    // The other controller's end leaves the watch to the one still running.
    first->uinit();
    first.reset();
    write("1\n");
    EXPECT_FALSE(skipLineShows(*second));
    write("6\n");
    EXPECT_TRUE(skipLineShows(*second));
    second->uinit();
}

// A child made by the fork system call itself, which runs no fork handler.
pid_t rawFork() { return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

// The exit code of fn run in a child made by makeChild; -1 when it did not exit.
int inChild(const std::function<pid_t()>& makeChild, const std::function<int()>& fn) {
    fflush(stdout);
    const pid_t child = makeChild();
    if (child < 0) return -1;
    if (child == 0) _exit(fn());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether a page the kernel is told to wipe on fork comes to a raw child wiped: qemu-user
// takes the advice and ignores it.
bool pagesWipedOnFork() {
    const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    if (madvise(page, size, MADV_WIPEONFORK) != 0) {
        munmap(page, size);
        return true;  // refused outright: the library then asks for the process at every statement
    }
    *static_cast<volatile char*>(page) = 1;
    const int seen = inChild(rawFork, [&] { return *static_cast<volatile char*>(page); });
    munmap(page, size);
    return seen == 0;
}

// A forked child holds copies of the parent's descriptors: were it to drain the parent's
// queue of notices, the parent would miss the change. A child made without fork handlers
// finds out from the process that set the watch up.
TEST_F(SwitchWatchTest, AForkedChildTakesNoNoticeFromItsParent) {
    struct Case {
        const char* name;
        std::function<pid_t()> fork;
        bool withHandlers;
    };
    const Case cases[] = {{"fork()", [] { return fork(); }, true}, {"the raw system call", rawFork, false}};
    int level = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withHandlers && !pagesWipedOnFork())
            GTEST_SKIP() << "pages are not wiped on fork here (an emulator ignores the advice)";
        write(std::to_string(level) + "\n0\n");
        expectSwitches(level, false);
        int go[2];
        ASSERT_EQ(0, pipe(go));
        const int changed = level + 1;
        fflush(stdout);
        const pid_t child = c.fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char token = 0;
            if (read(go[0], &token, 1) != 1) _exit(2);
            _exit(sensorlog::takeSwitchFile().level == changed ? 0 : 1);
        }
        close(go[0]);
        write(std::to_string(changed) + "\n0\n");
        ASSERT_EQ(1, ::write(go[1], "x", 1));
        close(go[1]);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child sees the change";
        expectSwitches(changed, false);
        level = changed + 1;
    }
}

// inotify tells nothing of a write through a shared mapping, nor of its msync: the change
// shows once the mapping goes, which the kernel reports as the close of a written file.
TEST_F(SwitchWatchTest, AWriteThroughAMappingShowsOnceTheMappingGoes) {
    write("6\n0\n");
    expectSwitches(6, false);
    const int fd = open(path().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    void* map = mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(MAP_FAILED, map) << strerror(errno);
    close(fd);  // the mapping keeps the file open
    static_cast<char*>(map)[0] = '7';
    ASSERT_EQ(0, msync(map, 4, MS_SYNC));
    updateDebugLevel();  // may or may not see it yet
    ASSERT_EQ(0, munmap(map, 4));
    expectSwitches(7, false);
}

// The way and the mounts are those of the statement's namespace: a thread that enters
// another has the watch follow it, so mounts made there show.
TEST_F(SwitchWatchTest, AMountNamespaceEnteredAfterTheStartIsFollowed) {
    const std::string other = root().dir() + "/other";
    fs::create_directory(other);
    writeTo(other + "/Debug.sign", "3\n1\n");
    write("6\n0\n");
    expectSwitches(6, false);
    // 0: followed; 10 + step: the step that failed; 77: no namespace to be had here.
    const int result = inChild([] { return fork(); }, [&] {
        updateDebugLevel();  // the child's own watch, in the namespace it started in
        if (unshare(CLONE_NEWNS) != 0) return 77;
        // Mounts made here stay here.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        // Within so many statements the thread's namespace is looked at.
        for (int i = 0; i < sensorlog::kStatementsPerNamespaceLook; ++i) updateDebugLevel();
        if (mount(other.c_str(), folder().c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        if (sensorlog::takeSwitchFile().level != 3) return 11;
        writeTo(other + "/Debug.sign", "4\n0\n");
        if (sensorlog::takeSwitchFile().level != 4) return 12;
        if (umount2(folder().c_str(), MNT_DETACH) != 0) return 13;
        if (sensorlog::takeSwitchFile().level != 6) return 14;
        return 0;
    });
    if (result == 77) GTEST_SKIP() << "no mount namespace of its own (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(0, result);
    expectSwitches(6, false);
}

// Threads that make statements without pause while a writer changes the file: a statement
// begun after a change has it, or a later one. Levels only grow, so none may be below the
// last one written before the statement began.
TEST_F(SwitchWatchTest, StatementsRacingAWriterSeeEveryChangeMadeBeforeThem) {
    constexpr int kReaders = 8;
    constexpr int kChanges = 500;
    write("10\n0\n");
    expectSwitches(10, false);
    std::atomic<int> written{10};
    std::atomic<bool> done{false};
    std::atomic<int> behind{0};
    std::atomic<int> worst{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                const int before = written.load();
                const int seen = sensorlog::takeSwitchFile().level;
                if (seen < before) {
                    ++behind;
                    worst = before - seen;
                }
            }
        });
    for (int level = 11; level < 11 + kChanges; ++level) {
        // Replaced whole, so that no statement can read it half written.
        writeTo(path() + ".new", std::to_string(level) + "\n0\n");
        fs::rename(path() + ".new", path());
        written.store(level);
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(0, behind.load()) << "statements behind a change made before them, by up to " << worst.load();
    expectSwitches(10 + kChanges, false);
}

}  // namespace
