// Shared test fixture: a fresh camera root per test, a reset simulated pipeline and
// clock, captured output, a recording video-stream module.
#ifndef TESTS_SENSOR_TEST_FIXTURE_H
#define TESTS_SENSOR_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/VideoStream.h"

namespace sensortest {

// A temporary directory used as SENSOR_ROOT for the object's life. With populate,
// it starts as a copy of data/rootfs; the device directories the library writes to
// always exist (config_file, sign, log, tmp).
class TempRoot {
public:
    explicit TempRoot(bool populate = true);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& dir() const { return m_dir; }
    // Host path of a device path ("/mnt/mtd/..." -> "<root>/mnt/mtd/...").
    std::string path(const std::string& devicePath) const;
    void writeFile(const std::string& devicePath, const std::string& content) const;
    std::string readFile(const std::string& devicePath) const;
    bool exists(const std::string& devicePath) const;
    void remove(const std::string& devicePath) const;
    // The debug switch file: level on the first line, the assertion switch on the second.
    void setDebugLevel(int level, int enableAssert = 0) const;
    // Machine information with this device type and hardware model.
    void writeMachineInfo(int deviceType, const std::string& hardwareModel = "Hi3516AV200") const;

private:
    std::string m_dir;
};

// A video-stream module that records every notification and can fail chosen keys.
class FakeVideoModule : public VideoStreamModule {
public:
    struct Note {
        int channel;
        int key;
        int value;
    };
    void getStreamParams(std::vector<AVStreamParam>& streams) const override;
    int notifySensorParam(int channel, int key, int value) const override;

    void addStream(int frameRate, int encoderType, int height);
    void failKey(int key, int result);
    std::vector<Note> notes() const;
    void clearNotes();

private:
    mutable std::mutex m_mutex;
    std::vector<AVStreamParam> m_streams;
    mutable std::vector<Note> m_notes;
    std::vector<std::pair<int, int>> m_failures;
};

// Base fixture: TempRoot, iasim::reset(), clock in Instant mode at 12:00, debug level
// from no switch file (1). Tear-down restores all of it.
class SensorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempRoot& root() { return *m_root; }

    // Standard output of fn.
    template <typename Fn>
    std::string captureStdout(Fn fn) {
        ::testing::internal::CaptureStdout();
        fn();
        return ::testing::internal::GetCapturedStdout();
    }

private:
    TempRoot* m_root = nullptr;
};

// Occurrences of needle in text.
int countOf(const std::string& text, const std::string& needle);

// Read system calls this thread has made so far; -1 without per-thread I/O accounting.
long threadReadCalls();

// Read system calls that fn makes on this thread (the counting's own left out).
template <typename Fn>
long readCallsOf(Fn fn) {
    const long first = threadReadCalls();
    const long before = threadReadCalls();
    fn();
    return threadReadCalls() - before - (before - first);
}

}  // namespace sensortest

#endif
