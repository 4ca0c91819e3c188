/*
 * Checks KvFile and KvLogger against real files in a temporary directory that the FileTest fixture
 * provides and LoggerTest shares. The KvFile tests cover opening, lengths and closing, and above
 * all how ReadOneLine, which reads ahead, shares one file position with read and write. The
 * KvLogger tests call init before they expect writeLog to succeed, then look at the log and its
 * numbered older files to see when it rotates and which entries remain.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <sensordll/platform/KvFile.h>
#include <sensordll/platform/KvLogger.h>

#include "FrameworkTestUtil.h"
#include "SensorTestFixture.h"

namespace {

using fwtest::readAll;
using fwtest::writeAll;

class FileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_root.dir() + "/" + name; }
    // Any failure of stat counts as absent, not just a missing name.
    bool exists(const std::string& name) const {
        struct stat st;
        return ::stat(path(name).c_str(), &st) == 0;
    }

    sensortest::TempRoot m_root{false};
};

TEST_F(FileTest, OpenModes) {
    const int writeTrunc = KvFile::modeWrite | KvFile::modeTruncate;
    // Truncation also creates the file, while modeWrite alone needs an existing one and overwrites
    // from its start: "123456" becomes "abc456". modeTruncate without read or write is no way to
    // open a file.
    const struct {
        const char* name;
        int mode;
        const char* initial;  // null: no file before the open
        bool opens;
        const char* afterWritingAbc;  // null: the write must fail
    } cases[] = {
        {"read existing", KvFile::modeRead, "content", true, nullptr},
        {"read missing", KvFile::modeRead, nullptr, false, nullptr},
        {"write+truncate missing", writeTrunc, nullptr, true, "abc"},
        {"write+truncate existing", writeTrunc, "longer content", true, "abc"},
        {"write existing", KvFile::modeWrite, "123456", true, "abc456"},
        {"write missing", KvFile::modeWrite, nullptr, false, nullptr},
        {"no access mode", KvFile::modeTruncate, "x", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("f");
        ::unlink(file.c_str());
        if (c.initial != nullptr) writeAll(file, c.initial);

        KvFile f;
        ASSERT_EQ(c.opens, f.open(file.c_str(), c.mode));
        EXPECT_EQ(c.opens, f.isOpen());
        // The same -1 covers two cases: a file opened just for reading and one that did not open
        // at all.
        EXPECT_EQ(c.afterWritingAbc != nullptr ? 3 : -1, f.write("abc", 3));
        f.close();
        if (c.afterWritingAbc != nullptr) {
            EXPECT_EQ(c.afterWritingAbc, readAll(file));
        }
        // Where there was no file before, a refused open must not leave an empty one behind.
        if (c.initial == nullptr) {
            EXPECT_EQ(c.opens, exists("f"));
        }
    }
}

TEST_F(FileTest, ReadReturnsWhatTheFileHolds) {
    writeAll(path("f"), "0123456789");
    KvFile f;
    ASSERT_TRUE(f.open(path("f").c_str(), KvFile::modeRead));
    // Asking for the length must not move the position, as the read after it still has to deliver
    // all ten bytes from the start.
    EXPECT_EQ(10, f.getLength());
    char buf[100] = {};
    EXPECT_EQ(10, f.read(buf, sizeof buf));
    EXPECT_EQ("0123456789", std::string(buf));
    EXPECT_EQ(0, f.read(buf, sizeof buf));  // at end of file
}

TEST_F(FileTest, OpeningInAMissingDirectoryOrADirectoryFailsCleanly) {
    // The second target is a directory. The system lets a directory be opened for reading, so
    // KvFile has to refuse it by a check of its own.
    const std::string targets[] = {path("no/such/dir/f"), m_root.dir()};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        KvFile f;
        EXPECT_FALSE(f.open(target.c_str(), KvFile::modeWrite | KvFile::modeTruncate));
        EXPECT_FALSE(f.open(target.c_str(), KvFile::modeRead));
        char buf[4];
        EXPECT_EQ(-1, f.read(buf, sizeof buf));
        EXPECT_EQ(-1, f.write("abc", 3));
        EXPECT_EQ(-1, f.getLength());
        EXPECT_EQ(-1, f.getFileHandle());
    }
    // The failed open must not have created parent directories on the way.
    EXPECT_FALSE(exists("no"));
}

TEST_F(FileTest, DestructorClosesTheDescriptor) {
    writeAll(path("f"), "x");
    // Declared outside the block, to ask about the descriptor after its owner is gone.
    int fd = -1;
    {
        KvFile f;
        ASSERT_TRUE(f.open(path("f").c_str(), KvFile::modeRead));
        fd = f.getFileHandle();
        ASSERT_GE(fd, 0);
    }
    errno = 0;
    // Nothing is opened in between, so the number cannot have been given to another file, and
    // EBADF means that it was closed.
    EXPECT_EQ(-1, ::fcntl(fd, F_GETFD));
    EXPECT_EQ(EBADF, errno);
}

TEST_F(FileTest, ReadOneLineGivesLinesWithoutTheirEnds) {
    const struct {
        const char* content;
        std::vector<std::string> lines;  // then an empty text at end of file
    } cases[] = {
        {"6\n", {"6"}},          // a debug switch file of one line
        {"", {}},                // an empty file
        {"a\r\nb", {"a", "b"}},  // a Windows line end; a last line without one
        {"7\n1\n", {"7", "1"}},  // level and assertion switch
        {"\n1\n", {"", "1"}},    // an empty first line reads as empty
        {"a\rb\n", {"a\rb"}},    // only a final carriage return is a line end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeAll(path("lines"), c.content);
        KvFile f;
        ASSERT_TRUE(f.open(path("lines").c_str(), KvFile::modeRead));
        for (const std::string& expected : c.lines) EXPECT_EQ(expected, f.ReadOneLine(f.getFileHandle()));
        // The end of the file reads as an empty text again and again. An empty line gives the same
        // result, so a caller cannot tell the two apart by the text.
        EXPECT_EQ("", f.ReadOneLine(f.getFileHandle()));
        EXPECT_EQ("", f.ReadOneLine(f.getFileHandle()));
    }
}

// Lines longer than the read-ahead, and line ends on its boundaries.
TEST_F(FileTest, ReadOneLineTakesLongLinesAcrossBuffers) {
    std::vector<std::string> lines;
    // Each line is made of a letter of its own, so a piece taken from a neighbouring line would
    // show. The first line is a bare line end at offset 0 and the second fills offsets 1 to 255,
    // so with a buffer of 256 bytes its line end is the first byte of the next one.
    for (size_t length : {0, 255, 256, 257, 1, 0, 600, 2000, 3})
        lines.push_back(std::string(length, static_cast<char>('a' + lines.size())));
    std::string content;
    // The line of 600 ends in both characters, which must be removed even when the text was put
    // together from several buffers.
    for (const std::string& line : lines) content += line + (line.size() == 600 ? "\r\n" : "\n");
    content += "tail";
    writeAll(path("long"), content);
    KvFile f;
    ASSERT_TRUE(f.open(path("long").c_str(), KvFile::modeRead));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i], f.ReadOneLine(f.getFileHandle()));
    }
    EXPECT_EQ("tail", f.ReadOneLine(f.getFileHandle()));
    EXPECT_EQ("", f.ReadOneLine(f.getFileHandle()));
}

TEST_F(FileTest, ReadOneLineReadsABufferAtATime) {
    if (sensortest::threadReadCalls() < 0) GTEST_SKIP() << "no per-thread I/O accounting";
    std::string content;
    // Ten numbers of one digit take 2 bytes each and ninety of two digits take 3, hence 20 + 270.
    for (int i = 0; i < 100; ++i) content += std::to_string(i) + "\n";  // 290 bytes
    writeAll(path("many"), content);
    KvFile f;
    ASSERT_TRUE(f.open(path("many").c_str(), KvFile::modeRead));
    int lines = 0;
    // The loop ends by itself: after 99 the next call returns an empty text, which differs from
    // "100". That last call is counted too.
    const long reads = sensortest::readCallsOf([&] {
        while (f.ReadOneLine(f.getFileHandle()) == std::to_string(lines)) ++lines;
    });
    EXPECT_EQ(100, lines);
    EXPECT_LE(reads, 3);  // two buffers and the end of the file
}

TEST_F(FileTest, ReadAndWriteCarryOnAfterTheLastLine) {
    writeAll(path("f"), "first\nrest");
    {
        KvFile f;
        ASSERT_TRUE(f.open(path("f").c_str(), KvFile::modeRead));
        EXPECT_EQ("first", f.ReadOneLine(f.getFileHandle()));
        char buf[8] = {};
        // The short file has been read ahead whole by now, so these bytes must come from what
        // ReadOneLine kept back, not from the descriptor's position.
        EXPECT_EQ(4, f.read(buf, sizeof buf - 1));
        EXPECT_EQ("rest", std::string(buf));
        EXPECT_EQ("", f.ReadOneLine(-1));
    }
    {
        KvFile f;
        ASSERT_TRUE(f.open(path("f").c_str(), KvFile::modeRead | KvFile::modeWrite));
        EXPECT_EQ("first", f.ReadOneLine(f.getFileHandle()));
        // The write has to land right after the line, at offset 6, and not where the read-ahead
        // stopped: "rest" becomes "XYst".
        EXPECT_EQ(2, f.write("XY", 2));
    }
    EXPECT_EQ("first\nXYst", readAll(path("f")));
    // Someone else's descriptor keeps its position right after the line.
    const int fd = ::open(path("f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    KvFile other;
    // This object has opened nothing and is given a foreign descriptor. The plain read below goes
    // past the object, so ReadOneLine may take no byte beyond the line end here.
    EXPECT_EQ("first", other.ReadOneLine(fd));
    char buf[8] = {};
    EXPECT_EQ(4, ::read(fd, buf, sizeof buf - 1));
    EXPECT_EQ("XYst", std::string(buf));
    ::close(fd);
}

// A recording or a firmware image on the camera passes 4 GiB: a 32-bit build must open
// it and report its whole length (a 32-bit offset fails the open or cuts the length).
TEST_F(FileTest, LengthOfASparseFilePastFourGiB) {
    // The file is made through the explicit 64-bit calls, so that it has its full length
    // whatever offset width the build gives the ordinary ones.
    const INT64 length = (INT64{4} << 30) + 4097;
    const std::string name = path("large.bin");
    const int fd = ::open64(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(0, ::ftruncate64(fd, length)) << strerror(errno);
    // One byte at the very end; the rest stays a hole that takes up no space on the disk.
    ASSERT_EQ(1, ::pwrite64(fd, "x", 1, length - 1)) << strerror(errno);
    ::close(fd);

    KvFile file;
    ASSERT_TRUE(file.open(name.c_str())) << strerror(errno);
    // Cut to 32 bits, the length would come out as 4097, since 4 GiB is exactly 2 to the power of
    // 32.
    EXPECT_EQ(length, file.getLength());
    char head[8] = {1};
    EXPECT_EQ(8, file.read(head, sizeof head));
    // A hole reads as zeros, and the first byte of the buffer was 1 before, so the read must have
    // replaced it.
    EXPECT_EQ(std::string(8, '\0'), std::string(head, sizeof head));
    ::unlink(name.c_str());
}

class LoggerTest : public FileTest {
protected:
    std::string log() const { return path("SensorError.log"); }
};

TEST_F(LoggerTest, AppendsTagAndTextAsGiven) {
    KvLogger logger;
    // Without init there is no log to write to. The content compared at the end shows that this
    // text was not kept for later either.
    EXPECT_FALSE(logger.writeLog("[t]", "before init"));
    ASSERT_TRUE(logger.init(log().c_str(), 10240, 3));
    EXPECT_TRUE(logger.writeLog("[sensor assert]", "file:a.cpp fun:f line:3\n"));
    EXPECT_TRUE(logger.writeLog("[sensor assert]", ""));
    EXPECT_TRUE(logger.writeLog("", "plain"));
    // One blank joins tag and text, even when the text is empty, and an empty tag brings no blank.
    // No line end is added: the second entry runs straight into "plain".
    EXPECT_EQ("[sensor assert] file:a.cpp fun:f line:3\n[sensor assert] plain", readAll(log()));
}

TEST_F(LoggerTest, RotatesBeforeAWriteWouldPassTheLimit) {
    KvLogger logger;
    ASSERT_TRUE(logger.init(log().c_str(), 10, 3));
    ASSERT_TRUE(logger.writeLog("", "12345"));
    // The limit is 10 bytes and 5 + 5 just reaches it. One more byte would make 11, so the next
    // entry moves the full file to ".1" first.
    ASSERT_TRUE(logger.writeLog("", "67890"));  // exactly at the limit: no rotation
    EXPECT_FALSE(exists("SensorError.log.1"));
    ASSERT_TRUE(logger.writeLog("", "x"));
    EXPECT_EQ("x", readAll(log()));
    EXPECT_EQ("1234567890", readAll(log() + ".1"));
    // An entry larger than the limit goes whole into a fresh file.
    ASSERT_TRUE(logger.writeLog("", "abcdefghijkl"));
    // Twelve bytes can never fit a limit of 10. The file holding "x" still moves to ".1", and the
    // older one goes on to ".2".
    EXPECT_EQ("abcdefghijkl", readAll(log()));
    EXPECT_EQ("x", readAll(log() + ".1"));
    EXPECT_EQ("1234567890", readAll(log() + ".2"));
}

TEST_F(LoggerTest, KeepsThreeFilesOfAtMostTheLimitAndLosesOnlyTheOldest) {
    KvLogger logger;
    ASSERT_TRUE(logger.init(log().c_str(), 10240, 3));
    const int entries = 500;  // about 4.5 files of 100-byte entries
    for (int i = 0; i < entries; ++i) {
        // Four digits of number, 95 zeros and a line end make 100 bytes, with one more for the
        // null.
        char text[101];
        snprintf(text, sizeof text, "%04d%095d\n", i, 0);
        ASSERT_TRUE(logger.writeLog("", text));
    }
    EXPECT_FALSE(exists("SensorError.log.3"));
    // Oldest first, so that joining the contents gives the entries in the order they were written.
    const std::string files[] = {log() + ".2", log() + ".1", log()};
    std::string all;
    for (const std::string& f : files) {
        const std::string content = readAll(f);
        EXPECT_LE(content.size(), 10240u) << f;
        EXPECT_GT(content.size(), 0u) << f;
        all += content;
    }
    // The kept entries are the newest ones, in order, with none missing.
    ASSERT_EQ(0u, all.size() % 100);
    // A file takes 102 entries, as 103 would need 10300 bytes. 500 entries fill four files and put
    // 92 in a fifth; the last three hold 102 + 102 + 92 = 296, so the first entry kept is 204.
    const int first = entries - static_cast<int>(all.size() / 100);
    for (std::size_t k = 0; k < all.size() / 100; ++k) {
        EXPECT_EQ(first + static_cast<int>(k), std::stoi(all.substr(k * 100, 4))) << k;
    }
}

TEST_F(LoggerTest, OneFileMeansStartingAfresh) {
    KvLogger logger;
    ASSERT_TRUE(logger.init(log().c_str(), 4, 1));
    ASSERT_TRUE(logger.writeLog("", "abcd"));
    // "abcd" fills the limit of 4. With a single file there is no older name to move it to, so its
    // content is dropped.
    ASSERT_TRUE(logger.writeLog("", "e"));
    EXPECT_EQ("e", readAll(log()));
    EXPECT_FALSE(exists("SensorError.log.1"));
}

TEST_F(LoggerTest, FailuresReturnFalse) {
    KvLogger logger;
    EXPECT_FALSE(logger.init(nullptr, 10240, 3));
    EXPECT_FALSE(logger.init("", 10240, 3));
    // init refuses a null or empty name but accepts a path that cannot be opened; that failure
    // comes out at the first writeLog.
    ASSERT_TRUE(logger.init(path("no/such/dir/log").c_str(), 10240, 3));
    EXPECT_FALSE(logger.writeLog("[t]", "x"));
}

}  // namespace
