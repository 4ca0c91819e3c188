#include "PathWatch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace sensorlog {

namespace {

constexpr uint32_t kEventsTag = 1;
constexpr uint32_t kMountsTag = 2;

// The directory that holds the file, or the deepest existing one on its way: its entries
// appearing, going or changing (a change of mode changes whether the file can be read).
constexpr uint32_t kNamedMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file itself: a write through another name (a file mounted over it, a hard link)
// tells only the directory of that name, and the file.
constexpr uint32_t kFileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// What changes the content or the readability of the file that is there.
constexpr uint32_t kContentEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
// Every directory and link above it: its own going and its attributes. Their other entries
// change often (/tmp) and concern no one; a change of the way moves or removes one of them.
// A link or directory that something still holds when it is replaced by a rename or
// removed does not go yet: only its link count changes, an attribute. A directory's mode
// decides whether the way can be taken at all.
constexpr uint32_t kWayMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;

// A whole queue fits in far fewer reads; a writer that outpaces the drain counts as lost.
constexpr int kMaxReads = 1024;
// A way that keeps changing while it is being watched.
constexpr int kWatchAttempts = 3;

// File systems that other machines change without a notice on this one.
constexpr unsigned long kRemoteFileSystems[] = {
    0x6969UL,      // NFS
    0x517BUL,      // SMB
    0xFF534D42UL,  // CIFS
    0xFE534D42UL,  // SMB2
    0x65735546UL,  // FUSE
    0x01021997UL,  // 9P
    0x00C36400UL,  // Ceph
    0x6B414653UL,  // AFS
    0x5346414FUL,  // OpenAFS
    0x73757245UL,  // Coda
    0x01161970UL,  // GFS2
    0x7461636FUL,  // OCFS2
};

bool isRemote(const char* dir) {
    struct statfs st;
    if (statfs(dir, &st) != 0) return false;
    const unsigned long type = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFUL;
    return std::find(std::begin(kRemoteFileSystems), std::end(kRemoteFileSystems), type) !=
           std::end(kRemoteFileSystems);
}

int lastError() { return errno != 0 ? errno : EIO; }

// The calling thread's own files in /proc where there are such (Linux 3.17 on), else the
// process's.
const char* threadProcFile(const char* threadPath, const char* processPath) {
    static const bool s_bThreadSelf = access("/proc/thread-self", F_OK) == 0;
    return s_bThreadSelf ? threadPath : processPath;
}

const char* mountTable() { return threadProcFile("/proc/thread-self/mountinfo", "/proc/self/mountinfo"); }

// A fresh view of the mount table, taken as it is now: the first wait on it tells only
// of what changes after it was opened.
int openMountTable() { return ::open(mountTable(), O_RDONLY | O_CLOEXEC); }

void closeDescriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A failure because the way changed under the look: worth another attempt.
bool wayChanged(int error) { return error == ENOENT || error == ENOTDIR; }

// The kernel's own bound on links in one lookup.
constexpr int kMaxLinks = 40;

struct Way {
    int namedWd = -1;
    int fileWd = -1;
    bool namedIsFolder = true;
    char interest[NAME_MAX + 1] = {};
};

// dir + "/" + name into out; false when it does not fit.
bool join(char (&out)[PATH_MAX], const char* dir, const char* name) {
    const int n = snprintf(out, sizeof(out), "%s%s%s", dir, dir[1] == '\0' ? "" : "/", name);
    return n >= 0 && static_cast<size_t>(n) < sizeof(out);
}

// The directory part of an absolute canonical path, in place ("/" at the top).
void cutToParent(char* dir) {
    char* slash = strrchr(dir, '/');
    if (slash == dir)
        slash[1] = '\0';
    else if (slash != nullptr)
        *slash = '\0';
}

// Watches the way to path on fd, resolving it one component at a time as a lookup does:
// every directory and link on it for its own going, the directory where the way ends
// (at the file, or at the first component that does not exist) for its entries, and the
// file. Each is watched before it is looked at, so whatever changes after the look is
// told. EAGAIN: the way changed while it was being watched.
int watchPath(int fd, const char* path, Way& way) {
    char resolved[PATH_MAX] = "/";  // canonical: no link, no dot
    char rest[PATH_MAX];            // the components still to resolve
    char candidate[PATH_MAX];
    char target[PATH_MAX];
    if (snprintf(rest, sizeof(rest), "%s", path) >= static_cast<int>(sizeof(rest))) return ENAMETOOLONG;
    int resolvedWd = -1;
    int links = 0;
    const char* next = rest;
    for (;;) {
        while (*next == '/') ++next;
        const size_t length = strcspn(next, "/");
        if (length == 0) return EINVAL;  // no file name
        if (length > NAME_MAX) return ENAMETOOLONG;
        char name[NAME_MAX + 1];
        memcpy(name, next, length);
        name[length] = '\0';
        const char* after = next + length;
        const bool last = after[strspn(after, "/")] == '\0';
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            if (last) return EINVAL;
            if (name[1] == '.') cutToParent(resolved);
            resolvedWd = -1;
            next = after;
            continue;
        }
        if (!join(candidate, resolved, name)) return ENAMETOOLONG;
        const int wd = inotify_add_watch(fd, candidate, kWayMask | IN_DONT_FOLLOW | IN_MASK_ADD);
        const int watchError = wd < 0 ? lastError() : 0;
        // A link can always be watched: one this process may not read is the file, which
        // every look tries anew.
        if (watchError != 0 && !wayChanged(watchError) && !(last && watchError == EACCES)) return watchError;
        struct stat st;
        const bool exists = lstat(candidate, &st) == 0;
        if (!exists && !wayChanged(errno)) return lastError();
        if (exists && wayChanged(watchError)) return EAGAIN;  // it came between the watch and the look
        if (exists && S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return ELOOP;
            const ssize_t n = readlink(candidate, target, sizeof(target) - 1);
            if (n < 0) return wayChanged(errno) || errno == EINVAL ? EAGAIN : lastError();
            target[n] = '\0';
            if (snprintf(candidate, sizeof(candidate), "%s%s", target, after) >=
                static_cast<int>(sizeof(candidate)))
                return ENAMETOOLONG;
            memcpy(rest, candidate, sizeof(rest));
            if (target[0] == '/') {
                strcpy(resolved, "/");
                resolvedWd = -1;
            }
            next = rest;
            continue;
        }
        if (exists && !last && S_ISDIR(st.st_mode)) {
            memcpy(resolved, candidate, sizeof(resolved));
            resolvedWd = wd;
            next = after;
            continue;
        }
        // The way ends here: at the file, or short of it where a component is missing or
        // not a directory, until that entry changes.
        way.namedIsFolder = last;
        memcpy(way.interest, name, length + 1);
        way.namedWd = inotify_add_watch(fd, resolved, kNamedMask | IN_MASK_ADD);
        if (way.namedWd < 0) return wayChanged(errno) ? EAGAIN : lastError();
        if (resolvedWd >= 0 && way.namedWd != resolvedWd) return EAGAIN;
        if (exists && last && watchError == 0) {
            way.fileWd = inotify_add_watch(fd, candidate, kFileMask | IN_DONT_FOLLOW | IN_MASK_ADD);
            if (way.fileWd != wd) return EAGAIN;
        }
        return isRemote(resolved) ? EREMOTE : 0;
    }
}

// A new epoll instance waiting on the mount table (for POLLPRI) and, unless -1, a queue
// of notices; -1 and errno when it cannot be had.
int openWaitOn(int mounts, int events) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) return -1;
    epoll_event interest = {};
    interest.events = EPOLLPRI;
    interest.data.u32 = kMountsTag;
    bool ok = epoll_ctl(epoll, EPOLL_CTL_ADD, mounts, &interest) == 0;
    interest.events = EPOLLIN;
    interest.data.u32 = kEventsTag;
    if (ok && events >= 0) ok = epoll_ctl(epoll, EPOLL_CTL_ADD, events, &interest) == 0;
    if (ok) return epoll;
    const int error = lastError();
    ::close(epoll);
    errno = error;
    return -1;
}

}  // namespace

MountNamespace currentMountNamespace() {
    MountNamespace ns;
    struct stat st;
    if (stat(threadProcFile("/proc/thread-self/ns/mnt", "/proc/self/ns/mnt"), &st) == 0) {
        ns.dev = st.st_dev;
        ns.ino = st.st_ino;
    }
    return ns;
}

PathWatch::~PathWatch() {
    stop();
    closeShared();
}

void PathWatch::closeShared() {
    closeDescriptor(m_nMounts);
    closeDescriptor(m_nEpoll);
}

// The mount table is that of the namespace the way is looked up in: entered another, the
// watch opens that one's.
int PathWatch::openShared(const MountNamespace& ns) {
    if (m_nEpoll >= 0 && ns == m_stNamespace) return 0;
    closeShared();
    int mounts = openMountTable();
    const int epoll = mounts >= 0 ? openWaitOn(mounts, -1) : -1;
    if (epoll < 0) {
        const int error = lastError();
        closeDescriptor(mounts);
        return error;
    }
    m_nEpoll = epoll;
    m_nMounts = mounts;
    m_stNamespace = ns;
    m_nOwner = getpid();
    return 0;
}

bool PathWatch::inherited() const { return m_nOwner >= 0 && m_nOwner != getpid(); }

int PathWatch::watch(const char* path, const MountNamespace& ns) {
    stop();
    // A relative path follows the working directory, whose changes nothing reports.
    if (path == nullptr || path[0] != '/') return EINVAL;
    const int shared = openShared(ns);
    if (shared != 0) return shared;
    // The mounts are taken as they are now: the way is looked at anew below.
    pollfd mounts = {m_nMounts, POLLPRI, 0};
    while (poll(&mounts, 1, 0) < 0 && errno == EINTR) {
    }
    int error = EAGAIN;
    for (int attempt = 0; attempt < kWatchAttempts && error == EAGAIN; ++attempt) {
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) return lastError();
        Way way;
        error = watchPath(fd, path, way);
        epoll_event interest = {};
        interest.events = EPOLLIN;
        interest.data.u32 = kEventsTag;
        if (error == 0 && epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, fd, &interest) != 0) error = lastError();
        if (error != 0) {
            ::close(fd);
            continue;
        }
        m_nEvents = fd;
        ++m_nGeneration;
        m_nNamedWd = way.namedWd;
        m_nFileWd = way.fileWd;
        m_bNamedIsFolder = way.namedIsFolder;
        memcpy(m_szInterest, way.interest, sizeof(m_szInterest));
    }
    return error;
}

void PathWatch::stop() {
    if (m_nEvents < 0) return;
    epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, m_nEvents, nullptr);
    closeDescriptor(m_nEvents);
    m_nNamedWd = -1;
    m_nFileWd = -1;
}

void PathWatch::dropInheritedDescriptors() {
    // No epoll_ctl: the epoll instance is the parent's as well.
    closeDescriptor(m_nEvents);
    closeShared();
    m_nOwner = -1;
    m_nNamedWd = -1;
    m_nFileWd = -1;
}

PathWatch::Change PathWatch::changes() {
    epoll_event ready[2];
    int n = 0;
    do {
        n = epoll_wait(m_nEpoll, ready, 2, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return kNothing;
    if (n < 0) return kLost;
    Change change = kNothing;
    for (int i = 0; i < n; ++i) change = std::max(change, ready[i].data.u32 == kMountsTag ? kPath : drain());
    return change;
}

PathWatch::Change PathWatch::drain() {
    alignas(inotify_event) char buffer[4096];
    Change change = kNothing;
    for (int reads = 0; reads < kMaxReads; ++reads) {
        const ssize_t n = ::read(m_nEvents, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN ? change : kLost;
        if (n == 0) return change;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            change = std::max(change, classify(*event));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return kLost;
}

// Another file in the folder (a new one, or none) needs the file watched anew: that is a
// change of the way, though the folder stays.
PathWatch::Change PathWatch::classify(const inotify_event& p_stEvent) const {
    if ((p_stEvent.mask & IN_Q_OVERFLOW) != 0) return kLost;
    const bool bContent = (p_stEvent.mask & kContentEvents) != 0;
    if (p_stEvent.wd == m_nFileWd) return bContent ? kFile : kPath;
    if (p_stEvent.wd == m_nNamedWd && p_stEvent.len > 0) {
        if (strcmp(p_stEvent.name, m_szInterest) != 0) return kNothing;
        return m_bNamedIsFolder && bContent ? kFile : kPath;
    }
    return kPath;  // the way itself, or a watch the kernel dropped
}

ChangeProbe::~ChangeProbe() { close(); }

int ChangeProbe::open() {
    close();
    m_nMounts = openMountTable();
    if (m_nMounts < 0) return lastError();
    m_nEpoll = openWaitOn(m_nMounts, -1);
    if (m_nEpoll < 0) {
        const int error = lastError();
        close();
        return error;
    }
    m_nOwner = getpid();
    return 0;
}

// A new instance rather than a removal from the old one: the queue followed so far may
// be closed already, and its number may name another file by now.
int ChangeProbe::follow(int eventsFd) {
    if (m_nMounts < 0) return EBADF;
    const int epoll = openWaitOn(m_nMounts, eventsFd);
    if (epoll < 0) return lastError();
    closeDescriptor(m_nEpoll);
    m_nEpoll = epoll;
    return 0;
}

bool ChangeProbe::quiet() {
    epoll_event ready;
    int n = 0;
    do {
        n = epoll_wait(m_nEpoll, &ready, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

void ChangeProbe::close() {
    closeDescriptor(m_nEpoll);
    closeDescriptor(m_nMounts);
    m_nOwner = -1;
}

bool ChangeProbe::inherited() const { return m_nOwner >= 0 && m_nOwner != getpid(); }

}  // namespace sensorlog
