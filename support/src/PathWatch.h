// Tells whether the file at a path may have changed, without looking the path up: the
// kernel queues a notice for every change of the file, of the directories on its way and
// of the mounts, before the call that made the change returns. One non-blocking wait on
// one descriptor answers "nothing happened".
#ifndef SUPPORT_PATH_WATCH_H
#define SUPPORT_PATH_WATCH_H

#include <limits.h>

struct inotify_event;

namespace sensorlog {

class PathWatch {
public:
    // Ordered: a drain reports the weightiest of what it saw.
    enum Change {
        kNothing = 0,
        kFile = 1,  // the file itself was written or its attributes changed
        kPath = 2,  // another file, a directory on the way or a mount: watch the path again
        kLost = 3,  // notices were lost (queue overflow, a failed call): watch again, read again
    };

    PathWatch() = default;
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // Watches an absolute path whose directories need not exist yet: the deepest one that
    // does stands in until the next one appears. 0, or the errno why it cannot be watched
    // (EREMOTE: a file system that other machines change unseen).
    int watch(const char* path);
    void stop();
    bool watching() const { return m_nEvents >= 0; }
    // What happened since the last call. Never blocks; not for concurrent callers.
    Change changes();
    // In a forked child: the descriptors are the parent's too, and a drain here would take
    // the parent's notices. Drops them without touching the parent's.
    void dropInheritedDescriptors();

private:
    int openShared();
    Change drain();
    Change classify(const inotify_event& p_stEvent) const;

    int m_nEpoll = -1;              // waits on the two below; kept for the process's life
    int m_nMounts = -1;             // /proc/self/mountinfo: readable with POLLPRI after a mount change
    int m_nEvents = -1;             // inotify, one per watched path
    int m_nNamedWd = -1;            // the deepest existing directory: its entries are looked at by name
    int m_nFileWd = -1;             // the file, when the folder and the file exist
    bool m_bNamedIsFolder = false;  // that directory holds the file itself
    char m_szInterest[NAME_MAX + 1] = {};  // the entry of that directory on the way
};

}  // namespace sensorlog

#endif
