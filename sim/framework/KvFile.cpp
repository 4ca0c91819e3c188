// KvFile on POSIX descriptors. Only line reading buffers: read() and write() take up
// the bytes read ahead first, so the file reads as one stream whichever calls are mixed.

#include "framework/KvFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

// A 32-bit build without _FILE_OFFSET_BITS=64 fails to open files past 2 GiB (EOVERFLOW)
// and cuts their length.
static_assert(sizeof(off_t) == 8, "KvFile needs 64-bit file offsets");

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

KvFile::KvFile() : m_nFd(-1), m_nLineBegin(0), m_nLineEnd(0) {}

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
    dropLineBuffer();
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
