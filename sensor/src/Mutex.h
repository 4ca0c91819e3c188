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
#define ASSERT_CAPABILITY(x) SNS_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS SNS_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace sensorctl {

// What the calling thread holds of the library: its locks, and marks such as "runs a
// start-up". A host callback (video notification, pipeline call) runs on the thread that
// called out, so a public call made from it asks this first: the lock it would take may
// be its own. Nesting is shallow, so a short list per thread is enough.
class ThreadHolds {
public:
    static void add(const void* p_pWhat) {
        List& stList = list();
        if (stList.nCount < kRoom) stList.arrHeld[stList.nCount] = p_pWhat;
        ++stList.nCount;
    }
    static void remove(const void* p_pWhat) {
        List& stList = list();
        // Released in the reverse order as a rule; search anyway for the odd hand-over.
        for (unsigned i = stList.nCount < kRoom ? stList.nCount : kRoom; i-- > 0;) {
            if (stList.arrHeld[i] != p_pWhat) continue;
            for (unsigned j = i + 1; j < stList.nCount && j < kRoom; ++j)
                stList.arrHeld[j - 1] = stList.arrHeld[j];
            break;
        }
        if (stList.nCount > 0) --stList.nCount;
    }
    static bool has(const void* p_pWhat) {
        const List& stList = list();
        for (unsigned i = 0; i < stList.nCount && i < kRoom; ++i)
            if (stList.arrHeld[i] == p_pWhat) return true;
        return false;
    }

private:
    static constexpr unsigned kRoom = 16;
    struct List {
        const void* arrHeld[kRoom];
        unsigned nCount;
    };
    static List& list() {
        static thread_local List t_stList = {{}, 0};
        return t_stList;
    }
};

// Marks the calling thread for the scope (a start-up, a shut-down or a factory reset).
class ThreadMark {
public:
    explicit ThreadMark(const void* p_pWhat) : m_pWhat(p_pWhat) { ThreadHolds::add(m_pWhat); }
    ~ThreadMark() { ThreadHolds::remove(m_pWhat); }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;

private:
    const void* m_pWhat;
};

// A plain (not recursive) mutex: one path never takes it twice.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() ACQUIRE() {
        m_objMutex.lock();
        ThreadHolds::add(this);
    }
    void unlock() RELEASE() {
        ThreadHolds::remove(this);
        m_objMutex.unlock();
    }
    // Whether the calling thread holds it (any thread may ask about itself).
    bool heldHere() const { return ThreadHolds::has(this); }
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
    bool heldHere() const { return ThreadHolds::has(this); }

private:
    KvMutex m_objMutex;
};

// The scoped guard of the host framework on a HostMutex.
class SCOPED_CAPABILITY HostLock {
public:
    HostLock(HostMutex& p_objMutex, const char* p_szFile, int p_nLine) ACQUIRE(p_objMutex)
        : m_objGuard(p_objMutex.kvMutex(), p_szFile, p_nLine), m_objMark(&p_objMutex) {}
    ~HostLock() RELEASE() {}
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    KvMutexManager m_objGuard;
    ThreadMark m_objMark;  // released before the guard unlocks
};

// The controller lock for a host operation, unless the calling thread is inside the
// controller's work already: it holds this lock, or p_objInside (the engine, which a
// thread holds while it calls out to a handler's video module or the pipeline). A host
// callback that calls back then runs within what its thread holds instead of waiting for
// itself; a caller holding the engine but not this lock must not take it after the engine.
class SCOPED_CAPABILITY HostEntry {
public:
    HostEntry(HostMutex& p_objMutex, const Mutex& p_objInside, const char* p_szFile, int p_nLine)
        ACQUIRE(p_objMutex) NO_THREAD_SAFETY_ANALYSIS
        : m_objMutex(p_objMutex),
          m_bTaken(!p_objMutex.heldHere() && !p_objInside.heldHere()) {
        if (!m_bTaken) return;
        m_objMutex.kvMutex().Lock(p_szFile, p_nLine);
        ThreadHolds::add(&m_objMutex);
    }
    ~HostEntry() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
        if (!m_bTaken) return;
        ThreadHolds::remove(&m_objMutex);
        m_objMutex.kvMutex().Unlock(__FILE__, __LINE__);
    }
    HostEntry(const HostEntry&) = delete;
    HostEntry& operator=(const HostEntry&) = delete;

private:
    HostMutex& m_objMutex;
    const bool m_bTaken;
};

}  // namespace sensorctl

// A locked host operation's first statement: the controller lock, with its own location.
#define SNS_HOST_LOCK(mutex) sensorctl::HostLock objMutexGuard(mutex, __FILE__, __LINE__)

#endif
