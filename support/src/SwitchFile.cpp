#include "SwitchFile.h"

#include <stdlib.h>

#include <string>

#include <sensordll/platform/KvFile.h>

namespace sensorlog {

namespace {

constexpr long kNanosPerSecond = 1000000000L;
// Two seconds covers the two-second stamps of FAT as well as whole-second file systems.
constexpr long long kWholeSecondTickNanos = 2LL * kNanosPerSecond;
// The kernel stamps files from its coarse clock, a scheduler tick (at most 10 ms) behind.
constexpr long long kFineTickNanos = 50LL * 1000000LL;

long long nanosOf(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Reads the level and assertion lines; false when the file cannot be opened. The stamp is
// that of the file actually read, taken before its content.
bool readSwitchFile(const char* path, Switches& p_stSwitches, FileStamp& p_stStamp, bool& p_bStamped) {
    KvFile file;
    if (!file.open(path, KvFile::modeRead)) return false;
    struct stat st;
    p_bStamped = 0 == fstat(file.getFileHandle(), &st);
    if (p_bStamped) p_stStamp = stampOf(st);
    const std::string levelLine = file.ReadOneLine(file.getFileHandle());
    const std::string assertLine = file.ReadOneLine(file.getFileHandle());
    file.close();
    p_stSwitches.level = levelLine.empty() ? kDefaultSwitches.level : atoi(levelLine.c_str());
    p_stSwitches.enAssert = !assertLine.empty() && atoi(assertLine.c_str()) != 0;
    return true;
}

}  // namespace

FileStamp stampOf(const struct stat& p_stStat) {
    FileStamp stStamp;
    stStamp.dev = p_stStat.st_dev;
    stStamp.ino = p_stStat.st_ino;
    stStamp.size = p_stStat.st_size;
    stStamp.mtime = p_stStat.st_mtim;
    stStamp.ctime = p_stStat.st_ctim;
    return stStamp;
}

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && sameTime(a.mtime, b.mtime) &&
           sameTime(a.ctime, b.ctime);
}

bool tooRecentToTrust(const FileStamp& p_stStamp, const timespec& p_stReadTime) {
    const bool bWholeSeconds = 0 == p_stStamp.mtime.tv_nsec && 0 == p_stStamp.ctime.tv_nsec;
    const long long nTick = bWholeSeconds ? kWholeSecondTickNanos : kFineTickNanos;
    // A stamp from the future (the clock was set back) is never trusted either.
    return nanosOf(p_stReadTime) - nanosOf(p_stStamp.mtime) < nTick;
}

bool SwitchCache::lookup(const FileStamp& p_stStamp, Switches& p_stOut) const {
    if (!m_bValid || !sameStamp(m_stStamp, p_stStamp)) return false;
    p_stOut = m_stSwitches;
    return true;
}

void SwitchCache::remember(const FileStamp& p_stStamp, const timespec& p_stReadTime,
                           const Switches& p_stSwitches) {
    m_bValid = !tooRecentToTrust(p_stStamp, p_stReadTime);
    m_stStamp = p_stStamp;
    m_stSwitches = p_stSwitches;
}

constexpr int SwitchFileCheck::kStatChecksBeforeRetry;

// A change takes effect at the very next statement: a notice is queued before the call
// that made the change returns, and only a check that finds no notice keeps what it knew.
SwitchLook SwitchFileCheck::check(const char* path, const MountNamespace& ns) {
    SwitchLook stLook = {true, kDefaultSwitches, SwitchLook::kNoNotice, 0};
    // A child made without the fork handlers: its parent's notices stay with the parent.
    if (m_objWatch.inherited()) dropInheritedDescriptors();
    if (m_eMode == kWatching && ns != m_objWatch.mountNamespace()) m_eMode = kUnwatched;
    if (m_eMode == kUnwatched || (m_eMode == kStatting && ++m_nStatChecks >= kStatChecksBeforeRetry))
        startWatching(path, ns, stLook);
    if (m_eMode == kWatching) {
        const PathWatch::Change eChange = m_objWatch.changes();
        if (eChange == PathWatch::kLost) stLook.notice = SwitchLook::kNoticesLost;
        if (eChange >= PathWatch::kPath)
            startWatching(path, ns, stLook);
        else if (eChange == PathWatch::kFile)
            m_bKnown = false;
    }
    if (m_eMode != kWatching) {
        lookUp(path, stLook);
        return stLook;
    }
    if (!m_bKnown) {
        // Watched from before this read on: a change during it is noticed next time.
        m_objCache.forget();
        lookUp(path, stLook);
        m_bKnown = stLook.store;
        if (m_bKnown) m_stSwitches = stLook.switches;
    }
    // An unreadable file is tried again at every statement, as without notices.
    stLook.store = m_bKnown;
    stLook.switches = m_stSwitches;
    return stLook;
}

void SwitchFileCheck::startWatching(const char* path, const MountNamespace& ns, SwitchLook& p_stLook) {
    m_bKnown = false;
    m_nStatChecks = 0;
    const int nError = m_objWatch.watch(path, ns);
    if (nError == 0) {
        m_eMode = kWatching;
        return;
    }
    // Said once each time the check leaves the notices, not at every attempt to return.
    if (m_eMode != kStatting) {
        p_stLook.notice = SwitchLook::kCannotWatch;
        p_stLook.error = nError;
    }
    m_eMode = kStatting;
    m_objCache.forget();
}

void SwitchFileCheck::lookUp(const char* path, SwitchLook& p_stLook) {
    struct stat st;
    if (stat(path, &st) != 0) {
        m_objCache.forget();
        p_stLook.store = true;
        p_stLook.switches = kDefaultSwitches;
        return;
    }
    Switches stSwitches = kDefaultSwitches;
    if (m_objCache.lookup(stampOf(st), stSwitches)) {
        p_stLook.store = true;
        p_stLook.switches = stSwitches;
        return;
    }
    FileStamp stStamp = {};
    bool bStamped = false;
    if (!readSwitchFile(path, stSwitches, stStamp, bStamped)) {
        m_objCache.forget();  // tried again at the next statement; the values stay
        p_stLook.store = false;
        return;
    }
    p_stLook.store = true;
    p_stLook.switches = stSwitches;
    timespec stNow = {0, 0};
    if (bStamped && 0 == clock_gettime(CLOCK_REALTIME, &stNow))
        m_objCache.remember(stStamp, stNow, stSwitches);
    else
        m_objCache.forget();
}

void SwitchFileCheck::reset() {
    m_objWatch.stop();
    m_eMode = kUnwatched;
    m_bKnown = false;
    m_objCache.forget();
}

void SwitchFileCheck::dropInheritedDescriptors() {
    m_objWatch.dropInheritedDescriptors();
    m_eMode = kUnwatched;
    m_bKnown = false;
}

}  // namespace sensorlog
