/*
 * Gives each test a temporary camera root and puts the simulated pipeline and clock into a known
 * state around it. SetUp creates the root before it resets the simulators, and TearDown resets
 * them, file faults included, before the root is deleted. The free functions at the end are
 * measuring helpers for the tests and use no fixture state.
 */
#include "SensorTestFixture.h"

#include <fstream>
#include <stdexcept>

#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/KvFileFaults.h>
#include <sensordll/sim/SimClock.h>

namespace sensortest {

TempRoot::TempRoot(bool populate) {
    simhost::RootOptions options;
    options.populate = populate;
    options.dataDir = std::string(SENSOR_SOURCE_DIR) + "/data";
    std::string error;
    m_root = simhost::CameraRoot::create(options, error);
    // Without a root no test can run sensibly, so a failed creation ends the construction with the
    // simulator's own message.
    if (!m_root) throw std::runtime_error(error);
    m_dir = m_root->dir();
    m_root->activate();
}

TempRoot::~TempRoot() = default;

std::string TempRoot::path(const std::string& devicePath) const { return m_root->path(devicePath); }

void TempRoot::writeFile(const std::string& devicePath, const std::string& content) const {
    m_root->writeFile(devicePath, content);
}

std::string TempRoot::readFile(const std::string& devicePath) const { return m_root->readFile(devicePath); }

bool TempRoot::exists(const std::string& devicePath) const { return m_root->exists(devicePath); }

void TempRoot::remove(const std::string& devicePath) const { m_root->remove(devicePath); }

void TempRoot::setDebugLevel(int level, int enableAssert) const {
    m_root->setDebugLevel(level, enableAssert);
}

void TempRoot::writeMachineInfo(int deviceType, const std::string& hardwareModel) const {
    m_root->writeMachineInfo(deviceType, hardwareModel, "TEST");
}

void SensorTest::SetUp() {
    m_root = new TempRoot(true);
    iasim::reset();
    simclock::reset();
    simclock::setMode(simclock::Mode::Instant);
    simclock::setTimeOfDay(12, 0);
}

void SensorTest::TearDown() {
    kvfilefaults::reset();
    simclock::reset();
    iasim::reset();
    delete m_root;
    m_root = nullptr;
}

// Reading this file costs read calls too, which is why readCallsOf() takes two readings beforehand
// and subtracts their difference.
long threadReadCalls() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

int countOf(const std::string& text, const std::string& needle) {
    // An empty needle is found at every position and would never move the search on.
    if (needle.empty()) return 0;
    int n = 0;
    // The search resumes behind the match, so overlapping hits count once: "aaa" holds "aa" one
    // time.
    for (size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        ++n;
    return n;
}

}  // namespace sensortest
