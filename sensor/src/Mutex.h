// The library's locks, annotated for Clang's thread-safety analysis: what each lock
// guards, what a function needs held and the order in which locks are taken are checked
// at compile time (the Clang build of the library compiles with -Wthread-safety as an
// error). Other compilers see plain locks. Not exported.
#ifndef SENSOR_MUTEX_H
#define SENSOR_MUTEX_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sensordll/KvMutexManager.h>
#include <sensordll/platform/KvMutex.h>

#if defined(__clang__)
#define SNS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SNS_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) SNS_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY SNS_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) SNS_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) SNS_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) SNS_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) SNS_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) SNS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) SNS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SNS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) SNS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) SNS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) SNS_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS SNS_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace sensorctl {

// A plain (not recursive) mutex: one path never takes it twice.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() ACQUIRE() { m_objMutex.lock(); }
    void unlock() RELEASE() { m_objMutex.unlock(); }
    // For a condition variable's wait, which the caller makes while holding this.
    std::mutex& native() { return m_objMutex; }

private:
    std::mutex m_objMutex;
};

// Holds a Mutex for the scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& p_objMutex) ACQUIRE(p_objMutex) : m_objMutex(p_objMutex) { m_objMutex.lock(); }
    ~MutexLock() RELEASE() { m_objMutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_objMutex;
};

// A condition variable waited on with a Mutex held, which is held again on return.
class CondVar {
public:
    void wait(Mutex& p_objMutex) REQUIRES(p_objMutex) {
        std::unique_lock<std::mutex> objLock(p_objMutex.native(), std::adopt_lock);
        m_objCond.wait(objLock);
        objLock.release();
    }
    // false once the deadline has passed.
    template <typename Clock, typename Duration>
    bool waitUntil(Mutex& p_objMutex, const std::chrono::time_point<Clock, Duration>& p_tDeadline)
        REQUIRES(p_objMutex) {
        std::unique_lock<std::mutex> objLock(p_objMutex.native(), std::adopt_lock);
        const bool bInTime = std::cv_status::no_timeout == m_objCond.wait_until(objLock, p_tDeadline);
        objLock.release();
        return bInTime;
    }
    void notify_one() { m_objCond.notify_one(); }
    void notify_all() { m_objCond.notify_all(); }

private:
    std::condition_variable m_objCond;
};

// The controller lock of the host operations: the host framework's mutex, so that its
// diagnostics name the file and line of the operation that took it.
class CAPABILITY("mutex") HostMutex {
public:
    HostMutex() = default;
    HostMutex(const HostMutex&) = delete;
    HostMutex& operator=(const HostMutex&) = delete;
    KvMutex& kvMutex() { return m_objMutex; }

private:
    KvMutex m_objMutex;
};

// The scoped guard of the host framework on a HostMutex.
class SCOPED_CAPABILITY HostLock {
public:
    HostLock(HostMutex& p_objMutex, const char* p_szFile, int p_nLine) ACQUIRE(p_objMutex)
        : m_objGuard(p_objMutex.kvMutex(), p_szFile, p_nLine) {}
    ~HostLock() RELEASE() {}
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    KvMutexManager m_objGuard;
};

}  // namespace sensorctl

// A locked host operation's first statement: the controller lock, with its own location.
#define SNS_HOST_LOCK(mutex) sensorctl::HostLock objMutexGuard(mutex, __FILE__, __LINE__)

#endif
