/*
 * Builds a directory tree that plays the camera's file system and reads and writes files in it by
 * device path. create() checks the request against the disk first, then makes or opens the
 * directory, copies the sample tree into a blank one and adds the device directories. The file
 * methods put m_dir in front of the path they get, so a device path has to start with a slash.
 * activate() publishes m_dir in SENSOR_ROOT; the destructor withdraws it and deletes a temporary
 * root that is not to be kept.
 */
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <sensordll/sim/CameraRoot.h>

namespace fs = std::filesystem;

namespace simhost {

namespace {

// Directories the library writes into but never creates, and those the style tests fill.
const char* const kDeviceDirs[] = {"/mnt/mtd/code/config_file",
                                   "/mnt/mtd/code/factory_setting",
                                   "/mnt/mtd/sign",
                                   "/mnt/mtd/log",
                                   "/tmp",
                                   "/hd1/moduleConfig/sensorConfig/style",
                                   "/hd1/moduleConfig/sensorConfig/styleDiversity"};
// Starts with a slash so that it can be appended directly to a root directory.
const char kModuleConfig[] = "/hd1/moduleConfig/moduleConfig.xml";

bool isEmptyDir(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && fs::directory_iterator(dir, ec) == fs::directory_iterator();
}

// Lays the sample tree over dir, replacing files of the same name. A failed copy is reported
// through error; a .keep file that cannot be removed is not.
bool copyRootfs(const fs::path& rootfs, const std::string& dir, std::string& error) {
    std::error_code ec;
    fs::copy(rootfs, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + rootfs.string() + ": " + ec.message();
        return false;
    }
    // The sample tree keeps empty directories alive with .keep files; a camera has none.
    std::vector<fs::path> keeps;
    // The paths are collected first and removed afterwards, because deleting entries during the
    // walk could upset the iterator.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == ".keep") keeps.push_back(it->path());
    for (const fs::path& keep : keeps) fs::remove(keep, ec);
    return true;
}

}  // namespace

bool isCameraRoot(const std::string& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir + kModuleConfig, ec);
}

// The order matters: the checks on the named directory and the sample tree come before the first
// change on disk, so a request refused by them leaves nothing behind.
std::unique_ptr<CameraRoot> CameraRoot::create(const RootOptions& options, std::string& error) {
    std::unique_ptr<CameraRoot> root(new CameraRoot());
    std::error_code ec;
    const fs::path rootfs = fs::path(options.dataDir) / "rootfs";
    bool populate = options.populate;
    bool createDir = false;
    fs::path named;
    if (!options.dir.empty()) {
        named = fs::absolute(options.dir, ec);
        const bool existed = fs::exists(named, ec);
        if (existed && !fs::is_directory(named, ec)) {
            error = options.dir + " is not a directory";
            return nullptr;
        }
        // A directory that does not exist yet counts as empty, so it is accepted for a fresh
        // camera and can be populated.
        const bool empty = !existed || isEmptyDir(named);
        if (!empty && options.fresh) {
            error = options.dir + " is not empty; this needs a blank camera (a new or empty directory)";
            return nullptr;
        }
        if (!empty && !isCameraRoot(named.string())) {
            // The + 1 skips the leading slash, so the message shows the file relative to the
            // directory.
            error = options.dir + " is not a camera root (it holds files but no " +
                    std::string(kModuleConfig + 1) +
                    "); name a new or empty directory, or a camera root made before";
            return nullptr;
        }
        // An existing camera root keeps its own documents; copying the samples over it would
        // overwrite them.
        populate = populate && empty;
        createDir = !existed;
    }
    if (populate && !fs::is_directory(rootfs, ec)) {
        error = "sample documents not found in " + rootfs.string() + " (see --data)";
        return nullptr;
    }
    if (options.dir.empty()) {
        std::string tmpl = (fs::temp_directory_path(ec) / "sensor-sim-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and tmpl then
        // holds the real name.
        if (!mkdtemp(&tmpl[0])) {
            error = "cannot create a temporary directory from " + tmpl;
            return nullptr;
        }
        root->m_dir = tmpl;
        root->m_temporary = true;
        // Set before the copy, so that a later failure return destroys root and removes the
        // half-filled temporary directory, unless keep is set.
        root->m_remove = !options.keep;
    } else {
        if (createDir && !fs::create_directories(named, ec)) {
            error = "cannot create " + options.dir + ": " + ec.message();
            return nullptr;
        }
        // canonical() needs an existing path, so it comes after the creation. The absolute result
        // stays valid if the process changes its working directory.
        root->m_dir = fs::canonical(named, ec).string();
    }
    if (populate && !copyRootfs(rootfs, root->m_dir, error)) return nullptr;
    // Stays false for a temporary root, which the destructor cleans up instead of
    // discardPopulated().
    root->m_populated = populate && !root->m_temporary;
    root->m_createdDir = createDir;
    // Runs for existing roots too; directories already there are left as they are.
    for (const char* dir : kDeviceDirs) {
        fs::create_directories(root->path(dir), ec);
        if (ec) {
            error = "cannot create " + root->path(dir) + ": " + ec.message();
            return nullptr;
        }
    }
    return root;
}

CameraRoot::~CameraRoot() {
    const char* active = getenv("SENSOR_ROOT");
    // Unsets the variable only while it still names this root, so another root activated since
    // then stays active.
    if (active != nullptr && m_dir == active) unsetenv("SENSOR_ROOT");
    if (m_remove) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

// Does nothing unless create() copied samples into a named directory. A second call has no effect,
// as the flag is cleared at the end.
void CameraRoot::discardPopulated() {
    if (!m_populated) return;
    std::error_code ec;
    if (m_createdDir) {
        fs::remove_all(m_dir, ec);
    } else {
        // The directory itself was there before create(), so just its contents go, including files
        // written since.
        for (const auto& entry : fs::directory_iterator(m_dir, ec)) fs::remove_all(entry.path(), ec);
    }
    m_populated = false;
}

bool CameraRoot::exists(const std::string& devicePath) const {
    std::error_code ec;
    return fs::exists(path(devicePath), ec);
}

long long CameraRoot::fileSize(const std::string& devicePath) const {
    std::error_code ec;
    const auto size = fs::file_size(path(devicePath), ec);
    // Any error gives -1, so an empty file (0) can be told from a missing one.
    return ec ? -1 : static_cast<long long>(size);
}

// A file that cannot be opened reads as an empty string, just like an empty file; use exists() or
// fileSize() to tell them apart.
std::string CameraRoot::readFile(const std::string& devicePath) const {
    std::ifstream in(path(devicePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CameraRoot::writeFile(const std::string& devicePath, const std::string& content) const {
    std::error_code ec;
    fs::create_directories(fs::path(path(devicePath)).parent_path(), ec);
    std::ofstream out(path(devicePath), std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the test brings buffered write errors into the result. A parent directory
    // that could not be created shows up here too, as the open then fails.
    return static_cast<bool>(out.flush());
}

void CameraRoot::remove(const std::string& devicePath) const {
    std::error_code ec;
    fs::remove(path(devicePath), ec);
}

std::vector<std::string> CameraRoot::listFiles(const std::string& deviceDir) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable directory yields no names rather than an error.
    for (fs::directory_iterator it(path(deviceDir), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool CameraRoot::setDebugLevel(int level, int enableAssert) const {
    // Level 2 with the assertion switch at 0 is written as "2", newline, "0", newline.
    return writeFile("/mnt/mtd/sign/Debug.sign",
                     std::to_string(level) + "\n" + std::to_string(enableAssert) + "\n");
}

bool CameraRoot::writeMachineInfo(int deviceType, const std::string& hardwareModel,
                                  const std::string& hardwareCode) const {
    return writeFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                     "[machine]\ndeviceType=" + std::to_string(deviceType) +
                         "\nhardwareModel=" + hardwareModel + "\nhardwareCode=" + hardwareCode + "\n");
}

// Replaces an earlier value, so the root activated last is the one in effect.
void CameraRoot::activate() const { setenv("SENSOR_ROOT", m_dir.c_str(), 1); }

}  // namespace simhost
