/**
 * @file
 * @brief Host mutex. Not recursive: one path never locks it twice.
 */
#ifndef PLATFORM_KV_MUTEX_H
#define PLATFORM_KV_MUTEX_H
#include <mutex>

/// Host mutex. Not recursive: one path never locks it twice.
class KvMutex {
public:
    /// An unlocked mutex.
    KvMutex() = default;
    /// Not copyable.
    KvMutex(const KvMutex&) = delete;
    /// Not assignable.
    KvMutex& operator=(const KvMutex&) = delete;
    /// Locks; file and line name the caller, for lock diagnostics.
    void Lock(const char* file, int line);
    /// Unlocks; file and line name the caller.
    void Unlock(const char* file, int line);

private:
    std::mutex m_mutex;
};
#endif
