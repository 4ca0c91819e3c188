// KvFile on POSIX descriptors. Only line reading buffers: read() and write() take up
// the bytes read ahead first, so the file reads as one stream whichever calls are mixed.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <sensordll/platform/KvFile.h>

// A 32-bit build without _FILE_OFFSET_BITS=64 fails to open files past 2 GiB (EOVERFLOW)
// and cuts their length.
static_assert(sizeof(off_t) == 8, "KvFile needs 64-bit file offsets");

#include "FaultPoint.h"

namespace {

// Open flags for a mode; -1 when the mode asks for neither reading nor writing.
int openFlags(int mode) {
    const bool canRead = (mode & KvFile::modeRead) != 0;
    const bool canWrite = (mode & KvFile::modeWrite) != 0;
    int flags = O_CLOEXEC;
    if (canRead && canWrite) {
        flags |= O_RDWR;
    } else if (canWrite) {
        flags |= O_WRONLY;
    } else if (canRead) {
        flags |= O_RDONLY;
    } else {
        return -1;
    }
    if (canWrite && (mode & KvFile::modeTruncate) != 0) flags |= O_CREAT | O_TRUNC;
    if (canWrite && (mode & KvFile::modeExclusive) != 0) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    if ((mode & KvFile::modeNoFollow) != 0) flags |= O_NOFOLLOW;
    return flags;
}

// Transfers of more than INT_MAX bytes could not report their count.
u32 clampCount(u32 count) { return count > static_cast<u32>(INT_MAX) ? static_cast<u32>(INT_MAX) : count; }

using simfaults::Fault;
using simfaults::Op;

using simfaults::faultFor;

// Ends the process as a power cut would end the program: at once, nothing flushed.
void dieIf(const Fault& fault) {
    if (fault.killAfter) ::kill(::getpid(), SIGKILL);
}

// The fault's error as the failed call's result: errno set, false.
bool failWith(const Fault& fault) {
    dieIf(fault);
    errno = fault.error;
    return false;
}

// Sync calls that the fuzz build skips: start-up there must cost no device flushes.
int syncDescriptor(int fd) {
#ifdef SIM_FILE_NO_SYNC
    (void)fd;
    return 0;
#else
    return ::fsync(fd);
#endif
}

// The faulty rename of copyRename: the target rewritten in place, then the source removed.
bool copyOver(const char* from, const char* to) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buffer[4096];
    for (ssize_t n = 0; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;)
        ok = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
    ::close(in);
    if (out >= 0) ::close(out);
    return ok && ::unlink(from) == 0;
}

}  // namespace

KvFile::KvFile() : m_nFd(-1), m_nLineBegin(0), m_nLineEnd(0) {}

KvFile::~KvFile() { close(); }

bool KvFile::open(const char* name, int mode) {
    close();
    const int flags = openFlags(mode);
    if (name == nullptr || flags < 0) return false;
    const Fault fault = faultFor(Op::Open, name);
    if (fault.error != 0) return failWith(fault);
    int fd = -1;
    do {
        fd = ::open(name, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    m_nFd = fd;
    if (simfaults::armed()) m_strName = name;  // only the hook asks for it
    dieIf(fault);
    return true;
}

int KvFile::read(void* data, u32 count) {
    if (m_nFd < 0 || (data == nullptr && count > 0)) return -1;
    const Fault fault = faultFor(Op::Read, m_strName.c_str());
    if (fault.error != 0) {
        failWith(fault);
        return -1;
    }
    count = clampCount(count);
    char* p = static_cast<char*>(data);
    u32 done = m_nLineEnd - m_nLineBegin;
    if (done > count) done = count;
    if (done > 0) memcpy(p, m_szLine + m_nLineBegin, done);
    m_nLineBegin += done;
    while (done < count) {
        const ssize_t n = ::read(m_nFd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;  // end of file
        done += static_cast<u32>(n);
    }
    dieIf(fault);
    return static_cast<int>(done);
}

int KvFile::write(const void* data, u32 count) {
    if (m_nFd < 0 || (data == nullptr && count > 0)) return -1;
    // Bytes read ahead are not read yet: the write belongs where they begin.
    if (m_nLineEnd > m_nLineBegin) {
        if (::lseek(m_nFd, -static_cast<off_t>(m_nLineEnd - m_nLineBegin), SEEK_CUR) < 0) return -1;
        dropLineBuffer();
    }
    count = clampCount(count);
    const Fault fault = faultFor(Op::Write, m_strName.c_str());
    // A faulty write may store a part before it fails, as a device filling up does.
    u32 limit = count;
    if (fault.error != 0)
        limit = fault.keep <= 0 ? 0 : static_cast<u32>(std::min<long long>(fault.keep, count));
    const char* p = static_cast<const char*>(data);
    u32 done = 0;
    while (done < limit) {
        const ssize_t n = ::write(m_nFd, p + done, limit - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return -1;  // no progress: a full device, not worth spinning on
        done += static_cast<u32>(n);
    }
    if (fault.error != 0 && fault.silent) {
        dieIf(fault);
        return static_cast<int>(count);  // a device that loses the rest and says nothing
    }
    if (fault.error != 0) {
        failWith(fault);
        return -1;
    }
    dieIf(fault);
    return static_cast<int>(done);
}

bool KvFile::sync() {
    if (m_nFd < 0) {
        errno = EBADF;
        return false;
    }
    const Fault fault = faultFor(Op::Sync, m_strName.c_str());
    if (fault.error != 0) return failWith(fault);
    const bool ok = syncDescriptor(m_nFd) == 0;
    dieIf(fault);
    return ok;
}

void KvFile::close() {
    if (m_nFd < 0) return;
    // Not retried on EINTR: on Linux the descriptor is released either way.
    ::close(m_nFd);
    m_nFd = -1;
    dropLineBuffer();
    m_strName.clear();
}

bool KvFile::isOpen() const { return m_nFd >= 0; }

INT64 KvFile::getLength() {
    if (m_nFd < 0) return -1;
    struct stat st;
    if (fstat(m_nFd, &st) != 0) return -1;
    return static_cast<INT64>(st.st_size);
}

int KvFile::getFileHandle() const { return m_nFd; }

void KvFile::dropLineBuffer() {
    m_nLineBegin = 0;
    m_nLineEnd = 0;
}

int KvFile::fillLineBuffer() {
    dropLineBuffer();
    for (;;) {
        const ssize_t n = ::read(m_nFd, m_szLine, sizeof(m_szLine));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        m_nLineEnd = static_cast<u32>(n);
        return static_cast<int>(n);
    }
}

std::string KvFile::ReadOneLine(int handle) {
    std::string line;
    if (handle < 0) return line;
    if (handle != m_nFd) {
        // A descriptor of someone else's: byte by byte, so nothing after the line is taken.
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(handle, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            line.push_back(c);
        }
    } else {
        for (;;) {
            if (m_nLineBegin == m_nLineEnd && fillLineBuffer() <= 0) break;
            const char* begin = m_szLine + m_nLineBegin;
            const u32 available = m_nLineEnd - m_nLineBegin;
            const char* end = static_cast<const char*>(memchr(begin, '\n', available));
            if (end != nullptr) {
                line.append(begin, static_cast<size_t>(end - begin));
                m_nLineBegin += static_cast<u32>(end - begin) + 1;
                break;
            }
            line.append(begin, available);
            m_nLineBegin = m_nLineEnd;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool KvFile::rename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return false;
    const Fault fault = faultFor(Op::Rename, to);
    if (fault.error != 0) return failWith(fault);
    const bool ok = fault.copyRename ? copyOver(from, to) : ::rename(from, to) == 0;
    dieIf(fault);
    return ok;
}

bool KvFile::remove(const char* name) {
    if (name == nullptr) return false;
    const Fault fault = faultFor(Op::Remove, name);
    if (fault.error != 0) return failWith(fault);
    const bool ok = ::unlink(name) == 0;
    dieIf(fault);
    return ok;
}

bool KvFile::syncDirectory(const char* dir) {
    if (dir == nullptr) return false;
    const Fault fault = faultFor(Op::SyncDir, dir);
    if (fault.error != 0) return failWith(fault);
    int fd = -1;
    do {
        fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool ok = syncDescriptor(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    dieIf(fault);
    return ok;
}
