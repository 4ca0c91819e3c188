// The abort of a failed assertion goes through the C library's assertion report, which
// <assert.h> declares only without NDEBUG.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include "SensorLog.h"

#include <assert.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "DevicePath.h"
#include "framework/KvFile.h"
#include "framework/KvLogger.h"

int g_nDebugLevel = 1;
bool g_bEnAssert = false;

namespace {

constexpr int kDefaultLevel = 1;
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
int loadLevel() { return __atomic_load_n(&g_nDebugLevel, __ATOMIC_RELAXED); }
bool loadEnAssert() { return __atomic_load_n(&g_bEnAssert, __ATOMIC_RELAXED); }
void storeSwitches(int level, bool enAssert) {
    __atomic_store_n(&g_nDebugLevel, level, __ATOMIC_RELAXED);
    __atomic_store_n(&g_bEnAssert, enAssert, __ATOMIC_RELAXED);
}

// Appends fmt formatted with ap, uncut, to out.
void appendFormatted(std::string& out, const char* fmt, va_list ap) {
    va_list sizing;
    va_copy(sizing, ap);
    const int length = vsnprintf(nullptr, 0, fmt, sizing);
    va_end(sizing);
    if (length <= 0) return;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(length) + 1);
    va_list writing;
    va_copy(writing, ap);
    vsnprintf(&out[start], static_cast<size_t>(length) + 1, fmt, writing);
    va_end(writing);
    out.resize(start + static_cast<size_t>(length));
}

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    appendFormatted(out, fmt, ap);
    va_end(ap);
}

void writeErrorLog(const char* tag, bool withLocation, const char* file, const char* func, int line,
                   const char* fmt, va_list ap) {
    KvLogger logger;
    logger.init(devicePath(SNS_ERROR_LOG_FILE).c_str(), kLogMaxSize, kLogMaxFiles);
    if (withLocation) {
        std::string location;
        appendf(location, "file:%s fun:%s line:%d\n", file, func, line);
        logger.writeLog(tag, location.c_str());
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

    std::string out;
    appendf(out, "\033[%dm\033[%dm", 0, colour);
    if (header) appendf(out, "%s file:%s fun:%s line:%d\n", info.tag, file, func, line);
    appendFormatted(out, fmt, ap);
    out += "\033[0m";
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
}  // namespace

void updateDebugLevel() {
    const std::string path = devicePath(SNS_DEBUG_SWITCH_FILE);
    if (access(path.c_str(), F_OK) != 0) {
        storeSwitches(kDefaultLevel, false);
        return;
    }
    KvFile file;
    if (!file.open(path.c_str(), KvFile::modeRead)) return;
    const std::string levelLine = file.ReadOneLine(file.getFileHandle());
    const std::string assertLine = file.ReadOneLine(file.getFileHandle());
    file.close();
    const int level = levelLine.empty() ? kDefaultLevel : atoi(levelLine.c_str());
    storeSwitches(level, !assertLine.empty() && atoi(assertLine.c_str()) != 0);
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

bool check(bool cond, const char* condText, const char* file, const char* func, int line,
           const char* prettyFunc, const char* detailFmt, ...) {
    if (cond) return true;
    emitf(kAssert, kAssertColour, true, file, func, line, "%s   ~~~Assertion failed.\n",
          condText != nullptr ? condText : "");
    va_list ap;
    va_start(ap, detailFmt);
    emit(kAssert, kAssertColour, false, file, func, line, detailFmt, ap);
    va_end(ap);
    if (loadEnAssert()) __assert_fail("bRet", file, static_cast<unsigned int>(line), prettyFunc);
    return false;
}

}  // namespace sensorlog
