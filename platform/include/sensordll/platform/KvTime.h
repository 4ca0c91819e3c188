// Time services of the host framework.
#ifndef PLATFORM_KV_TIME_H
#define PLATFORM_KV_TIME_H
#include <sensordll/platform/KvTypes.h>

// A span that a thread can wait for.
class KorvadTime {
public:
    KorvadTime(int seconds, int microseconds);
    // Sleeps for the span (on a stand-in platform the clock may be virtual).
    void wait() const;
    long long totalMicroseconds() const;

private:
    long long m_nMicroseconds;
};

// Local time of day. The sensor library reads only hour (offset 8) and minute (offset 10).
struct KvDeviceTimeRecord {
    u16 year;
    u16 month;
    u16 day;
    u16 weekday;
    u16 hour;
    u16 minute;
    u16 second;
    u16 millisecond;
};

class KvDeviceTime {
public:
    static KvDeviceTimeRecord getCurrentTime();
};

// A clock for spans: it moves only forward, at the pace of the waits, from an arbitrary
// start; setting the device time does not move it.
class KvMonotonicTime {
public:
    static long long getMicroseconds();
};

// Runs a shell command and returns after it has finished; timeoutSeconds bounds the run
// (the command is killed after it). Returns the command's exit status, -1 when it could
// not run or was killed.
int sy_system(const char* command, int timeoutSeconds);
#endif
