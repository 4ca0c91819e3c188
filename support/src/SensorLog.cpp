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

#include <atomic>
#include <mutex>
#include <string>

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
void storeSwitches(int level, bool enAssert) {
    __atomic_store_n(&g_nDebugLevel, level, __ATOMIC_RELAXED);
    __atomic_store_n(&g_bEnAssert, enAssert, __ATOMIC_RELAXED);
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

// One statement output. withHeader is false only for the detail half of an assertion;
// plain debug never has a header.
void emit(sensorlog::Kind kind, int colour, bool withHeader, const char* file, const char* func, int line,
          const char* fmt, va_list ap) {
    if (!sensorlog::enabled(kind)) return;
    const KindInfo& info = kKinds[kind];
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

// What the statements learnt about the switch file, under one lock: statements run on
// the host's threads and on the workers of every controller. Never destroyed: statements
// may still run while the process exits.
struct SwitchFileState {
    std::mutex mutex;
    char szRoot[PATH_MAX] = {};
    char szPath[PATH_MAX] = {};
    bool bPathBuilt = false;
    sensorlog::SwitchFileCheck check;
    // Checks begun so far, counted under the lock and read before it: a caller that waits
    // for the lock may take the result of a check that began after it came, which saw
    // every change made before its statement. Compared by difference, so it may wrap.
    std::atomic<uint32_t> checksBegun{0};
    uint32_t nLastBegun = 0;  // the number of the last check that ended
    bool bLastValid = false;  // false once the path moved
    sensorlog::SwitchLook stLastLook = {};
};

SwitchFileState& switchFileState();

// A fork copies the lock as some thread may hold it, and the watch's descriptors, which
// the child would share with the parent: held across the fork, both are made the child's own.
void lockForFork() { switchFileState().mutex.lock(); }
void unlockInParent() { switchFileState().mutex.unlock(); }
void renewInChild() {
    SwitchFileState& stState = switchFileState();
    stState.check.dropInheritedDescriptors();
    stState.mutex.unlock();
}

SwitchFileState& switchFileState() {
    static SwitchFileState* const s_pState = [] {
        SwitchFileState* pState = new SwitchFileState();
        pthread_atfork(lockForFork, unlockInParent, renewInChild);
        return pState;
    }();
    return *s_pState;
}

// The switch file's path under the current root, built again only when the root moves.
const char* switchFilePath(SwitchFileState& p_stState) {
    const char* root = getenv("SENSOR_ROOT");
    if (root == nullptr) root = "";
    if (!p_stState.bPathBuilt || strcmp(root, p_stState.szRoot) != 0) {
        snprintf(p_stState.szRoot, sizeof(p_stState.szRoot), "%s", root);
        devicePathInto(p_stState.szPath, sizeof(p_stState.szPath), SNS_DEBUG_SWITCH_FILE);
        p_stState.bPathBuilt = true;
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

}  // namespace

void updateDebugLevel() {
    SwitchFileState& stState = switchFileState();
    const uint32_t nArrival = stState.checksBegun.load(std::memory_order_acquire);
    sensorlog::SwitchLook stLook;
    {
        const CancelDeferral objDeferral;
        std::lock_guard<std::mutex> objLock(stState.mutex);
        const char* path = switchFilePath(stState);
        if (stState.bLastValid && static_cast<int32_t>(stState.nLastBegun - nArrival) > 0) {
            stLook = stState.stLastLook;
        } else {
            // Visible to later arrivals before this check looks: it serves only those.
            const uint32_t nNumber = stState.checksBegun.load(std::memory_order_relaxed) + 1;
            stState.checksBegun.store(nNumber, std::memory_order_seq_cst);
            stLook = stState.check.check(path);
            stState.nLastBegun = nNumber;
            stState.stLastLook = stLook;
            stState.stLastLook.notice = sensorlog::SwitchLook::kNoNotice;
            stState.bLastValid = true;
        }
        // Stored under the lock: a check that began earlier cannot overwrite a later one.
        if (stLook.store) storeSwitches(stLook.switches.level, stLook.switches.enAssert);
    }
    if (stLook.notice != sensorlog::SwitchLook::kNoNotice) warnAbout(stLook);
}

namespace sensorlog {

bool enabled(Kind kind) {
    updateDebugLevel();
    return loadLevel() >= kKinds[kind].minLevel;
}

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
    emit(kAssert, kAssertColour, false, file, func, line, detailFmt, ap);
    va_end(ap);
    // The report reaches an installed listener whatever the debug level lets print.
    if (t_pAssertListener != nullptr) t_pAssertListener->onAssert(condText != nullptr ? condText : "");
    if (loadEnAssert()) __assert_fail("bRet", file, static_cast<unsigned int>(line), prettyFunc);
    return false;
}

}  // namespace sensorlog
