// The host framework services: files, logger, clocks, shell, threads, locks, reference
// counts and text splitting.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <sensordll/function.h>
#include <sensordll/platform/GThread.h>
#include <sensordll/platform/KvFile.h>
#include <sensordll/platform/KvLogger.h>
#include <sensordll/platform/KvMutex.h>
#include <sensordll/platform/KvTime.h>
#include <sensordll/platform/RefCount.h>
#include <sensordll/platform/StringHandler.h>

#include "Checks.h"
#include "Context.h"

namespace compliance {
namespace {

// The scratch directory or the failure that there is none.
bool scratchOr(Context& c, std::string& dir, Result& failure) {
    // Each file check begins here and returns the failure when no directory can be had, so the
    // checks can build names under dir without testing it again.
    std::string error;
    dir = c.scratch(error);
    if (!dir.empty()) return true;
    failure = fail("a directory of the checks' own in /mnt/mtd/code/config_file", error);
    return false;
}

// The whole file as bytes. A file that cannot be opened gives an empty string, just as an empty
// file does, so callers compare with text they expect to find.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is closed on return, so the file can be opened, renamed
// or removed by the next statement.
bool writeAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

// Wraps a path for the shell, so that spaces and special characters in it reach the command as
// they are.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added and the text opened again: it's becomes 'it'\''s'.
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

long long now() { return KvMonotonicTime::getMicroseconds(); }

// Microseconds as milliseconds with one decimal: 12345 gives "12.3 ms".
std::string millis(long long micros) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << micros / 1000.0 << " ms";
    return out.str();
}

}  // namespace

// Takes one file through its life with a new file object for each stage: written, sized and read
// back, truncated, and at last closed by the destructor alone.
Result checkFileWriteRead(Context& c) {
    std::string dir;
    Result failure;
    if (!scratchOr(c, dir, failure)) return failure;
    const std::string name = dir + "/data";
    std::vector<char> data(5000);
    // The pattern runs through all 256 byte values before it repeats, as 7 has no common factor
    // with 256, so bytes that were shifted or swapped show up. Byte 0 is 3, byte 36 is 255 and
    // byte 37 wraps to 6.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);

    KvFile out;
    if (!out.open(name.c_str(), KvFile::modeWrite | KvFile::modeTruncate))
        return fail("open(name, modeWrite | modeTruncate) creates a missing file",
                    "it failed: " + errnoText(errno));
    const int written = out.write(data.data(), static_cast<u32>(data.size()));
    // A short count is a failure here; nothing is written a second time to make up for it.
    if (written != static_cast<int>(data.size()))
        return fail("write of 5000 bytes returns 5000", "it returned " + std::to_string(written));
    // Closed before the second object opens the file, so the length and content are those of a
    // finished file.
    out.close();

    KvFile in;
    if (!in.open(name.c_str(), KvFile::modeRead))
        return fail("the file just written opens for reading", "open failed: " + errnoText(errno));
    if (in.getLength() != static_cast<INT64>(data.size()))
        return fail(
            "getLength() gives 5000 after a write of 5000 bytes (parameter files are checked by size)",
            "it gives " + std::to_string(in.getLength()),
            "a write that reports bytes it did not store loses settings without a trace");
    // The buffer is larger than the file on purpose: read() must report what was there, 5000, and
    // not what was asked for, 6000.
    std::vector<char> back(6000);
    const int read = in.read(back.data(), static_cast<u32>(back.size()));
    if (read != static_cast<int>(data.size()))
        return fail("read of up to 6000 bytes of a 5000-byte file returns 5000",
                    "it returned " + std::to_string(read));
    // Vectors of different length are never equal, so the 1000 unused bytes are cut off before the
    // comparison.
    back.resize(data.size());
    if (back != data) return fail("the bytes read back are the bytes written", "they differ");
    in.close();

    KvFile again;
    // The length is asked for only if the open succeeded, and before any write or close, so the
    // truncation must come from the open itself.
    if (!again.open(name.c_str(), KvFile::modeWrite | KvFile::modeTruncate) || again.getLength() != 0)
        return fail("open(name, modeWrite | modeTruncate) of an existing file truncates it to 0 bytes",
                    "length " + std::to_string(again.getLength()) + " after the open");
    again.close();

    // Lives outside the block, so that the descriptor number can still be asked about once the
    // object is gone.
    int fd = -1;
    {
        KvFile scoped;
        scoped.open(name.c_str(), KvFile::modeRead);
        fd = scoped.getFileHandle();
        if (fd < 0)
            return fail("getFileHandle() of an open file is its descriptor",
                        "it gives " + std::to_string(fd));
    }
    // F_GETFD answers -1 for a number that is no open descriptor. This check opens nothing between
    // the end of the block and this line, which could otherwise be given the same number.
    if (::fcntl(fd, F_GETFD) != -1)
        return fail("the file object's destructor closes its file",
                    "descriptor " + std::to_string(fd) + " is still open");
    return ok("5000 bytes written, sized, read back, truncated; the destructor closes");
}

// One file object is reused for a row of opens that must be refused, and where the library acts on
// the reason, errno must give it. The names tried build on each other: target is created first,
// then linked to, then opened exclusively, then made unreadable.
Result checkFileErrors(Context& c) {
    std::string dir;
    Result failure;
    if (!scratchOr(c, dir, failure)) return failure;
    const std::string missing = dir + "/missing";
    KvFile f;
    // Cleared so that an error left over from an earlier call cannot pass for the one expected;
    // the same is done before the other errno tests.
    errno = 0;
    if (f.open(missing.c_str(), KvFile::modeRead))
        return fail("open of a missing file fails", "it succeeded");
    // Read before anything else that could change errno is called.
    if (errno != ENOENT)
        return fail(
            "open of a missing file fails with ENOENT: the library tells a first start (no file) from an "
            "unreadable file by it",
            "errno is " + errnoText(errno));
    if (f.read(&failure, 4) != -1 || f.write("x", 1) != -1)
        return fail("read and write after a failed open return -1", "they returned a count");
    // open(2) itself accepts a directory for reading, so the refusal has to come from the file
    // class.
    if (f.open(dir.c_str(), KvFile::modeRead))
        return fail("open of a directory as a file fails", "it succeeded");

    const std::string target = dir + "/target";
    const std::string link = dir + "/link";
    writeAll(target, "target");
    // When the link cannot be made, for example on a file system without symbolic links, this part
    // is skipped and not counted as a failure.
    if (::symlink(target.c_str(), link.c_str()) == 0) {
        if (f.open(link.c_str(), KvFile::modeRead | KvFile::modeNoFollow))
            return fail(
                "open with modeNoFollow refuses a symbolic link (stored files are never read through one)",
                "it opened the link's target");
        f.close();
    }
    errno = 0;
    // The target exists since the writeAll() above, so creating it exclusively has to fail.
    if (f.open(target.c_str(), KvFile::modeWrite | KvFile::modeExclusive))
        return fail("open with modeExclusive refuses an existing name", "it opened the file");
    if (errno != EEXIST)
        return fail(
            "the refusal of modeExclusive says EEXIST: the safe write picks another temporary name on it",
            "errno is " + errnoText(errno));
    // Permission bits do not stop root from reading, so the test below would prove nothing; the
    // check ends here and says so in its note.
    if (::geteuid() == 0)
        return ok("missing, directory, link and existing names refused (as root: no permission check)");
    ::chmod(target.c_str(), 0);
    errno = 0;
    const bool opened = f.open(target.c_str(), KvFile::modeRead);
    // Saved at once, because the chmod that gives the file its permissions back may change errno.
    // Both verdicts come after that chmod, so the file is readable again whichever way they go.
    const int err = errno;
    ::chmod(target.c_str(), 0644);
    if (opened) return fail("open of a file without read permission fails", "it succeeded");
    if (err != EACCES)
        return fail("open of a file without read permission fails with EACCES", "errno is " + errnoText(err));
    return ok("missing, unreadable, directory, link and existing names refused with their error codes");
}

// Reads a small file line by line, with a case in each line: plain text, nothing at all, and a
// carriage return before the line feed.
Result checkFileLines(Context& c) {
    std::string dir;
    Result failure;
    if (!scratchOr(c, dir, failure)) return failure;
    const std::string name = dir + "/lines";
    writeAll(name, "7\n\nlast\r\n");
    KvFile f;
    if (!f.open(name.c_str(), KvFile::modeRead)) return fail("the file opens", errnoText(errno));
    // Line endings of both kinds are removed, so "last\r\n" gives "last". The empty second line
    // and the end of the file give the same empty string, so a caller cannot tell them apart by
    // the result.
    const std::vector<std::string> expected = {"7", "", "last", ""};
    for (size_t i = 0; i < expected.size(); ++i) {
        // Each call goes on where the one before stopped, so the four calls have to run in this
        // order on one open file.
        const std::string line = f.ReadOneLine(f.getFileHandle());
        if (line != expected[i])
            return fail(
                "ReadOneLine gives \"7\", \"\", \"last\", then \"\" at the end of the file "
                "\"7\\n\\nlast\\r\\n\" "
                "(the debug switch file is read so)",
                "call " + std::to_string(i + 1) + " gave \"" + line + "\"");
    }
    return ok();
}

// Renames over a plain file and then over a symbolic link, and tells a true rename from a copy by
// the identity of the file, since the content would look the same after both.
Result checkFileRename(Context& c) {
    std::string dir;
    Result failure;
    if (!scratchOr(c, dir, failure)) return failure;
    const std::string from = dir + "/new";
    const std::string to = dir + "/old";
    writeAll(from, "new content");
    writeAll(to, "old content");
    // The identity of the source is taken before the rename, as its name is gone afterwards.
    struct stat before;
    ::stat(from.c_str(), &before);
    if (!KvFile::rename(from.c_str(), to.c_str()))
        return fail("rename over an existing file succeeds", "it failed: " + errnoText(errno));
    if (::access(from.c_str(), F_OK) == 0)
        return fail("the old name is gone after the rename", "it still exists");
    if (readAll(to) != "new content")
        return fail("the target holds the renamed file's content", "it holds \"" + readAll(to) + "\"");
    struct stat after;
    ::stat(to.c_str(), &after);
    // rename(2) keeps the inode, so the target must now have the number the source had. A copy
    // written over the target would leave the target its own inode.
    if (after.st_ino != before.st_ino || after.st_dev != before.st_dev)
        return fail(
            "rename moves the file in one step (the target becomes the renamed file)",
            "the target is another file: the content was copied over it",
            "a power cut during a copy leaves a half-written parameter file; the library's safe write "
            "relies on rename(2)");
    const std::string other = dir + "/other";
    const std::string link = dir + "/link";
    writeAll(other, "keep");
    // The first rename took this name away, so the source is written anew.
    writeAll(from, "through the link?");
    if (::symlink(other.c_str(), link.c_str()) == 0) {
        if (!KvFile::rename(from.c_str(), link.c_str()))
            return fail("rename over a symbolic link succeeds", errnoText(errno));
        struct stat st;
        // lstat() looks at the name itself and not at what a link points to: a regular file here
        // means the link was replaced. The file it pointed to must still hold "keep", or the
        // content went through the link.
        if (::lstat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || readAll(other) != "keep")
            return fail("rename replaces a symbolic link at the target, it does not write through it",
                        "the link's target changed or the link stayed");
    }
    return ok("an existing file and a link are replaced in one step");
}

// Tests the two steps around a rename: syncing the file before it and the directory after it. Only
// the answers can be checked here, not what has reached the device.
Result checkFileSync(Context& c) {
    std::string dir;
    Result failure;
    if (!scratchOr(c, dir, failure)) return failure;
    const std::string name = dir + "/synced";
    KvFile f;
    if (!f.open(name.c_str(), KvFile::modeWrite | KvFile::modeTruncate))
        return fail("the file opens", errnoText(errno));
    f.write("data", 4);
    // Called while the file is still open, since it works on the open file.
    if (!f.sync())
        return fail("sync() of a written file succeeds", "it failed: " + errnoText(errno),
                    "the library renames a parameter file into place only after it is on the device");
    f.close();
    if (!KvFile::syncDirectory(dir.c_str()))
        return fail("syncDirectory() of the parameter directory succeeds", "it failed: " + errnoText(errno),
                    "without it a rename of a parameter file may be lost in a power cut");
    // The counter-test: a version that reports success for everything would pass the two tests
    // above but not this one.
    if (KvFile::syncDirectory((dir + "/no-such-directory").c_str()))
        return fail("syncDirectory() of a missing directory fails", "it reported success");
    return ok();
}

// Looks at the parameter directory under the root itself and not at the scratch directory, and
// writes nothing there. Only a missing directory is a failure; lack of space or of write
// permission is a warning.
Result checkFileSpace(Context& c) {
    const std::string dir = c.path("/mnt/mtd/code/config_file");
    struct statvfs fs;
    if (::statvfs(dir.c_str(), &fs) != 0)
        return fail("the parameter directory /mnt/mtd/code/config_file exists", errnoText(errno));
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 100 blocks of 4096
    // bytes are 409600 bytes, or 400 KiB. The cast comes first so that the product is computed in
    // 64 bits where unsigned long has 32.
    const unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    const std::string space = std::to_string(freeBytes / 1024) + " KiB free";
    // Two causes end in the same warning: the file system is mounted read-only, or this process
    // may not write to the directory.
    if ((fs.f_flag & ST_RDONLY) != 0 || ::access(dir.c_str(), W_OK) != 0)
        return warn("the parameter directory is read-only (" + space + "): settings cannot be stored");
    // Every scheme's file and its temporary: a few KiB; less than this is a full device.
    if (freeBytes < 64 * 1024)
        return warn("only " + space + " in the parameter directory: the next write may fail");
    return ok(space + ", writable");
}

// Writes two entries and searches the file for them. Only their presence and order count, so the
// logger is free to add a time or a prefix.
Result checkLogger(Context& c) {
    std::string dir;
    Result failure;
    if (!scratchOr(c, dir, failure)) return failure;
    const std::string name = dir + "/SensorError.log";
    KvLogger logger;
    if (!logger.init(name.c_str(), 10240, 3)) return fail("init(path, 10240, 3) succeeds", "it failed");
    logger.writeLog("[sensor assert]", "first entry\n");
    logger.writeLog("[sensor assert]", "second entry\n");
    // Read while the logger still exists: entries have to be in the file when writeLog() returns,
    // not just after the logger is destroyed. A file that was never created reads as empty and
    // fails below.
    const std::string text = readAll(name);
    const size_t first = text.find("first entry");
    const size_t second = text.find("second entry");
    if (first == std::string::npos || second == std::string::npos || second < first)
        return fail("both entries in the log file, in order", "the file holds \"" + text + "\"");
    return ok();
}

// Checks each field against its own range, then the year for plausibility. The day is not compared
// with the length of the month, so 31 February would pass.
Result checkDeviceTime(Context&) {
    const KvDeviceTimeRecord t = KvDeviceTime::getCurrentTime();
    char text[64];
    // The text is made before the tests because the failure, the warning and the success all show
    // it.
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    // A second of 60 is accepted, as it occurs in a leap second.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60)
        return fail("a valid date and time of day (the time schedule reads the hour and minute)",
                    std::string("the device time reads ") + text);
    // A valid date in an early year is only a warning: the clock works but has probably not been
    // set.
    if (t.year < 2020) return warn(std::string("the device time reads ") + text + ": is the clock set?");
    return ok(std::string("device time ") + text);
}

// Two properties are tested: readings never go backwards, and the clock moves on during a wait.
// Equal readings are allowed, as two calls can fall within one microsecond.
Result checkMonotonicClock(Context& c) {
    long long previous = now();
    const long long start = previous;
    for (int i = 1; i <= 200; ++i) {
        // A pause at readings 40, 80, 120, 160 and 200 puts waits between some of the readings, so
        // the order is tested across them as well as in a tight run.
        if (i % 40 == 0) c.pause(1);
        const long long reading = now();
        if (reading < previous)
            return fail(
                "every reading of KvMonotonicTime at or after the one before",
                "it read " + std::to_string(reading) + " us after " + std::to_string(previous) + " us",
                "calm day/night spans run on this clock");
        previous = reading;
    }
    const long long before = now();
    c.pause(50);
    const long long moved = now() - before;
    // 50 ms are 50000 us. A wait that returns early fails here as well as a clock that runs slow.
    if (moved < 50000)
        return fail("the clock moves at least 50 ms across a 50 ms wait", "it moved " + millis(moved));
    return ok("200 readings over " + millis(now() - start));
}

// Measures waits on the monotonic clock. Too short is a failure, too long only a warning, since a
// busy machine may delay any wait.
Result checkWait(Context&) {
    struct Span {
        int seconds;
        int micros;
    };
    std::string note;
    bool slow = false;
    // One span is given in microseconds and the other in seconds, so each argument of KorvadTime
    // is tried alone.
    for (const Span span : {Span{0, 10000}, Span{1, 0}}) {
        const long long wanted = span.seconds * 1000000LL + span.micros;
        const long long begin = now();
        KorvadTime(span.seconds, span.micros).wait();
        const long long took = now() - begin;
        if (took < wanted)
            return fail("KorvadTime(" + std::to_string(span.seconds) + ", " + std::to_string(span.micros) +
                            ").wait() lasts at least " + millis(wanted),
                        "it returned after " + millis(took), "the worker's passes would come too often");
        note += (note.empty() ? "" : ", ") + millis(wanted) + " took " + millis(took);
        // Allows a quarter more plus 5 ms: the 10 ms wait may take up to 17.5 ms and the 1 s wait
        // up to 1255 ms. The loop goes on after an overrun, so the note has both figures.
        if (took > wanted + wanted / 4 + 5000) slow = true;
    }
    if (slow) return warn("waits overrun: " + note + "; day/night and schedule switches come late");
    return ok(note);
}

Result checkShellCommand(Context& c) {
    std::string dir;
    Result failure;
    if (!scratchOr(c, dir, failure)) return failure;
    // The exit code itself is expected. The raw status that system(3) returns for it on Linux
    // would be 768, which is 3 times 256.
    const int status = sy_system("exit 3", 30);
    if (status != 3)
        return fail("sy_system(\"exit 3\", 30) returns 3", "it returned " + std::to_string(status));
    const std::string victim = dir + "/to-remove";
    writeAll(victim, "x");
    // The path comes from the root the tool was given, so it is quoted in case it holds spaces or
    // characters special to the shell.
    const int removed = sy_system(("rm -f " + shellQuoted(victim)).c_str(), 30);
    // The file is looked for as soon as the call returns, so a command still running in the
    // background fails even with an answer of 0.
    if (removed != 0 || ::access(victim.c_str(), F_OK) == 0)
        return fail(
            "sy_system(\"rm -f FILE\", 30) returns 0 once the file is gone (the library removes parameter "
            "files so before it writes new ones)",
            "it returned " + std::to_string(removed) +
                (::access(victim.c_str(), F_OK) == 0 ? " with the file still there" : ""));
    return ok();
}

namespace {

// A worker body that counts its runs and pauses like the library's selection pass.
struct CountingBody {
    // The counters are atomic because the worker thread changes them while the check reads them.
    std::atomic<int> enters{0};
    std::atomic<int> runs{0};
    std::atomic<int> exits{0};
    // Stays at -1 until the thread has entered once; a 0 afterwards shows that no run of the body
    // came first.
    std::atomic<int> runsAtFirstEnter{-1};
    int enter() {
        int expected = -1;
        // The exchange takes place only while the value is still -1, so just the first entry is
        // recorded. After a restart the body has already run, and that count must not replace the
        // 0.
        runsAtFirstEnter.compare_exchange_strong(expected, runs.load());
        ++enters;
        return 0;
    }
    int body() {
        ++runs;
        // Each run lasts at least 10 ms, which keeps the thread from spinning and gives the checks
        // a pace to reckon with.
        KorvadTime(0, 10000).wait();
        return 0;
    }
    int exit() {
        ++exits;
        return 0;
    }
};

// Pauses until the body has run at least `runs` times; false after about two seconds.
bool waitForRuns(Context& c, const CountingBody& body, int runs) {
    // At most 100 pauses of 20 ms, which is 2 s; it ends sooner once the count is reached.
    for (int i = 0; i < 100 && body.runs.load() < runs; ++i) c.pause(20);
    return body.runs.load() >= runs;
}

}  // namespace

// Starts a thread, stops it and starts it again, and judges each stage by the counters of the
// body. The counters are never reset, so later stages compare with the count at the stop.
Result checkThread(Context& c) {
    // Declared before the thread, which calls into it through a pointer, so it is destroyed after
    // the thread.
    CountingBody counting;
    GThread thread(function<int>(bind_funcobj(&CountingBody::body, &counting)), "compliance",
                   function<int>(bind_funcobj(&CountingBody::enter, &counting)),
                   function<int>(bind_funcobj(&CountingBody::exit, &counting)));
    if (!thread.start()) return fail("start() succeeds", "it returned false");
    // Three runs and not one, to show that the thread repeats the body by itself.
    if (!waitForRuns(c, counting, 3))
        return fail("the body runs again and again after start()",
                    "it ran " + std::to_string(counting.runs.load()) + " times in 2 s");
    if (counting.enters.load() != 1 || counting.runsAtFirstEnter.load() != 0)
        return fail("onEnter runs once, before the first run of the body",
                    "it ran " + std::to_string(counting.enters.load()) + " times");
    if (!thread.stop()) return fail("stop() succeeds", "it returned false");
    // Taken after stop() has returned; a run that was still finishing during the call is allowed.
    const int stoppedAt = counting.runs.load();
    // Waits 100 ms in all. A body that takes about 10 ms would run several more times in that span
    // if the thread were still going.
    for (int i = 0; i < 5; ++i) c.pause(20);
    if (counting.runs.load() != stoppedAt)
        return fail(
            "the body no longer runs once stop() has returned (the library's reset relies on it)",
            "it ran " + std::to_string(counting.runs.load() - stoppedAt) + " more times after stop()");
    if (counting.exits.load() != 1)
        return fail("onExit runs once, after the last run",
                    "it ran " + std::to_string(counting.exits.load()) + " times");
    if (!thread.start())
        return fail("start() after stop() starts the thread again (every factory reset does it)",
                    "it returned false");
    // Two runs beyond the old count: a thread stopped at 5 has to reach 7. Waiting for a plain 2
    // would succeed at once on the runs of the first period.
    if (!waitForRuns(c, counting, stoppedAt + 2))
        return fail("the body runs again after the second start()", "it did not run");
    if (!thread.stop()) return fail("the second stop() succeeds", "it returned false");
    return ok();
}

// Two threads enter the same locked section again and again, and a counter inside it tells whether
// they ever meet there.
Result checkLock(Context&) {
    KvMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> ready{0};
    const int rounds = 2000;
    auto worker = [&] {
        // Each thread reports itself and waits for the other. Without this, one could finish all
        // its rounds before the other had begun, and nothing would be contested.
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
            mutex.Lock(__FILE__, __LINE__);
            // fetch_add() returns the count from before: 0 when this thread is alone, 1 when the
            // other is inside too. The flag is only ever set, so a single overlap in any round is
            // kept.
            if (inside.fetch_add(1) != 0) overlap = true;
            std::this_thread::yield();  // hand the other thread every chance to enter
            // Must come before Unlock(), or the other thread could enter, still find a 1 and
            // report an overlap that never was.
            inside.fetch_sub(1);
            mutex.Unlock(__FILE__, __LINE__);
        }
    };
    std::thread other(worker);
    // The calling thread is the second contender. It has to run the worker itself, as the other
    // thread waits until two are ready.
    worker();
    // Joined before the verdict, so that the flag is final and the mutex outlives its last user.
    other.join();
    if (overlap.load())
        return fail("one thread at a time between Lock and Unlock", "two threads were inside at once",
                    "the controller's settings would be changed by two threads");
    return ok(std::to_string(2 * rounds) + " entries from two threads, never two at once");
}

// Takes records for two pointers from the registry, counts one of them up and down, and gives both
// back before the counts are judged.
Result checkRefCount(Context&) {
    RefCountManager* manager = RefCountManager::getInstance();
    if (manager == nullptr) return fail("RefCountManager::getInstance() gives the registry", "it gives null");
    // Only the addresses of these two matter; their values are never looked at.
    int first = 0;
    int second = 0;
    ref_count* a = manager->retrieveRefCount(&first, "int");
    ref_count* b = manager->retrieveRefCount(&second, "int");
    // Two different pointers must get two different records, or releasing one object would count
    // against the other.
    if (a == nullptr || b == nullptr || a == b)
        return fail("one record per pointer",
                    a == b && a != nullptr ? "two pointers share a record" : "a null record");
    if (a->getPointer() != &first)
        return fail("getPointer() gives the pointer the record counts", "another pointer");
    if (a->lock() != 0) return fail("lock() returns 0", "it failed");
    // A new record is expected to start at 1, so the count goes to 2, then to 1, then to 0. The
    // results are kept and judged at the end, once both records have been returned.
    const bool incremented = a->inc_reference();
    const int left = a->dec_reference();
    const int last = a->dec_reference();
    // A record goes back only when its count has reached 0.
    if (last == 0) manager->returnbackRefCount(a, "int");
    a->unLock();
    b->lock();
    // This record was never counted up, so a single step releases its one reference.
    b->dec_reference();
    manager->returnbackRefCount(b, "int");
    b->unLock();
    if (!incremented || left != 1 || last != 0)
        return fail("from 1 reference: inc_reference() true, then dec_reference() gives 1 and 0",
                    std::string("inc_reference() ") + (incremented ? "true" : "false") +
                        ", dec_reference() " + std::to_string(left) + " and " + std::to_string(last));
    return ok();
}

Result checkSplit(Context&) {
    // The list is not empty at the start, which shows that split() appends and does not replace
    // what is there.
    std::vector<std::string> pieces = {"kept"};
    // The text has an empty piece before the first comma and another between the two in the
    // middle; both must be kept, so three commas give four pieces.
    StringHandler::split(",34,,2337", pieces, ",");
    const std::vector<std::string> expected = {"kept", "", "34", "", "2337"};
    if (pieces != expected) {
        std::string found;
        // Each piece is put in quotes so that empty ones can be seen in the message.
        for (const std::string& p : pieces) found += "\"" + p + "\" ";
        return fail("split(\",34,,2337\", list, \",\") appends \"\", \"34\", \"\", \"2337\" to the list",
                    found);
    }
    return ok();
}

}  // namespace compliance
