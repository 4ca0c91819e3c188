// Size-capped log: appends to path and rotates path -> path.1 -> ... before a write
// would take the file past its maximum size.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include <sensordll/platform/KvLogger.h>

namespace {

// Every logger of the process writes the same few files; rotation and append of one
// entry must not interleave with another thread's.
std::mutex& logFilesMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::string numbered(const std::string& path, int i) { return path + "." + std::to_string(i); }

void rotate(const std::string& path, int maxFiles) {
    if (maxFiles <= 1) {
        ::unlink(path.c_str());
        return;
    }
    ::unlink(numbered(path, maxFiles - 1).c_str());
    for (int i = maxFiles - 2; i >= 1; --i) {
        ::rename(numbered(path, i).c_str(), numbered(path, i + 1).c_str());
    }
    ::rename(path.c_str(), numbered(path, 1).c_str());
}

long long fileSize(const std::string& path) {
    struct stat st;
    return (::stat(path.c_str(), &st) == 0) ? static_cast<long long>(st.st_size) : 0;
}

bool appendAll(const std::string& path, const std::string& entry) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < entry.size()) {
        const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

KvLogger::KvLogger() : m_nMaxSize(0), m_nMaxFiles(0) {}

KvLogger::~KvLogger() {}

bool KvLogger::init(const char* path, int maxSize, int maxFiles) {
    if (path == nullptr || *path == '\0' || maxSize <= 0) return false;
    m_strPath = path;
    m_nMaxSize = maxSize;
    m_nMaxFiles = maxFiles;
    return true;
}

bool KvLogger::writeLog(const char* tag, const char* text) {
    if (m_strPath.empty()) return false;
    std::string entry;
    if (tag != nullptr && *tag != '\0') {
        entry = tag;
        entry += ' ';
    }
    if (text != nullptr) entry += text;

    std::lock_guard<std::mutex> guard(logFilesMutex());
    const long long size = fileSize(m_strPath);
    // An entry larger than the limit still goes into a fresh file rather than being lost.
    if (size > 0 && size + static_cast<long long>(entry.size()) > m_nMaxSize) rotate(m_strPath, m_nMaxFiles);
    return appendAll(m_strPath, entry);
}
