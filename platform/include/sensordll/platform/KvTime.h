/**
 * @file
 * @brief Time services of the host framework, and its shell command.
 */
#ifndef PLATFORM_KV_TIME_H
#define PLATFORM_KV_TIME_H
#include <sensordll/platform/KvTypes.h>

/// A span that a thread can wait for.
class KorvadTime {
public:
    /// The span of @p seconds and @p microseconds.
    KorvadTime(int seconds, int microseconds);
    /// Sleeps for the span (on a stand-in platform the clock may be virtual).
    void wait() const;
    /// The span in microseconds.
    long long totalMicroseconds() const;

private:
    long long m_nMicroseconds;
};

/// Local time of day. The sensor library reads only hour (offset 8) and minute (offset 10).
struct KvDeviceTimeRecord {
    u16 year;         ///< year
    u16 month;        ///< month, 1 to 12
    u16 day;          ///< day of the month
    u16 weekday;      ///< day of the week, 0 Sunday
    u16 hour;         ///< hour, 0 to 23
    u16 minute;       ///< minute
    u16 second;       ///< second
    u16 millisecond;  ///< millisecond
};

/// The device's clock.
class KvDeviceTime {
public:
    /// The local time now.
    static KvDeviceTimeRecord getCurrentTime();
};

/// A clock for spans: it moves only forward, at the pace of the waits, from an arbitrary
/// start; setting the device time does not move it.
class KvMonotonicTime {
public:
    /// Microseconds since the clock's start.
    static long long getMicroseconds();
};

/// Runs a shell command and returns after it has finished; @p timeoutSeconds bounds the
/// run (the command is killed after it). @return the command's exit status, -1 when it
/// could not run or was killed.
int sy_system(const char* command, int timeoutSeconds);
#endif
