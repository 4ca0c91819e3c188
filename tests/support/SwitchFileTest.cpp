// The debug switch file is read again only when its stamp changed or is too recent to
// trust; every change still shows at the very next statement.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <sensordll/SensorLog.h>

#include "InotifySeam.h"
#include "SensorTestFixture.h"
#include "SwitchFile.h"

namespace {

using sensorlog::FileStamp;
using sensorlog::SwitchCache;
using sensorlog::Switches;
using sensortest::SensorTest;

constexpr long kMilli = 1000000L;

timespec at(time_t sec, long nsec = 0) {
    timespec t;
    t.tv_sec = sec;
    t.tv_nsec = nsec;
    return t;
}

FileStamp stamp(timespec mtime, off_t size = 4, ino_t ino = 7) {
    FileStamp s = {};
    s.dev = 1;
    s.ino = ino;
    s.size = size;
    s.mtime = mtime;
    s.ctime = mtime;
    return s;
}

TEST(SwitchStampTest, RecentStampsAreNotTrusted) {
    struct Case {
        const char* name;
        timespec mtime;
        timespec readTime;
        bool tooRecent;
    };
    const Case cases[] = {
        {"whole seconds, read in the same second", at(1000), at(1000, 900 * kMilli), true},
        {"whole seconds, one second later (FAT keeps two)", at(1000), at(1001, 500 * kMilli), true},
        {"whole seconds, two seconds later", at(1000), at(1002), false},
        {"fine stamp, 10 ms later", at(1000, 5 * kMilli), at(1000, 15 * kMilli), true},
        {"fine stamp, 100 ms later", at(1000, 5 * kMilli), at(1000, 105 * kMilli), false},
        {"stamp from the future", at(2000, 1), at(1000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sensorlog::tooRecentToTrust(stamp(c.mtime), c.readTime), c.tooRecent);
    }
}

TEST(SwitchStampTest, CacheHoldsOnlyForTheSameTrustedStamp) {
    const FileStamp old = stamp(at(1000));
    SwitchCache cache;
    Switches out = {0, false};
    EXPECT_FALSE(cache.lookup(old, out)) << "nothing read yet";

    cache.remember(old, at(1010), Switches{6, true});
    ASSERT_TRUE(cache.lookup(old, out));
    EXPECT_EQ(out.level, 6);
    EXPECT_TRUE(out.enAssert);

    struct Case {
        const char* name;
        FileStamp changed;
    };
    FileStamp otherDev = old;
    otherDev.dev = 2;
    FileStamp otherCtime = old;
    otherCtime.ctime = at(1005);
    const Case cases[] = {
        {"replaced by rename (other inode)", stamp(at(1000), 4, 8)},
        {"other size", stamp(at(1000), 5)},
        {"other modification time", stamp(at(1000, 1))},
        {"other change time", otherCtime},
        {"other device", otherDev},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cache.lookup(c.changed, out));
    }
    cache.forget();
    EXPECT_FALSE(cache.lookup(old, out));
}

// A whole-second file system: rewritten with the same size in the second it was read,
// the file shows the very same stamp, so the read in that second must not be kept.
TEST(SwitchStampTest, SameSizeRewriteInTheSameSecondIsReadAgain) {
    const FileStamp written = stamp(at(1000));
    SwitchCache cache;
    cache.remember(written, at(1000, 300 * kMilli), Switches{6, false});
    Switches out = {0, false};
    EXPECT_FALSE(cache.lookup(written, out));
    // Read again two seconds on: now nothing can rewrite it unseen within its second.
    cache.remember(written, at(1002, 300 * kMilli), Switches{7, false});
    ASSERT_TRUE(cache.lookup(written, out));
    EXPECT_EQ(out.level, 7);
}

// The check where change notices cannot be had: one stat per statement, and the stamp.
class SwitchFileTest : public SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        inotifyseam::failSetup(EMFILE);
    }
    void TearDown() override {
        inotifyseam::failSetup(0);
        SensorTest::TearDown();
    }
    std::string path() { return root().path(SNS_DEBUG_SWITCH_FILE); }
    void write(const std::string& content) { root().writeFile(SNS_DEBUG_SWITCH_FILE, content); }
    // Access and modification times that many seconds from now.
    void stampFile(const std::string& file, time_t seconds) {
        const timespec stamp[2] = {at(time(nullptr) + seconds), at(time(nullptr) + seconds)};
        ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), stamp, 0));
    }
    // An hour old, so a read of it is kept.
    void ageFile(const std::string& file) { stampFile(file, -3600); }
    void expectSwitches(int level, bool enAssert) {
        updateDebugLevel();
        EXPECT_EQ(g_nDebugLevel, level);
        EXPECT_EQ(g_bEnAssert, enAssert);
    }
};

TEST_F(SwitchFileTest, AnUnchangedOldFileIsNotReadAgain) {
    if (sensortest::threadReadCalls() < 0) GTEST_SKIP() << "no per-thread I/O accounting";
    write("6\n1\n");
    ageFile(path());
    expectSwitches(6, true);
    // The globals are the host's too; a statement still puts the file's values back.
    g_nDebugLevel = 2;
    EXPECT_EQ(0, sensortest::readCallsOf([] {
                  for (int i = 0; i < 50; ++i) updateDebugLevel();
              }));
    EXPECT_EQ(g_nDebugLevel, 6);

    // A fresh file is read at every statement until its stamp is old enough. A stamp the
    // clock has not reached is as fresh as one made within the tick, however long the
    // test is held up between its steps.
    write("4\n0\n");
    stampFile(path(), 3600);
    expectSwitches(4, false);
    EXPECT_GT(sensortest::readCallsOf([] { updateDebugLevel(); }), 0);
    EXPECT_GT(sensortest::readCallsOf([] { updateDebugLevel(); }), 0);
    ageFile(path());
    expectSwitches(4, false);
    EXPECT_EQ(0, sensortest::readCallsOf([] { updateDebugLevel(); }));
}

TEST_F(SwitchFileTest, EveryKindOfChangeShowsAtTheNextStatement) {
    // Created after start.
    root().remove(SNS_DEBUG_SWITCH_FILE);
    expectSwitches(1, false);
    write("6\n1\n");
    expectSwitches(6, true);

    // Rewritten in place with the same size, at once.
    write("7\n0\n");
    expectSwitches(7, false);

    // Replaced by rename with a file of the same size and the same old time.
    ageFile(path());
    expectSwitches(7, false);
    const std::string staged = path() + ".new";
    {
        std::ofstream out(staged, std::ios::binary);
        out << "5\n1\n";
    }
    ageFile(staged);
    ASSERT_EQ(0, rename(staged.c_str(), path().c_str()));
    expectSwitches(5, true);

    // Deleted: the defaults.
    ageFile(path());
    expectSwitches(5, true);
    root().remove(SNS_DEBUG_SWITCH_FILE);
    expectSwitches(1, false);
}

// A switch file that exists but cannot be opened leaves the values as they are, also
// when a trusted read of the earlier file was cached; it is tried again at every statement.
TEST_F(SwitchFileTest, UnreadableFileKeepsThePreviousValues) {
    write("7\n1\n");
    ageFile(path());
    expectSwitches(7, true);
    // A directory in its place cannot be opened as a file, whoever runs the test.
    root().remove(SNS_DEBUG_SWITCH_FILE);
    ASSERT_EQ(0, mkdir(path().c_str(), 0755));
    expectSwitches(7, true);
    g_nDebugLevel = 3;
    g_bEnAssert = false;
    expectSwitches(3, false);

    ASSERT_EQ(0, rmdir(path().c_str()));
    write("6\n");
    expectSwitches(6, false);
}

}  // namespace
