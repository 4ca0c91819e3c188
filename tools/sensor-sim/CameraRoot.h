// The camera file system the library runs on: a directory that stands for "/",
// named to the library through SENSOR_ROOT.
#ifndef SENSOR_SIM_CAMERA_ROOT_H
#define SENSOR_SIM_CAMERA_ROOT_H

#include <memory>
#include <string>
#include <vector>

namespace sensorsim {

struct RootOptions {
    std::string dir;      // empty: a new temporary directory
    bool keep = false;    // leave the directory behind
    bool fresh = false;   // the directory must be new or empty (a blank camera)
    std::string dataDir;  // sample documents: <dataDir>/rootfs is copied into a new root
};

class CameraRoot {
public:
    // nullptr with error set when the root cannot be prepared.
    static std::unique_ptr<CameraRoot> create(const RootOptions& options, std::string& error);
    ~CameraRoot();
    CameraRoot(const CameraRoot&) = delete;
    CameraRoot& operator=(const CameraRoot&) = delete;

    const std::string& dir() const { return m_dir; }
    // Host path of a device path: "/mnt/mtd/..." -> "<root>/mnt/mtd/...".
    std::string path(const std::string& devicePath) const { return m_dir + devicePath; }
    bool exists(const std::string& devicePath) const;
    long long fileSize(const std::string& devicePath) const;  // -1 when missing
    std::string readFile(const std::string& devicePath) const;
    bool writeFile(const std::string& devicePath, const std::string& content) const;
    // Regular files directly in a device directory, sorted by name.
    std::vector<std::string> listFiles(const std::string& deviceDir) const;
    // Points SENSOR_ROOT at this root.
    void activate() const;

private:
    CameraRoot() = default;
    std::string m_dir;
    bool m_remove = false;  // removed at the end (never a directory that held files before)
};

// Directory of the sample documents built into the tool.
std::string defaultDataDir();

}  // namespace sensorsim

#endif
