// Shared test fixture: a fresh camera root per test, a reset simulated pipeline and
// clock, captured output, a recording video-stream module.
#ifndef TESTS_SENSOR_TEST_FIXTURE_H
#define TESTS_SENSOR_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sensordll/sim/CameraRoot.h>
#include <sensordll/sim/RecordingVideoModule.h>

namespace sensortest {

// A temporary camera root (the one sensor-sim uses) as SENSOR_ROOT for the object's
// life. With populate, it starts as a copy of data/rootfs; the device directories the
// library writes to always exist (config_file, sign, log, tmp).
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
    std::unique_ptr<simhost::CameraRoot> m_root;
    std::string m_dir;
};

// The tool's recording video-stream module; it offers no stream until one is added.
// A class of its own so that modules derived from it can name it.
class FakeVideoModule : public simhost::RecordingVideoModule {};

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
