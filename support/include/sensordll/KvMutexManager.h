// Scoped guard over the host mutex; the caller's location goes to Lock.
#ifndef SUPPORT_KV_MUTEX_MANAGER_H
#define SUPPORT_KV_MUTEX_MANAGER_H
#include <sensordll/platform/KvMutex.h>

class KvMutexManager {
public:
    KvMutexManager(KvMutex& mutex, const char* file, int line) : m_pMutex(&mutex) {
        m_pMutex->Lock(file, line);
    }
    ~KvMutexManager() { m_pMutex->Unlock(__FILE__, __LINE__); }
    KvMutexManager(const KvMutexManager&) = delete;
    KvMutexManager& operator=(const KvMutexManager&) = delete;

private:
    KvMutex* m_pMutex;
};

#define KV_LOCK_GUARD(mutex) KvMutexManager objMutexGuard(mutex, __FILE__, __LINE__)
#endif
