// Log statements of the sensor library. Every statement first takes the debug switch
// file as it is now (a change shows at the very next statement), prints a coloured line
// to standard output when the debug level passes its kind's threshold, and (assertion,
// warning) appends to the error log.
#ifndef SUPPORT_SENSOR_LOG_H
#define SUPPORT_SENSOR_LOG_H

// The switch file, the error log and the exported debug level: SensorDebug.h.
#include <sensordll/SensorDebug.h>

namespace sensorlog {

enum Kind { kAssert, kWarn, kError, kDebug, kPlainDebug, kInfo };

// Whether a statement of this kind prints at the current level (re-reads the switch).
bool enabled(Kind kind);

void statement(Kind kind, int colour, const char* file, const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));

// A false cond prints and logs "<condText>   ~~~Assertion failed.", then the detail,
// then aborts when the switch file enables it. Returns cond.
bool check(bool cond, const char* condText, const char* file, const char* func, int line,
           const char* prettyFunc, const char* detailFmt, ...) __attribute__((format(printf, 7, 8)));

// The function an abort report names (its short name and full signature): the call a
// caller made or the documented routine, wherever the check itself now lives.
struct Site {
    const char* func;
    const char* signature;
};

// Told the condition text of every failed check made on its thread while installed.
class AssertListener {
public:
    virtual ~AssertListener() = default;
    virtual void onAssert(const char* condText) = 0;
};

// Installs a listener for the calling thread (nullptr: none); returns the one before.
AssertListener* setThreadAssertListener(AssertListener* listener);

}  // namespace sensorlog

// condText is the condition as the system reports it, which may differ from the code.
#define SNS_ASSERT(cond, condText, ...) \
    ::sensorlog::check((cond), condText, __FILE__, __func__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
// As SNS_ASSERT, reported as made in site.
#define SNS_ASSERT_AT(site, cond, condText, ...) \
    ::sensorlog::check((cond), condText, __FILE__, (site).func, __LINE__, (site).signature, __VA_ARGS__)
#define SNS_WARN(...) ::sensorlog::statement(::sensorlog::kWarn, 0, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define SNS_ERR(...) ::sensorlog::statement(::sensorlog::kError, 0, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define SNS_DBG(colour, ...) \
    ::sensorlog::statement(::sensorlog::kDebug, colour, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define SNS_PDBG(colour, ...) \
    ::sensorlog::statement(::sensorlog::kPlainDebug, colour, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define SNS_INFO(colour, ...) \
    ::sensorlog::statement(::sensorlog::kInfo, colour, __FILE__, __func__, __LINE__, __VA_ARGS__)

#endif
