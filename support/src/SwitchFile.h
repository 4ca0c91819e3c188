// The debug switch file is looked at before every statement. Its content is read again
// only when the file may have changed since the last read; otherwise one stat decides.
#ifndef SUPPORT_SWITCH_FILE_H
#define SUPPORT_SWITCH_FILE_H
#include <sys/stat.h>
#include <time.h>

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
    Switches m_stSwitches = {1, false};
};

}  // namespace sensorlog

#endif
