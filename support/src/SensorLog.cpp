// The abort of a failed assertion goes through the C library's assertion report, which
// <assert.h> declares only without NDEBUG.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <assert.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include <sensordll/DevicePath.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/KvLogger.h>

#include "SwitchFile.h"

int g_nDebugLevel = 1;
bool g_bEnAssert = false;

namespace {

// The error-log copy of a message lives in a fixed stack buffer.
constexpr size_t kLogMessageSize = 500;
constexpr int kLogMaxSize = 10240;
constexpr int kLogMaxFiles = 3;
constexpr int kAssertColour = 31;

struct KindInfo {
    const char* tag;  // nullptr: no header line
    int minLevel;     // prints when g_nDebugLevel >= minLevel
    bool toErrorLog;
};

constexpr KindInfo kKinds[] = {
    {"[sensor assert]", 0, true},  // kAssert
    {"[sensor warn]", 4, true},    // kWarn
    {"[sensor err]", 6, false},    // kError
    {"[sensor dbg]", 6, false},    // kDebug
    {nullptr, 6, false},           // kPlainDebug
    {"[sensor info]", 7, false},   // kInfo
};
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == sensorlog::kInfo + 1, "one row per statement kind");

// Statements run on the host's threads and on the worker; the globals stay plain
// exported variables, so they are accessed atomically in place.
thread_local sensorlog::AssertListener* t_pAssertListener = nullptr;

int loadLevel() { return __atomic_load_n(&g_nDebugLevel, __ATOMIC_RELAXED); }
bool loadEnAssert() { return __atomic_load_n(&g_bEnAssert, __ATOMIC_RELAXED); }
// In one total order with the published word, which a writer looks at after it wrote.
void storeSwitches(int level, bool enAssert) {
    __atomic_store_n(&g_nDebugLevel, level, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_bEnAssert, enAssert, __ATOMIC_SEQ_CST);
}

// The text of one statement. Short texts stay in the object, so statements allocate
// nothing; a longer one moves to the heap and is still written whole.
class StatementText {
public:
    StatementText() = default;
    StatementText(const StatementText&) = delete;
    StatementText& operator=(const StatementText&) = delete;

    void append(const char* fmt, va_list ap) {
        if (m_strHeap.empty()) {
            va_list copy;
            va_copy(copy, ap);
            const size_t room = sizeof(m_szLocal) - m_nLocal;
            const int length = vsnprintf(m_szLocal + m_nLocal, room, fmt, copy);
            va_end(copy);
            if (length < 0) {
                m_szLocal[m_nLocal] = '\0';
                return;
            }
            if (static_cast<size_t>(length) < room) {
                m_nLocal += static_cast<size_t>(length);
                return;
            }
            m_szLocal[m_nLocal] = '\0';
            m_strHeap.assign(m_szLocal, m_nLocal);
        }
        appendToHeap(fmt, ap);
    }

    void appendf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        append(fmt, ap);
        va_end(ap);
    }

    const char* data() const { return m_strHeap.empty() ? m_szLocal : m_strHeap.data(); }
    size_t size() const { return m_strHeap.empty() ? m_nLocal : m_strHeap.size(); }

private:
    void appendToHeap(const char* fmt, va_list ap) {
        va_list sizing;
        va_copy(sizing, ap);
        const int length = vsnprintf(nullptr, 0, fmt, sizing);
        va_end(sizing);
        if (length <= 0) return;
        const size_t start = m_strHeap.size();
        m_strHeap.resize(start + static_cast<size_t>(length) + 1);
        va_list writing;
        va_copy(writing, ap);
        vsnprintf(&m_strHeap[start], static_cast<size_t>(length) + 1, fmt, writing);
        va_end(writing);
        m_strHeap.resize(start + static_cast<size_t>(length));
    }

    char m_szLocal[1024] = {};
    size_t m_nLocal = 0;
    std::string m_strHeap;
};

void writeErrorLog(const char* tag, bool withLocation, const char* file, const char* func, int line,
                   const char* fmt, va_list ap) {
    char path[PATH_MAX];
    devicePathInto(path, sizeof(path), SNS_ERROR_LOG_FILE);
    KvLogger logger;
    logger.init(path, kLogMaxSize, kLogMaxFiles);
    if (withLocation) {
        StatementText location;
        location.appendf("file:%s fun:%s line:%d\n", file, func, line);
        logger.writeLog(tag, location.data());
    }
    char message[kLogMessageSize];
    va_list copy;
    va_copy(copy, ap);
    if (vsnprintf(message, sizeof(message), fmt, copy) < 0) message[0] = '\0';
    va_end(copy);
    logger.writeLog(tag, message);
}

// One statement output; the switches it went by. withHeader is false only for the detail
// half of an assertion; plain debug never has a header.
sensorlog::Switches emit(sensorlog::Kind kind, int colour, bool withHeader, const char* file, const char* func,
                         int line, const char* fmt, va_list ap) {
    const sensorlog::Switches stSwitches = sensorlog::takeSwitchFile();
    const KindInfo& info = kKinds[kind];
    if (stSwitches.level < info.minLevel) return stSwitches;
    const bool header = withHeader && info.tag != nullptr;

    StatementText out;
    out.appendf("\033[%dm\033[%dm", 0, colour);
    if (header) out.appendf("%s file:%s fun:%s line:%d\n", info.tag, file, func, line);
    out.append(fmt, ap);
    out.appendf("%s", "\033[0m");
    // One write per statement keeps concurrent statements from splitting each other.
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);

    if (info.toErrorLog) writeErrorLog(info.tag, header, file, func, line, fmt, ap);
    return stSwitches;
}

void emitf(sensorlog::Kind kind, int colour, bool withHeader, const char* file, const char* func, int line,
           const char* fmt, ...) __attribute__((format(printf, 7, 8)));
void emitf(sensorlog::Kind kind, int colour, bool withHeader, const char* file, const char* func, int line,
           const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(kind, colour, withHeader, file, func, line, fmt, ap);
    va_end(ap);
}

// What the statements share about the switch file. The look itself, the drain of notices
// and the watch are under the lock; what the last look found while watched is published in
// one word, which a statement takes without the lock as long as its thread's probe finds
// the watch quiet. Never destroyed: statements may still run while the process exits.
struct SwitchFileState {
    std::mutex mutex;
    // The roots the path was built under, each kept for the process's life: statements
    // that do not lock compare the current root with the last of them. A root moves only
    // in tests and the simulator.
    std::vector<std::unique_ptr<char[]>> roots;
    std::atomic<const char*> pRoot{nullptr};
    char szPath[PATH_MAX] = {};
    sensorlog::SwitchFileCheck check;
    // Checks begun so far, counted under the lock and read before it: a caller that waits
    // for the lock may take the result of a check that began after it came, which saw
    // every change made before its statement. Compared by difference, so it may wrap.
    std::atomic<uint32_t> checksBegun{0};
    uint32_t nLastBegun = 0;  // the number of the last check that ended
    bool bLastValid = false;  // false once the path moved
    sensorlog::SwitchLook stLastLook = {};
    sensorlog::MountNamespace stLastNamespace;  // the one the last check looked in
    // Without pages wiped on fork, the process's own id tells a child from its parent.
    bool bWipedOnFork = false;
    std::atomic<pid_t> nOwner{0};
    // Ends each thread's look with the thread; without it statements always lock.
    pthread_key_t threadKey = {};
    bool bThreadKey = false;
};

// The published look, which a fork must not hand on: the kernel empties its page in every
// child, one made by the raw system call too, which runs no fork handler, and a word of
// zeros publishes nothing.
struct ForkWiped {
    std::atomic<uint64_t> published{0};
};

// The published word: a flag, the generation of the watch's queue (its low bits), the
// assertion switch and the level.
constexpr uint64_t kPublishedFlag = 1ULL << 63;
constexpr int kGenerationShift = 33;
constexpr uint64_t kGenerationBits = (1ULL << 29) - 1;
constexpr uint64_t kAssertBit = 1ULL << 32;

unsigned generationBits(unsigned generation) { return static_cast<unsigned>(generation & kGenerationBits); }

uint64_t publishedWord(const sensorlog::Switches& p_stSwitches, unsigned generation) {
    return kPublishedFlag | (static_cast<uint64_t>(generationBits(generation)) << kGenerationShift) |
           (p_stSwitches.enAssert ? kAssertBit : 0) | static_cast<uint32_t>(p_stSwitches.level);
}

bool publishedFor(uint64_t word, unsigned generation) {
    return (word & kPublishedFlag) != 0 && ((word >> kGenerationShift) & kGenerationBits) == generationBits(generation);
}

sensorlog::Switches switchesOf(uint64_t word) {
    return sensorlog::Switches{static_cast<int>(static_cast<uint32_t>(word)), (word & kAssertBit) != 0};
}

// A thread's own part of the check: its probe, the queue the probe follows, and its mount
// namespace as last looked at.
struct ThreadLook {
    sensorlog::ChangeProbe probe;
    bool bFollowing = false;
    unsigned nGeneration = 0;
    sensorlog::MountNamespace stNamespace;
    bool bNamespaceKnown = false;
    int nUntilNamespaceLook = 0;
};

// Trivially destructible, so statements made while the thread's other objects are
// destroyed still find them: the look goes with the thread through a key's destructor.
thread_local ThreadLook* t_pLook = nullptr;
thread_local bool t_bLookGone = false;

void endThreadLook(void* p_pLook) {
    delete static_cast<ThreadLook*>(p_pLook);
    t_pLook = nullptr;
    t_bLookGone = true;
}

struct SharedSwitchFile {
    SwitchFileState* state;
    ForkWiped* wiped;
};

SharedSwitchFile& sharedSwitchFile();

// A fork copies the lock as some thread may hold it, and the descriptors, which the child
// would share with the parent: held across the fork, both are made the child's own. (A
// child made by the raw system call of a parent that was inside a look finds it held.)
void lockForFork() { sharedSwitchFile().state->mutex.lock(); }
void unlockInParent() { sharedSwitchFile().state->mutex.unlock(); }
void renewInChild() {
    SharedSwitchFile& shared = sharedSwitchFile();
    shared.wiped->published.store(0, std::memory_order_relaxed);  // where the kernel did not
    shared.state->check.dropInheritedDescriptors();
    shared.state->bLastValid = false;
    shared.state->nOwner.store(getpid(), std::memory_order_relaxed);
    if (t_pLook != nullptr) {
        t_pLook->probe.close();
        t_pLook->bFollowing = false;
    }
    shared.state->mutex.unlock();
}

// One page of its own, wiped on fork where the kernel can (Linux 4.14 on).
ForkWiped* newForkWiped(bool& p_bWiped) {
    const long nPage = sysconf(_SC_PAGESIZE);
    const size_t nSize = nPage > 0 && static_cast<size_t>(nPage) >= sizeof(ForkWiped) ? static_cast<size_t>(nPage)
                                                                                       : sizeof(ForkWiped);
    void* pPage = mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pPage == MAP_FAILED) {
        p_bWiped = false;
        return new ForkWiped();
    }
    p_bWiped = madvise(pPage, nSize, MADV_WIPEONFORK) == 0;
    return new (pPage) ForkWiped();
}

SharedSwitchFile& sharedSwitchFile() {
    static SharedSwitchFile s_stShared = [] {
        SharedSwitchFile stShared;
        stShared.state = new SwitchFileState();
        stShared.wiped = newForkWiped(stShared.state->bWipedOnFork);
        stShared.state->nOwner.store(getpid(), std::memory_order_relaxed);
        stShared.state->bThreadKey = pthread_key_create(&stShared.state->threadKey, endThreadLook) == 0;
        pthread_atfork(lockForFork, unlockInParent, renewInChild);
        return stShared;
    }();
    return s_stShared;
}

// The calling thread's look, made at its first statement; nullptr once the thread ends.
ThreadLook* threadLook(SwitchFileState& p_stState) {
    if (t_pLook == nullptr && !t_bLookGone && p_stState.bThreadKey) {
        std::unique_ptr<ThreadLook> pLook(new ThreadLook());
        if (pthread_setspecific(p_stState.threadKey, pLook.get()) == 0) t_pLook = pLook.release();
    }
    return t_pLook;
}

const char* currentRoot() {
    const char* root = getenv("SENSOR_ROOT");
    return root != nullptr ? root : "";
}

// Whether the path was built under the current root.
bool sameRoot(const SwitchFileState& p_stState) {
    const char* built = p_stState.pRoot.load(std::memory_order_acquire);
    return built != nullptr && strcmp(currentRoot(), built) == 0;
}

// The switch file's path under the current root, built again only when the root moves.
// The look published under the old root is withdrawn before the new root shows.
const char* switchFilePath(SwitchFileState& p_stState, ForkWiped& p_stWiped) {
    if (!sameRoot(p_stState)) {
        p_stWiped.published.store(0, std::memory_order_seq_cst);
        const char* root = currentRoot();
        const size_t nLength = strlen(root);
        std::unique_ptr<char[]> copy(new char[nLength + 1]);
        memcpy(copy.get(), root, nLength + 1);
        devicePathInto(p_stState.szPath, sizeof(p_stState.szPath), SNS_DEBUG_SWITCH_FILE);
        p_stState.pRoot.store(copy.get(), std::memory_order_release);
        p_stState.roots.push_back(std::move(copy));
        p_stState.check.reset();
        p_stState.bLastValid = false;
    }
    return p_stState.szPath;
}

// A statement is no place for a thread to end: the check's waits and reads are
// cancellation points, and one cancelled halfway would leave notices taken but not heeded.
class CancelDeferral {
public:
    CancelDeferral() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_nPrevious); }
    ~CancelDeferral() {
        int nIgnored = 0;
        pthread_setcancelstate(m_nPrevious, &nIgnored);
    }
    CancelDeferral(const CancelDeferral&) = delete;
    CancelDeferral& operator=(const CancelDeferral&) = delete;

private:
    int m_nPrevious = PTHREAD_CANCEL_ENABLE;
};

// The warnings are statements too, so they are given once the check's lock is released.
void warnAbout(const sensorlog::SwitchLook& p_stLook) {
    switch (p_stLook.notice) {
        case sensorlog::SwitchLook::kNoNotice:
            break;
        case sensorlog::SwitchLook::kCannotWatch:
            SNS_WARN("%s cannot be watched for changes (errno %d, %s); every statement looks it up\n",
                     SNS_DEBUG_SWITCH_FILE, p_stLook.error, strerror(p_stLook.error));
            break;
        case sensorlog::SwitchLook::kNoticesLost:
            SNS_WARN("change notices of %s were lost; it was read again\n", SNS_DEBUG_SWITCH_FILE);
            break;
    }
}

// The switches the last look published, when they hold for this statement: the thread's
// probe follows the queue they were published under and finds it quiet. A change is queued
// before the call that made it returns, and a drain withdraws the word before it takes a
// notice away, so a quiet queue and a word still there mean no change the word misses.
bool takePublished(const SharedSwitchFile& p_stShared, ThreadLook* p_pLook, sensorlog::Switches& p_stOut) {
    if (p_pLook == nullptr || !p_pLook->bFollowing || --p_pLook->nUntilNamespaceLook <= 0) return false;
    const std::atomic<uint64_t>& published = p_stShared.wiped->published;
    // A word of zeros (a child's page wiped) tells to look before the probe waits on the
    // descriptors a child made without fork handlers shares with its parent.
    if (!publishedFor(published.load(std::memory_order_acquire), p_pLook->nGeneration)) return false;
    if (!p_stShared.state->bWipedOnFork && getpid() != p_stShared.state->nOwner.load(std::memory_order_relaxed))
        return false;
    if (!p_pLook->probe.quiet() || !sameRoot(*p_stShared.state)) return false;
    const uint64_t word = published.load(std::memory_order_acquire);
    if (!publishedFor(word, p_pLook->nGeneration)) return false;
    p_stOut = switchesOf(word);
    return true;
}

// The thread's mount namespace, looked at when due: a look in another than the watch's
// sets the watch up anew in the thread's, and a thread that entered another opens a new
// view of the mounts.
void lookAtNamespace(SwitchFileState& p_stState, ThreadLook& p_stLook) {
    const sensorlog::PathWatch& watch = p_stState.check.watch();
    const bool bDue = !p_stLook.bNamespaceKnown || p_stLook.nUntilNamespaceLook <= 0 ||
                      (watch.watching() && (!p_stLook.bFollowing || p_stLook.nGeneration != watch.generation()));
    if (!bDue) return;
    const sensorlog::MountNamespace stNow = sensorlog::currentMountNamespace();
    if (p_stLook.bNamespaceKnown && stNow != p_stLook.stNamespace) p_stLook.probe.close();
    p_stLook.stNamespace = stNow;
    p_stLook.bNamespaceKnown = true;
    p_stLook.nUntilNamespaceLook = sensorlog::kStatementsPerNamespaceLook;
}

// The look under the lock: that of a check begun since this statement came, or a new one.
sensorlog::SwitchLook lookUnderLock(SwitchFileState& p_stState, ForkWiped& p_stWiped, ThreadLook* p_pLook,
                                    uint32_t nArrival) {
    if (p_pLook != nullptr && p_pLook->probe.inherited()) {
        p_pLook->probe.close();
        p_pLook->bFollowing = false;
    }
    p_stState.nOwner.store(getpid(), std::memory_order_relaxed);
    const char* path = switchFilePath(p_stState, p_stWiped);
    bool bOwnCheck = false;
    sensorlog::MountNamespace stNamespace = p_stState.check.watch().mountNamespace();
    if (p_pLook != nullptr) {
        lookAtNamespace(p_stState, *p_pLook);
        stNamespace = p_pLook->stNamespace;
        // The probe's view of the mounts starts now: only a check begun after it covers
        // the mount changes it will never tell of.
        if (!p_pLook->probe.isOpen()) {
            p_pLook->bFollowing = false;
            bOwnCheck = p_pLook->probe.open() == 0;
        }
    }
    sensorlog::SwitchLook stLook;
    if (!bOwnCheck && p_stState.bLastValid && stNamespace == p_stState.stLastNamespace &&
        static_cast<int32_t>(p_stState.nLastBegun - nArrival) > 0) {
        stLook = p_stState.stLastLook;
    } else {
        // Visible to later arrivals before this check looks: it serves only those.
        const uint32_t nNumber = p_stState.checksBegun.load(std::memory_order_relaxed) + 1;
        p_stState.checksBegun.store(nNumber, std::memory_order_seq_cst);
        // Withdrawn before a notice is taken away, for the statements that do not lock.
        p_stWiped.published.store(0, std::memory_order_seq_cst);
        stLook = p_stState.check.check(path, stNamespace);
        p_stState.nLastBegun = nNumber;
        p_stState.stLastLook = stLook;
        p_stState.stLastLook.notice = sensorlog::SwitchLook::kNoNotice;
        p_stState.stLastNamespace = stNamespace;
        p_stState.bLastValid = true;
        if (p_stState.check.settled())
            p_stWiped.published.store(publishedWord(stLook.switches, p_stState.check.watch().generation()),
                                      std::memory_order_seq_cst);
    }
    const sensorlog::PathWatch& watch = p_stState.check.watch();
    if (p_pLook != nullptr && p_pLook->probe.isOpen() && watch.watching() &&
        (!p_pLook->bFollowing || p_pLook->nGeneration != watch.generation())) {
        p_pLook->bFollowing = p_pLook->probe.follow(watch.eventsDescriptor()) == 0;
        p_pLook->nGeneration = watch.generation();
    }
    return stLook;
}

// The globals take the statement's switches, written only when they differ so that their
// line stays in every thread's cache. A statement that did not lock may write values a
// later look has replaced meanwhile: whoever wrote looks at the published word again
// afterwards, so the globals end with the last look's.
void putInGlobals(const std::atomic<uint64_t>& p_stPublished, sensorlog::Switches p_stSwitches) {
    while (__atomic_load_n(&g_nDebugLevel, __ATOMIC_SEQ_CST) != p_stSwitches.level ||
           __atomic_load_n(&g_bEnAssert, __ATOMIC_SEQ_CST) != p_stSwitches.enAssert) {
        storeSwitches(p_stSwitches.level, p_stSwitches.enAssert);
        const uint64_t word = p_stPublished.load(std::memory_order_seq_cst);
        if ((word & kPublishedFlag) == 0) return;
        p_stSwitches = switchesOf(word);
    }
}

}  // namespace

sensorlog::Switches sensorlog::takeSwitchFile() {
    SharedSwitchFile& shared = sharedSwitchFile();
    SwitchFileState& stState = *shared.state;
    const uint32_t nArrival = stState.checksBegun.load(std::memory_order_acquire);
    const CancelDeferral objDeferral;
    sensorlog::Switches stSwitches;
    if (takePublished(shared, t_pLook, stSwitches)) {
        putInGlobals(shared.wiped->published, stSwitches);
        return stSwitches;
    }
    sensorlog::SwitchLook stLook;
    {
        std::lock_guard<std::mutex> objLock(stState.mutex);
        stLook = lookUnderLock(stState, *shared.wiped, threadLook(stState), nArrival);
        if (stLook.store) putInGlobals(shared.wiped->published, stLook.switches);
    }
    if (stLook.notice != sensorlog::SwitchLook::kNoNotice) warnAbout(stLook);
    return stLook.store ? stLook.switches : sensorlog::Switches{loadLevel(), loadEnAssert()};
}

void updateDebugLevel() { sensorlog::takeSwitchFile(); }

namespace sensorlog {

bool enabled(Kind kind) { return takeSwitchFile().level >= kKinds[kind].minLevel; }

void statement(Kind kind, int colour, const char* file, const char* func, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(kind, colour, true, file, func, line, fmt, ap);
    va_end(ap);
}

AssertListener* setThreadAssertListener(AssertListener* listener) {
    AssertListener* previous = t_pAssertListener;
    t_pAssertListener = listener;
    return previous;
}

bool check(bool cond, const char* condText, const char* file, const char* func, int line,
           const char* prettyFunc, const char* detailFmt, ...) {
    if (cond) return true;
    emitf(kAssert, kAssertColour, true, file, func, line, "%s   ~~~Assertion failed.\n",
          condText != nullptr ? condText : "");
    va_list ap;
    va_start(ap, detailFmt);
    const Switches stDetail = emit(kAssert, kAssertColour, false, file, func, line, detailFmt, ap);
    va_end(ap);
    // The report reaches an installed listener whatever the debug level lets print.
    if (t_pAssertListener != nullptr) t_pAssertListener->onAssert(condText != nullptr ? condText : "");
    // As the detail's statement found the switch, the last look before the abort.
    if (stDetail.enAssert) __assert_fail("bRet", file, static_cast<unsigned int>(line), prettyFunc);
    return false;
}

}  // namespace sensorlog
