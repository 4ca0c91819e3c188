/*
 * Prepares a host directory that plays the camera's root file system and gives file access inside
 * it. create() makes or checks the directory, copies the sample rootfs into it if it was empty,
 * and adds the device directories; the destructor deletes the tree when m_remove is set. The file
 * methods map a device path to the host through path() and report failure by their return value. A
 * root takes effect for the library through the process environment, once activate() has run.
 */
#include "CameraRoot.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace sensorsim {

namespace {

// Directories the library writes into but never creates.
const char* const kDeviceDirs[] = {"/mnt/mtd/code/config_file", "/mnt/mtd/code/factory_setting",
                                   "/mnt/mtd/sign", "/mnt/mtd/log", "/tmp"};

// A default-constructed iterator is the end, so equality means there are no entries. A missing
// path or a plain file gives false.
bool isEmptyDir(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && fs::directory_iterator(dir, ec) == fs::directory_iterator();
}

}  // namespace

std::string defaultDataDir() { return SENSOR_SIM_DATA_DIR; }

std::unique_ptr<CameraRoot> CameraRoot::create(const RootOptions& options, std::string& error) {
    // Owned from the start, so a later failure also runs the destructor, which removes the
    // directory once m_remove is set.
    std::unique_ptr<CameraRoot> root(new CameraRoot());
    std::error_code ec;
    bool populate = true;
    if (options.dir.empty()) {
        // mkdtemp replaces the X characters in place; afterwards tmpl holds the real directory
        // name.
        std::string tmpl = (fs::temp_directory_path(ec) / "sensor-sim-XXXXXX").string();
        if (!mkdtemp(&tmpl[0])) {
            error = "cannot create a temporary directory from " + tmpl;
            return nullptr;
        }
        root->m_dir = tmpl;
        root->m_remove = !options.keep;
    } else {
        const fs::path dir = fs::absolute(options.dir, ec);
        const bool existed = fs::exists(dir, ec);
        if (existed && !fs::is_directory(dir, ec)) {
            error = options.dir + " is not a directory";
            return nullptr;
        }
        // Taken before anything is copied, because it decides both whether samples go in and
        // whether the directory may be deleted at the end.
        const bool wasEmpty = !existed || isEmptyDir(dir);
        if (!wasEmpty && options.fresh) {
            error = options.dir + " is not empty; this needs a blank camera (a new or empty directory)";
            return nullptr;
        }
        if (!existed && !fs::create_directories(dir, ec)) {
            error = "cannot create " + options.dir + ": " + ec.message();
            return nullptr;
        }
        // canonical() needs an existing path, so this comes after the creation.
        root->m_dir = fs::canonical(dir, ec).string();
        // A directory with content is used as it stands: copying samples again would overwrite
        // files kept from an earlier run.
        populate = wasEmpty;
        root->m_remove = wasEmpty && !options.keep;
    }
    if (populate) {
        const fs::path rootfs = fs::path(options.dataDir) / "rootfs";
        if (!fs::is_directory(rootfs, ec)) {
            error = "sample documents not found in " + rootfs.string() + " (see --data)";
            return nullptr;
        }
        fs::copy(rootfs, root->m_dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error = "cannot copy " + rootfs.string() + ": " + ec.message();
            return nullptr;
        }
    }
    for (const char* dir : kDeviceDirs) {
        // The return value is false for a directory that already exists, so only ec tells a
        // failure.
        fs::create_directories(root->path(dir), ec);
        if (ec) {
            error = "cannot create " + root->path(dir) + ": " + ec.message();
            return nullptr;
        }
    }
    return root;
}

CameraRoot::~CameraRoot() {
    if (m_remove) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

bool CameraRoot::exists(const std::string& devicePath) const {
    std::error_code ec;
    return fs::exists(path(devicePath), ec);
}

long long CameraRoot::fileSize(const std::string& devicePath) const {
    std::error_code ec;
    const auto size = fs::file_size(path(devicePath), ec);
    return ec ? -1 : static_cast<long long>(size);
}

// A file that cannot be opened gives an empty string, the same as an empty file; exists() tells
// them apart.
std::string CameraRoot::readFile(const std::string& devicePath) const {
    std::ifstream in(path(devicePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CameraRoot::writeFile(const std::string& devicePath, const std::string& content) const {
    std::ofstream out(path(devicePath), std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the test brings errors of buffered data into the result.
    return static_cast<bool>(out.flush());
}

std::vector<std::string> CameraRoot::listFiles(const std::string& deviceDir) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path(deviceDir), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    return names;
}

void CameraRoot::activate() const { setenv("SENSOR_ROOT", m_dir.c_str(), 1); }

}  // namespace sensorsim
