// Whole-file helpers, parameter files and the version file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/sim/KvFileFaults.h>

#include "SensorFile.h"
#include "SensorInternal.h"
#include "SensorTestFixture.h"
#include "StyleTestSupport.h"

namespace fs = std::filesystem;
using kvfilefaults::Fault;
using kvfilefaults::Op;
using sensortest::assertionCount;
using sensortest::assertionPair;
using ::testing::HasSubstr;

namespace {

// Device-side names: the library takes them as they stand and prints them so in its messages,
// while calls to std::filesystem need root().path() to turn them into host paths.
const char kParamFile[] = "/mnt/mtd/code/config_file/sensor0.cfg";
const char kConfigDir[] = "/mnt/mtd/code/config_file";

// Takes a host path, not a device path. A failed open is recorded but does not stop the test, and
// an empty string comes back, so callers must assert the size before they rely on the content.
std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the records as they lie in memory, 8 bytes each, which can be compared with a file
// directly. On a little-endian machine {34, 50} becomes 22 00 00 00 32 00 00 00.
std::string bytesOf(const std::vector<KeyVal>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(KeyVal));
}

// Caps the size of files this process may write, as a full disk would; the signal that
// the kernel sends on the cap is ignored so that the write just fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Must come before the cap is set: the default action of SIGXFSZ ends the process, whereas
        // with the signal ignored the write fails with EFBIG.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_old;
        // Just the soft limit is lowered. The hard limit keeps its old value, because a process
        // without privileges could not raise it again in the destructor.
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() {
        // The cap is lifted before the handler returns, so there is no moment at which the cap
        // holds and the signal has its old effect.
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would put the old limit and handler back a second time, at the end of its own life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// The library functions take writable char pointers, so the wrappers here hand them local copies
// of the names; a test can then pass a constant such as kParamFile. Counts come from the vector or
// string passed in, so they cannot disagree with the buffer.
class ParameterFileTest : public sensortest::SensorTest {
protected:
    int keyValToFileAt(const char* deviceName, std::vector<KeyVal>& records) {
        std::string name = deviceName;
        return keyValToFile(&name[0], records.data(), static_cast<u32>(records.size()));
    }
    // The size of records is the number of records asked for, and the read fills them in place.
    // Callers therefore size the vector first and fill it with marker values, to see which records
    // were touched.
    int keyValFromFileAt(const char* deviceName, std::vector<KeyVal>& records) {
        std::string name = deviceName;
        return keyValFromFile(&name[0], records.data(), static_cast<u32>(records.size()));
    }
    // data is taken by value to have a writable buffer. Its length is passed in bytes, unlike the
    // record counts of the two wrappers above.
    int saveToFileAt(const char* deviceName, std::string data) {
        std::string name = deviceName;
        return saveToFile(&name[0], &data[0], static_cast<INT64>(data.size()));
    }
    // Names in the directory that are not the ones expected there (left-over temporaries).
    std::vector<std::string> tempFilesIn(const char* deviceDir) {
        std::vector<std::string> names;
        // With an error code the iterator does not throw on a missing directory; it is at its end
        // at once and the result is an empty list.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root().path(deviceDir), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".tmp.") != std::string::npos) names.push_back(name);
        }
        return names;
    }
};

TEST_F(ParameterFileTest, RoundTripReproducesTheArrayByteForByte) {
    // The extremes of both fields are here: a key of 4294967295 shows that keys are unsigned, and
    // the two INT32 limits that values keep their sign and full width.
    std::vector<KeyVal> written = {{34, 50}, {4294967295u, -5}, {0, 0}, {2337, INT32_MIN}, {8001, INT32_MAX}};
    const std::string out =
        captureStdout([&] { EXPECT_EQ(keyValToFileAt(kParamFile, written), SNS_SUCCESS); });
    EXPECT_EQ(out, "");

    const std::string file = root().readFile(kParamFile);
    EXPECT_EQ(file, bytesOf(written));
    // Little-endian key then value.
    EXPECT_EQ(file.substr(0, 8), std::string("\x22\0\0\0\x32\0\0\0", 8));

    // The sevens occur nowhere in the written data, so a read that reports success but leaves a
    // record untouched fails the comparison, even for the record {0, 0}.
    std::vector<KeyVal> read(written.size(), KeyVal{7, 7});
    EXPECT_EQ(keyValFromFileAt(kParamFile, read), SNS_SUCCESS);
    EXPECT_EQ(bytesOf(read), bytesOf(written));
    EXPECT_TRUE(tempFilesIn(kConfigDir).empty());
}

// Reference files written outside the library: every build (x86-64, armhf) writes these
// very bytes from the same values and reads them back, so a camera and a PC exchange files.
TEST_F(ParameterFileTest, GoldenFilesAreWrittenAndReadOnEveryBuild) {
    const std::string golden = std::string(SENSOR_SOURCE_DIR) + "/tests/data/golden/";
    const std::vector<KeyVal> values = {
        {8000, 1}, {34, 50}, {2337, -1}, {4294967295u, INT32_MIN}, {9406, INT32_MAX}, {0, 0},
    };
    const std::string goldenParams = readHostFile(golden + "sensor0.cfg");
    const std::string goldenVersion = readHostFile(golden + "snsversion.cfg");
    // Six records of 8 bytes make 48. These asserts also stop the test when a golden file could
    // not be opened and came back empty.
    ASSERT_EQ(goldenParams.size(), 8 * values.size());
    ASSERT_EQ(goldenVersion.size(), 4u);

    std::vector<KeyVal> written = values;
    EXPECT_EQ(keyValToFileAt(kParamFile, written), SNS_SUCCESS);
    EXPECT_EQ(root().readFile(kParamFile), goldenParams);
    EXPECT_EQ(setVersion(8), 0);
    EXPECT_EQ(root().readFile(SNS_VERSION_FILE), goldenVersion);

    // The golden bytes are put in place again, so that the reading half rests on them and not on
    // what the writing half has just produced.
    root().writeFile(kParamFile, goldenParams);
    root().writeFile(SNS_VERSION_FILE, goldenVersion);
    std::vector<KeyVal> read(values.size(), KeyVal{7, 7});
    EXPECT_EQ(keyValFromFileAt(kParamFile, read), SNS_SUCCESS);
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].key, values[i].key);
        EXPECT_EQ(read[i].value, values[i].value);
    }
    u32 version = 0;
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version, 8u);
}

TEST_F(ParameterFileTest, ReadCopiesWhatTheFileHoldsAndReportsTheRest) {
    // Keys and values differ from those the caller's array starts with, so each record of the
    // result shows whether it came from the file.
    const std::vector<KeyVal> onDisk = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};
    const std::string path = std::string(kParamFile);
    const std::string missingOpen = assertionPair("file.open(file_name)", "file_name(" + path + ")\n");
    // Builds the report on a length that does not fit. nSize is in bytes and is -1 when the open
    // failed; three records need 24, so a file of two gives nSize(16).
    auto lengthCheck = [&](int nSize) {
        return assertionPair("nSize == sizeof(KeyVal)*p_nKeyValNum",
                             "file_name(" + path + ") nSize(" + std::to_string(nSize) +
                                 ") sizeof(KeyVal) = 8, p_nKeyValNum(3)\n");
    };
    struct Case {
        const char* name;
        int fileRecords;  // -1: no file
        // Leading records of the caller's array that the read overwrites; the others must keep
        // what they held.
        size_t copied;
        // The reports expected, which must also be the full number of them: the total is compared
        // with the size of this list.
        std::vector<std::string> lines;
        int result;
    };
    // A missing file gives two reports, the failed open and then the length check with -1, and has
    // a result code of its own. A file that is too short still delivers its whole records before
    // the error. One that is too long is no error: of 32 bytes the first 24 are taken.
    const Case cases[] = {
        {"missing", -1, 0, {missingOpen, lengthCheck(-1)}, SNS_ERR_NO_FILE},
        {"empty", 0, 0, {lengthCheck(0)}, SNS_ERR_FILE_SIZE},
        {"short", 2, 2, {lengthCheck(16)}, SNS_ERR_FILE_SIZE},
        {"exact", 3, 3, {}, SNS_SUCCESS},
        {"long", 4, 3, {}, SNS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left, since the row without a file writes nothing itself.
        root().remove(kParamFile);
        if (c.fileRecords >= 0) {
            root().writeFile(kParamFile,
                             bytesOf(std::vector<KeyVal>(onDisk.begin(), onDisk.begin() + c.fileRecords)));
        }
        std::vector<KeyVal> records = {{100, -100}, {101, -101}, {102, -102}};
        std::vector<KeyVal> expected = records;
        // Lays the copied records over the caller's own. For "short" this gives {1, 10}, {2, 20},
        // {102, -102}.
        std::copy(onDisk.begin(), onDisk.begin() + static_cast<long>(c.copied), expected.begin());

        const std::string out =
            captureStdout([&] { EXPECT_EQ(keyValFromFileAt(kParamFile, records), c.result); });
        EXPECT_EQ(bytesOf(records), bytesOf(expected));
        EXPECT_EQ(assertionCount(out), static_cast<int>(c.lines.size())) << out;
        for (const std::string& line : c.lines) EXPECT_THAT(out, HasSubstr(line));
    }
}

TEST_F(ParameterFileTest, WholeFileHelpers) {
    root().writeFile("/tmp/four.bin", "abcd");
    // Larger than the longest load asked for below, which is 5 bytes, and zeroed so that the four
    // bytes loaded end in a null and can be compared as a string.
    char buf[8] = {0};
    std::string out = captureStdout([&] {
        EXPECT_EQ(getFileLen("/tmp/four.bin"), 4);
        EXPECT_EQ(loadFromFile("/tmp/four.bin", buf, 4), 4);
        EXPECT_EQ(loadFromFile("/tmp/four.bin", buf, 5), -1);  // fewer bytes than asked for
        EXPECT_EQ(loadFromFile("/tmp/four.bin", buf, -1), -1);
        EXPECT_EQ(loadFromFile("/tmp/none.bin", buf, 4), -1);
    });
    // The first load filled the buffer, and the three failing ones after it must leave those four
    // bytes readable.
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(out, "");

    // The two helpers differ on a missing file: getFileLen prints a report, while loadFromFile
    // above fails without output and leaves reporting to its caller.
    out = captureStdout([&] { EXPECT_LT(getFileLen("/tmp/none.bin"), 0); });
    EXPECT_THAT(out, HasSubstr(assertionPair("file.open(file_name)", "file_name(/tmp/none.bin)")));
}

TEST_F(ParameterFileTest, VersionFileOfFourBytesOrMore) {
    struct Case {
        int size;  // -1: no file
        int result;
        u32 version;
    };
    // Four bytes make the version, lowest byte first: 01 02 03 04 is read as 0x04030201. A fifth
    // byte is ignored. The 77 in the failing rows is the value the variable starts with.
    const Case cases[] = {{-1, -1, 77}, {0, -1, 77},        {1, -1, 77},       {2, -1, 77},
                          {3, -1, 77},  {4, 0, 0x04030201}, {5, 0, 0x04030201}};
    const std::string bytes("\x01\x02\x03\x04\x05", 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        root().remove(SNS_VERSION_FILE);
        if (c.size >= 0) root().writeFile(SNS_VERSION_FILE, bytes.substr(0, static_cast<size_t>(c.size)));
        u32 version = 77;
        EXPECT_EQ(getVersion(&version), c.result);
        EXPECT_EQ(version, c.version);  // a short file leaves the out value alone
    }

    EXPECT_EQ(setVersion(8), 0);
    EXPECT_EQ(root().readFile(SNS_VERSION_FILE), std::string("\x08\0\0\0", 4));
    u32 version = 0;
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version, 8u);
}

// Without the directory no file can be created. One call then gives two reports, one for the open
// and one for the length that was not written.
TEST_F(ParameterFileTest, WriteIntoMissingDirectoryReportsOpenAndLength) {
    fs::remove_all(root().path(kConfigDir));
    const std::string out = captureStdout([&] { EXPECT_EQ(setVersion(8), -1); });
    EXPECT_THAT(out, HasSubstr(assertionPair("file.open(file_name, KvFile::modeWrite | KvFile::modeTruncate)",
                                             "file_name(/mnt/mtd/code/config_file/snsversion.cfg)\n")));
    EXPECT_THAT(out,
                HasSubstr(assertionPair("file_len == (nSize=file.write(data, file_len))", "file_len(4)\n")));
    // The exact count shows that the caller of the failing helper adds no third report of the same
    // failure.
    EXPECT_EQ(assertionCount(out), 2);

    std::vector<KeyVal> records = {{34, 50}};
    // The same failure reaches the caller differently here: setVersion gives -1, while
    // keyValToFile turns it into SNS_ERR_NOT_STORED, and its length report counts records instead
    // of bytes.
    const std::string out2 =
        captureStdout([&] { EXPECT_EQ(keyValToFileAt(kParamFile, records), SNS_ERR_NOT_STORED); });
    EXPECT_THAT(out2, HasSubstr(assertionPair("nSize == sizeof(KeyVal)*p_nKeyValSum",
                                              "nSize(-1) sizeof(KeyVal) = 8, p_nKeyValNum(1)\n")));
    EXPECT_EQ(assertionCount(out2), 2);
}

// A write cut short (here by a file-size cap, as a full flash would) must leave the file
// that was there before whole, and no temporary behind.
TEST_F(ParameterFileTest, FailedWriteLeavesThePreviousFileWhole) {
    // Eight records take 64 bytes, well over the cap used below, so the write of the new set is
    // cut off part of the way through.
    std::vector<KeyVal> before(8, KeyVal{1, 1});
    ASSERT_EQ(keyValToFileAt(kParamFile, before), SNS_SUCCESS);
    ASSERT_EQ(saveToFileAt(SNS_VERSION_FILE, "old!"), 4);
    root().setDebugLevel(-1);  // nothing may be written to captured output under the cap

    std::vector<KeyVal> after(8, KeyVal{2, 2});
    {
        // Twenty bytes is less than both the 64 bytes of records and the 40 bytes of text, so both
        // writes start and then fail. The cap ends with this block, before the test prints or
        // writes anything more.
        FileSizeLimit cap(20);
        EXPECT_EQ(keyValToFileAt(kParamFile, after), SNS_ERR_NOT_STORED);
        EXPECT_LT(saveToFileAt(SNS_VERSION_FILE, std::string(40, 'x')), 0);
    }
    EXPECT_EQ(root().readFile(kParamFile), bytesOf(before));
    EXPECT_EQ(root().readFile(SNS_VERSION_FILE), "old!");
    EXPECT_TRUE(tempFilesIn(kConfigDir).empty());
}

TEST_F(ParameterFileTest, FailedReplaceIsReportedAndCleanedUp) {
    // A directory in the file's place cannot be replaced by a file.
    fs::create_directories(root().path("/mnt/mtd/code/config_file/blocked/inner"));
    const std::string out =
        captureStdout([&] { EXPECT_EQ(saveToFileAt("/mnt/mtd/code/config_file/blocked", "data"), -1); });
    EXPECT_THAT(out, HasSubstr("0 == rename(szTmpName, file_name)   ~~~Assertion failed."));
    // The inner directory keeps the target from being empty, and its survival shows that the
    // failed call did not clear the way for the new file.
    EXPECT_TRUE(fs::is_directory(root().path("/mnt/mtd/code/config_file/blocked/inner")));
    // The temporary is made beside its target, here in the config directory, so this is where one
    // left after the refused rename would show.
    EXPECT_TRUE(tempFilesIn(kConfigDir).empty());
}

// Builds the fault for a table row. Rows that leave keep at -1 have the call refused outright; the
// short write passes 5 to let part of the data through before the error.
Fault failure(int error, long long keep = -1) {
    Fault fault;
    fault.error = error;
    fault.keep = keep;
    return fault;
}

// Each step of a staged write refused by the device: the writer reports the write as not
// done and the previous file stays whole. Only a failed directory sync comes after the
// replace; the new content is then in place but not known to be durable, so that too is
// no success.
TEST_F(ParameterFileTest, RefusedStepsAreReportedAsNotStored) {
    struct Row {
        const char* name;
        Op op;
        Fault fault;
        const char* match;  // name the faulty call works on
        // True when the step fails after the rename, so that the new content is already in place
        // although the call reports an error.
        bool replaced;
    };
    // The steps up to the sync are known by the temporary's name. The rename is known by the name
    // it gives the file, which holds no ".tmp.", and the directory sync by the directory.
    const Row rows[] = {
        {"create", Op::Open, failure(EIO), ".tmp.", false},
        {"write", Op::Write, failure(EIO), ".tmp.", false},
        {"full device, nothing written", Op::Write, failure(ENOSPC), ".tmp.", false},
        {"full device, short write", Op::Write, failure(ENOSPC, 5), ".tmp.", false},
        {"fsync", Op::Sync, failure(EIO), ".tmp.", false},
        {"rename", Op::Rename, failure(EROFS), "config_file/", false},
        {"directory fsync", Op::SyncDir, failure(EIO), "config_file", true},
    };
    std::vector<KeyVal> before(8, KeyVal{1, 1});
    std::vector<KeyVal> after(8, KeyVal{2, 2});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes away what the previous row armed, as the two writes that set up the old files must
        // succeed.
        kvfilefaults::reset();
        ASSERT_EQ(keyValToFileAt(kParamFile, before), SNS_SUCCESS);
        ASSERT_EQ(saveToFileAt(SNS_VERSION_FILE, "old!"), 4);

        kvfilefaults::failNth(row.op, 1, row.fault, row.match);
        std::string out =
            captureStdout([&] { EXPECT_EQ(keyValToFileAt(kParamFile, after), SNS_ERR_NOT_STORED); });
        EXPECT_GE(assertionCount(out), 1) << out;
        EXPECT_EQ(root().readFile(kParamFile), bytesOf(row.replaced ? after : before));

        // Armed a second time, because failNth picks out one call and the write above has used it
        // up. setVersion must meet the same refusal on its own.
        kvfilefaults::failNth(row.op, 1, row.fault, row.match);
        out = captureStdout([&] {
            EXPECT_EQ(setVersion(9), -1);
            EXPECT_TRUE(root().exists(SNS_VERSION_FILE));
        });
        EXPECT_GE(assertionCount(out), 1) << out;
        // After a failed directory sync the file already holds the bytes of 9, yet setVersion
        // returned -1: a caller may not take -1 to mean that the old version is still there.
        EXPECT_EQ(root().readFile(SNS_VERSION_FILE), row.replaced ? std::string("\x09\0\0\0", 4) : "old!");
        EXPECT_TRUE(tempFilesIn(kConfigDir).empty());
    }
}

// The temporary is written through the descriptor that created it: a link swapped in for
// its name after the create is never followed. The rename is made durable by a sync of
// the directory.
TEST_F(ParameterFileTest, WritePathOpensNoNameTwiceAndSyncsTheDirectory) {
    root().writeFile("/tmp/victim", "keep");
    const std::string victim = root().path("/tmp/victim");
    // Filled by the hook in the order of the calls, to be compared with the expected sequence at
    // the end.
    std::vector<std::pair<Op, std::string>> calls;
    kvfilefaults::setHook([&](Op op, const std::string& name) {
        calls.emplace_back(op, name);
        // Reopening an existing temporary by name: swap a link in for it first.
        std::error_code ec;
        // The hook runs before the call it is told of. At the first open the temporary does not
        // exist yet, so nothing is swapped; a second open by name would find a regular file here,
        // get the link instead and write into the victim.
        if (op == Op::Open && name.find(".tmp.") != std::string::npos && fs::is_regular_file(name, ec)) {
            fs::remove(name, ec);
            fs::create_symlink(victim, name, ec);
        }
        // A default Fault lets the call go ahead, so the hook watches the write without disturbing
        // it.
        return Fault();
    });
    std::vector<KeyVal> records(8, KeyVal{3, 3});
    EXPECT_EQ(keyValToFileAt(kParamFile, records), SNS_SUCCESS);
    // The hook refers to local variables of this test, so it is taken out before they go out of
    // scope.
    kvfilefaults::reset();

    EXPECT_EQ(root().readFile("/tmp/victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(root().path(kParamFile)));
    EXPECT_EQ(root().readFile(kParamFile), bytesOf(records));

    std::vector<Op> ops;
    for (const auto& call : calls) ops.push_back(call.first);
    // The single open proves that the name is not used again. The order matters too: the data is
    // synced before the rename, so the final name does not come to stand for content that is not
    // yet on the device.
    EXPECT_EQ(ops, (std::vector<Op>{Op::Open, Op::Write, Op::Sync, Op::Rename, Op::SyncDir}));
    // EXPECT_EQ does not stop the test, so the size is checked again before the calls are indexed.
    if (ops.size() == 5) {
        EXPECT_EQ(calls[3].second, root().path(kParamFile));
        // The empty component adds a trailing slash, the form in which the directory's name
        // reaches the hook.
        EXPECT_EQ(fs::path(calls[4].second).lexically_normal(),
                  fs::path(root().path(kConfigDir)).lexically_normal() / "");
    }
}

// Parameter and version files are never read through a link, wherever it points; a
// link is a file that cannot be read, as is one the device fails to read.
TEST_F(ParameterFileTest, UnreadableFilesAreToldApartFromMissingOnes) {
    // The content behind the links is valid and of the right length, so a reader that followed
    // them would succeed, with 99 in the records or 8 as the version.
    std::vector<KeyVal> outside(3, KeyVal{34, 99});
    root().writeFile("/tmp/outside.cfg", bytesOf(outside));
    root().writeFile("/tmp/outside.ver", std::string("\x08\0\0\0", 4));
    fs::create_symlink(root().path("/tmp/outside.cfg"), root().path(kParamFile));
    fs::create_symlink(root().path("/tmp/outside.ver"), root().path(SNS_VERSION_FILE));

    std::vector<KeyVal> records(3, KeyVal{1, 1});
    captureStdout([&] { EXPECT_EQ(keyValFromFileAt(kParamFile, records), SNS_ERR_NOT_READ); });
    EXPECT_EQ(bytesOf(records), bytesOf(std::vector<KeyVal>(3, KeyVal{1, 1})));
    u32 version = 77;
    EXPECT_EQ(getVersion(&version), -1);
    EXPECT_EQ(version, 77u);

    // The link is removed first, so that the file written next is a regular one with the same good
    // content and a failing read can come from the armed error alone.
    root().remove(kParamFile);
    root().writeFile(kParamFile, bytesOf(outside));
    // A refused open gives SNS_ERR_NOT_READ and not SNS_ERR_NO_FILE: the file is there, and the
    // caller is told so.
    for (Op op : {Op::Open, Op::Read}) {
        SCOPED_TRACE(kvfilefaults::opName(op));
        kvfilefaults::failAll(op, EIO, "sensor0.cfg");
        captureStdout([&] { EXPECT_EQ(keyValFromFileAt(kParamFile, records), SNS_ERR_NOT_READ); });
    }
}

// With aborting switched on, the abort report of a failed check names the function the
// host called, whichever step of it failed.
TEST_F(ParameterFileTest, AbortReportNamesThePublicFunction) {
    struct Row {
        const char* name;
        std::function<void()> fail;
        const char* signature;  // as a regular expression
    };
    // Wraps a call so that the directory is removed just before it, at the time the row runs and
    // not while the table is built. The call is captured by value because the lambda outlives the
    // parameter.
    auto inMissingDir = [this](const std::function<void()>& call) {
        return [this, call] {
            fs::remove_all(root().path(kConfigDir));
            call();
        };
    };
    std::vector<KeyVal> records(3, KeyVal{34, 50});
    // The report carries the file helper whose check fails: setVersion appears as saveToFile and
    // initSysConf as getFileLen. Parentheses and asterisks are escaped since the signatures are
    // matched as regular expressions.
    const Row rows[] = {
        {"keyValFromFile, no file", [&] { keyValFromFileAt(kParamFile, records); },
         "int keyValFromFile\\(char\\*, KeyVal\\*, u32\\)"},
        {"keyValToFile, no directory", inMissingDir([&] { keyValToFileAt(kParamFile, records); }),
         "int keyValToFile\\(char\\*, KeyVal\\*, u32\\)"},
        {"keyValToFile, rename refused",
         [&] {
             kvfilefaults::failAll(Op::Rename, EROFS, "sensor0.cfg");
             keyValToFileAt(kParamFile, records);
         },
         "int keyValToFile\\(char\\*, KeyVal\\*, u32\\)"},
        {"saveToFile, fsync refused",
         [&] {
             kvfilefaults::failAll(Op::Sync, EIO, "four.bin");
             saveToFileAt("/tmp/four.bin", "abcd");
         },
         "int saveToFile\\(char\\*, char\\*, INT64\\)"},
        {"setVersion, no directory", inMissingDir([] { setVersion(8); }),
         "int saveToFile\\(char\\*, char\\*, INT64\\)"},
        {"getFileLen, no file", [] { getFileLen("/tmp/none.bin"); }, "INT64 getFileLen\\(const char\\*\\)"},
        {"initSysConf, no style document",
         [this] {
             root().remove("/hd1/moduleConfig/sensorConfig/style/Style.xml");
             SysConfig conf;
             initSysConf(1, ModuleConfigure(), &conf);
         },
         "INT64 getFileLen\\(const char\\*\\)"},
    };
    root().setDebugLevel(1, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The child's changes to the files stay.
        fs::create_directories(root().path(kConfigDir));
        // The statement runs in a child process, so faults armed by a row end with it and need no
        // reset. Its standard output is discarded; the pattern is matched against standard error,
        // where the abort report goes.
        EXPECT_DEATH(
            {
                if (std::freopen("/dev/null", "w", stdout) != nullptr) row.fail();
            },
            std::string(": ") + row.signature + ": Assertion `bRet' failed");
    }
}

// Only the library's own temporaries, and only those no write is using, are removed.
TEST_F(ParameterFileTest, StaleTemporariesOfOwnNamesAreRemoved) {
    // A target name the library writes, then ".tmp." and two numbers. The names cover both kinds
    // of parameter file, the version file and the merged style document in another directory.
    const std::vector<std::string> stale = {
        "/mnt/mtd/code/config_file/sensor0.cfg.tmp.123.4",
        "/mnt/mtd/code/config_file/sensor-thermal1.cfg.tmp.9.10",
        "/mnt/mtd/code/config_file/snsversion.cfg.tmp.1.0",
        "/tmp/merge_style.xml.tmp.77.3",
    };
    // Each name misses the pattern in one way: no suffix at all, a foreign name before it, a
    // letter where the first number belongs, or more text after the second number.
    const std::vector<std::string> kept = {
        "/mnt/mtd/code/config_file/sensor0.cfg",
        "/mnt/mtd/code/config_file/notes.txt.tmp.1.2",
        "/mnt/mtd/code/config_file/sensor0.cfg.tmp.x.1",
        "/mnt/mtd/code/config_file/sensor0.cfg.tmp.1.2.bak",
        "/tmp/other.xml.tmp.1.2",
    };
    for (const std::string& name : stale) root().writeFile(name, "x");
    for (const std::string& name : kept) root().writeFile(name, "x");

    // A sweep while a write is between its create and its rename leaves that one alone.
    bool swept = false;
    kvfilefaults::setHook([&](Op op, const std::string&) {
        if (op == Op::Sync && !swept) {
            // Set before the sweep starts, so a later sync cannot begin another one.
            swept = true;
            sensorinternal::removeStaleTemporaries();
        }
        return Fault();
    });
    std::vector<KeyVal> records(4, KeyVal{5, 5});
    // Success depends on the sweep in the hook: had it removed the temporary in use, the rename
    // that follows the sync would have found nothing to rename.
    EXPECT_EQ(keyValToFileAt("/mnt/mtd/code/config_file/sensor1.cfg", records), SNS_SUCCESS);
    kvfilefaults::reset();
    EXPECT_TRUE(swept);
    EXPECT_EQ(root().readFile("/mnt/mtd/code/config_file/sensor1.cfg"), bytesOf(records));

    for (const std::string& name : stale) EXPECT_FALSE(root().exists(name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(root().exists(name)) << name;
}

}  // namespace
