#include "SensorTestFixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "IaSim.h"
#include "SimClock.h"

namespace fs = std::filesystem;

namespace sensortest {

namespace {
const char* const kDeviceDirs[] = {"mnt/mtd/code/config_file", "mnt/mtd/code/factory_setting", "mnt/mtd/sign",
                                   "mnt/mtd/log", "tmp", "hd1/moduleConfig/sensorConfig/style",
                                   "hd1/moduleConfig/sensorConfig/styleDiversity"};
}

TempRoot::TempRoot(bool populate) {
    std::string tmpl = (fs::temp_directory_path() / "sensor-root-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = tmpl;
    if (populate) {
        fs::copy(fs::path(SENSOR_SOURCE_DIR) / "data" / "rootfs", m_dir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The sample tree keeps empty directories alive with .keep files; drop them.
        for (auto& entry : fs::recursive_directory_iterator(m_dir))
            if (entry.path().filename() == ".keep") fs::remove(entry.path());
    }
    for (const char* d : kDeviceDirs) fs::create_directories(fs::path(m_dir) / d);
    setenv("SENSOR_ROOT", m_dir.c_str(), 1);
}

TempRoot::~TempRoot() {
    unsetenv("SENSOR_ROOT");
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::string TempRoot::path(const std::string& devicePath) const { return m_dir + devicePath; }

void TempRoot::writeFile(const std::string& devicePath, const std::string& content) const {
    fs::create_directories(fs::path(path(devicePath)).parent_path());
    std::ofstream out(path(devicePath), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempRoot::readFile(const std::string& devicePath) const {
    std::ifstream in(path(devicePath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempRoot::exists(const std::string& devicePath) const { return fs::exists(path(devicePath)); }

void TempRoot::remove(const std::string& devicePath) const {
    std::error_code ec;
    fs::remove(path(devicePath), ec);
}

void TempRoot::setDebugLevel(int level, int enableAssert) const {
    writeFile("/mnt/mtd/sign/Debug.sign", std::to_string(level) + "\n" + std::to_string(enableAssert) + "\n");
}

void TempRoot::writeMachineInfo(int deviceType, const std::string& hardwareModel) const {
    writeFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
              "[machine]\ndeviceType=" + std::to_string(deviceType) + "\nhardwareModel=" + hardwareModel +
                  "\nhardwareCode=TEST\n");
}

void FakeVideoModule::getStreamParams(std::vector<AVStreamParam>& streams) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    streams.insert(streams.end(), m_streams.begin(), m_streams.end());
}

int FakeVideoModule::notifySensorParam(int channel, int key, int value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back(Note{channel, key, value});
    for (const auto& f : m_failures)
        if (f.first == key) return f.second;
    return 0;
}

void FakeVideoModule::addStream(int frameRate, int encoderType, int height) {
    std::lock_guard<std::mutex> lock(m_mutex);
    AVStreamParam p;
    p.setFrameRate(frameRate);
    p.setVideoEncoderType(encoderType);
    p.setVideoHeight(height);
    m_streams.push_back(p);
}

void FakeVideoModule::failKey(int key, int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.emplace_back(key, result);
}

std::vector<FakeVideoModule::Note> FakeVideoModule::notes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notes;
}

void FakeVideoModule::clearNotes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.clear();
}

void SensorTest::SetUp() {
    m_root = new TempRoot(true);
    iasim::reset();
    simclock::reset();
    simclock::setMode(simclock::Mode::Instant);
    simclock::setTimeOfDay(12, 0);
}

void SensorTest::TearDown() {
    simclock::reset();
    iasim::reset();
    delete m_root;
    m_root = nullptr;
}

long threadReadCalls() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

int countOf(const std::string& text, const std::string& needle) {
    if (needle.empty()) return 0;
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size()))
        ++n;
    return n;
}

}  // namespace sensortest
