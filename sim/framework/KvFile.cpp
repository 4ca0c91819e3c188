// KvFile on POSIX descriptors: no buffering of its own, so a descriptor handed out by
// getFileHandle() stays positioned exactly after what was read through it.

#include "framework/KvFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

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
    return flags;
}

// Transfers of more than INT_MAX bytes could not report their count.
u32 clampCount(u32 count) { return count > static_cast<u32>(INT_MAX) ? static_cast<u32>(INT_MAX) : count; }

}  // namespace

KvFile::KvFile() : m_nFd(-1) {}

KvFile::~KvFile() { close(); }

bool KvFile::open(const char* name, int mode) {
    close();
    const int flags = openFlags(mode);
    if (name == nullptr || flags < 0) return false;
    int fd = -1;
    do {
        fd = ::open(name, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_nFd = fd;
    return true;
}

int KvFile::read(void* data, u32 count) {
    if (m_nFd < 0 || (data == nullptr && count > 0)) return -1;
    count = clampCount(count);
    char* p = static_cast<char*>(data);
    u32 done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_nFd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;  // end of file
        done += static_cast<u32>(n);
    }
    return static_cast<int>(done);
}

int KvFile::write(const void* data, u32 count) {
    if (m_nFd < 0 || (data == nullptr && count > 0)) return -1;
    count = clampCount(count);
    const char* p = static_cast<const char*>(data);
    u32 done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_nFd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return -1;  // no progress: a full device, not worth spinning on
        done += static_cast<u32>(n);
    }
    return static_cast<int>(done);
}

void KvFile::close() {
    if (m_nFd < 0) return;
    // Not retried on EINTR: on Linux the descriptor is released either way.
    ::close(m_nFd);
    m_nFd = -1;
}

bool KvFile::isOpen() const { return m_nFd >= 0; }

INT64 KvFile::getLength() {
    if (m_nFd < 0) return -1;
    struct stat st;
    if (fstat(m_nFd, &st) != 0) return -1;
    return static_cast<INT64>(st.st_size);
}

int KvFile::getFileHandle() const { return m_nFd; }

std::string KvFile::ReadOneLine(int handle) {
    std::string line;
    if (handle < 0) return line;
    // One byte at a time, so nothing after the line is consumed from the descriptor.
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(handle, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
