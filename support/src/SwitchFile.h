// The debug switch file is looked at before every statement. Its content is read again
// only when the file may have changed since the last read: the kernel's change notices
// tell, and where they cannot be had, one stat per statement and the file's stamp do.
#ifndef SUPPORT_SWITCH_FILE_H
#define SUPPORT_SWITCH_FILE_H
#include <sys/stat.h>
#include <time.h>

#include "PathWatch.h"

namespace sensorlog {

// What tells one content of a file from another without reading it.
struct FileStamp {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    timespec ctime;
};

FileStamp stampOf(const struct stat& p_stStat);
bool sameStamp(const FileStamp& a, const FileStamp& b);

// A rewrite within the timestamp tick of the last read leaves the stamp as it was, so a
// stamp whose modification time lies within one tick of the read proves nothing (the
// "racily clean" case). Whole-second stamps (flash file systems, FAT) get a tick of two
// seconds, finer stamps that of the kernel's coarse clock with room to spare.
bool tooRecentToTrust(const FileStamp& p_stStamp, const timespec& p_stReadTime);

struct Switches {
    int level;
    bool enAssert;
};

// What a missing file gives.
constexpr Switches kDefaultSwitches = {1, false};

// The switches of the last read together with the stamp of the file they came from.
class SwitchCache {
public:
    // The cached switches, when they still hold for a file with this stamp.
    bool lookup(const FileStamp& p_stStamp, Switches& p_stOut) const;
    // Switches read at p_stReadTime from a file with this stamp; a stamp too recent to
    // trust is not kept, so the next statement reads the file again.
    void remember(const FileStamp& p_stStamp, const timespec& p_stReadTime, const Switches& p_stSwitches);
    void forget() { m_bValid = false; }

private:
    bool m_bValid = false;
    FileStamp m_stStamp = {};
    Switches m_stSwitches = kDefaultSwitches;
};

// What one statement takes from the switch file.
struct SwitchLook {
    enum Notice {
        kNoNotice,
        kCannotWatch,  // from now on every statement looks the file up (error says why)
        kNoticesLost,  // the change notices overflowed: the file was read again
    };
    bool store;  // false: the file exists but cannot be read, so the values stay
    Switches switches;
    Notice notice;  // a warning for the caller to give once the look is done
    int error;
};

// The checks of the switch file at one path. Watched through change notices while they can
// be had; otherwise a stat per call, and every so many calls the watch is tried again.
// Not for concurrent callers.
class SwitchFileCheck {
public:
    static constexpr int kStatChecksBeforeRetry = 1000;

    // For a caller in the mount namespace ns: a watch set up in another is set up anew.
    SwitchLook check(const char* path, const MountNamespace& ns);
    // Another path: it is watched anew at the next check.
    void reset();
    // In a forked child, whose descriptors are the parent's too.
    void dropInheritedDescriptors();

    // Watched, and the switches of the last check hold until the watch tells otherwise.
    bool settled() const { return m_eMode == kWatching && m_bKnown; }
    const PathWatch& watch() const { return m_objWatch; }

private:
    enum Mode { kUnwatched, kWatching, kStatting };

    void startWatching(const char* path, const MountNamespace& ns, SwitchLook& p_stLook);
    // The look every statement made before there were notices: a stat, and a read unless
    // the cached stamp vouches for the last one.
    void lookUp(const char* path, SwitchLook& p_stLook);

    PathWatch m_objWatch;
    Mode m_eMode = kUnwatched;
    bool m_bKnown = false;  // watching: m_stSwitches hold for the file as it is now
    Switches m_stSwitches = kDefaultSwitches;
    SwitchCache m_objCache;
    int m_nStatChecks = 0;
};

// Statements of one thread between two looks at its mount namespace, which nothing reports
// entered; it is looked at besides at the thread's first statement and whenever the watch
// is set up anew. A look costs some twenty statements' checks.
constexpr int kStatementsPerNamespaceLook = 1000;

// What updateDebugLevel does, giving the switches in force for the statement: the file's
// as this statement found it, or the globals' when the file cannot be read. Other threads'
// statements may have written the globals since.
Switches takeSwitchFile();

}  // namespace sensorlog

#endif
