#include "SwitchFile.h"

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

}  // namespace sensorlog
