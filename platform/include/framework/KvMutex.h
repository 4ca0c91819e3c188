// Host mutex. Not recursive: one path never locks it twice.
#ifndef PLATFORM_KV_MUTEX_H
#define PLATFORM_KV_MUTEX_H
#include <mutex>

class KvMutex {
public:
    KvMutex() = default;
    KvMutex(const KvMutex&) = delete;
    KvMutex& operator=(const KvMutex&) = delete;
    // file and line name the caller, for lock diagnostics.
    void Lock(const char* file, int line);
    void Unlock(const char* file, int line);

private:
    std::mutex m_mutex;
};
#endif
