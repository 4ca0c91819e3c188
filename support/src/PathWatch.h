// Tells whether the file at a path may have changed, without looking the path up: the
// kernel queues a notice for every change of the file, of the directories on its way and
// of the mounts, before the call that made the change returns. One non-blocking wait on
// one descriptor answers "nothing happened".
//
// Two changes come without a notice. A write through a shared mapping of the file, msync
// included, is told only when the mapping goes (the kernel reports the close of a written
// file then). A mount namespace that a thread enters is told by nothing: the caller looks
// at it now and then and watches anew in the new one.
#ifndef SUPPORT_PATH_WATCH_H
#define SUPPORT_PATH_WATCH_H

#include <limits.h>
#include <sys/types.h>

struct inotify_event;

namespace sensorlog {

// A mount namespace as the kernel tells one from another. Threads may each be in their
// own, and a thread may enter another at any time; nothing reports it.
struct MountNamespace {
    dev_t dev = 0;
    ino_t ino = 0;
};
inline bool operator==(const MountNamespace& a, const MountNamespace& b) { return a.dev == b.dev && a.ino == b.ino; }
inline bool operator!=(const MountNamespace& a, const MountNamespace& b) { return !(a == b); }
// The calling thread's; all zero where /proc does not tell.
MountNamespace currentMountNamespace();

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
    // does stands in until the next one appears. The way and the mounts are those of the
    // namespace ns, the calling thread's. 0, or the errno why it cannot be watched
    // (EREMOTE: a file system that other machines change unseen).
    int watch(const char* path, const MountNamespace& ns);
    void stop();
    bool watching() const { return m_nEvents >= 0; }
    // What happened since the last call. Never blocks; not for concurrent callers.
    Change changes();
    // In a forked child: the descriptors are the parent's too, and a drain here would take
    // the parent's notices. Drops them without touching the parent's.
    void dropInheritedDescriptors();
    // Whether the descriptors were set up by another process: a child made without the
    // fork handlers (the raw system call) finds its parent's here.
    bool inherited() const;

    // The queue of notices, for other waits on it (ChangeProbe); -1 while not watching.
    int eventsDescriptor() const { return m_nEvents; }
    // Counts the queues: another one each time the path is watched anew.
    unsigned generation() const { return m_nGeneration; }
    const MountNamespace& mountNamespace() const { return m_stNamespace; }

private:
    int openShared(const MountNamespace& ns);
    void closeShared();
    Change drain();
    Change classify(const inotify_event& p_stEvent) const;

    int m_nEpoll = -1;              // waits on the two below; kept while the namespace stays
    int m_nMounts = -1;             // the mount table: readable with POLLPRI after a mount change
    MountNamespace m_stNamespace;   // the one whose mounts m_nMounts tells of
    pid_t m_nOwner = -1;            // the process that opened the descriptors
    unsigned m_nGeneration = 0;
    int m_nEvents = -1;             // inotify, one per watched path
    int m_nNamedWd = -1;            // the deepest existing directory: its entries are looked at by name
    int m_nFileWd = -1;             // the file, when the folder and the file exist
    bool m_bNamedIsFolder = false;  // that directory holds the file itself
    char m_szInterest[NAME_MAX + 1] = {};  // the entry of that directory on the way
};

// One thread's look at whether a watch may have something to tell, which takes none of
// its notices: a wait of its own on the watch's queue (a queue stays readable until it is
// drained), and a view of the mounts of its own, since looking at a mount table's
// readiness takes it away. Two descriptors for each thread that uses one.
class ChangeProbe {
public:
    ChangeProbe() = default;
    ~ChangeProbe();
    ChangeProbe(const ChangeProbe&) = delete;
    ChangeProbe& operator=(const ChangeProbe&) = delete;

    // The mounts of the calling thread's namespace from now on; 0 or the errno.
    int open();
    bool isOpen() const { return m_nEpoll >= 0; }
    // Waits on this queue of notices instead of the one before; 0 or the errno.
    int follow(int eventsFd);
    // Nothing queued and no mount changed since the last look. Never blocks.
    bool quiet();
    // Closing inherited copies leaves the parent's instance and mount view as they are.
    void close();
    bool inherited() const;

private:
    int m_nEpoll = -1;
    int m_nMounts = -1;
    pid_t m_nOwner = -1;
};

}  // namespace sensorlog

#endif
