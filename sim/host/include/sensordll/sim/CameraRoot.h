// The camera file system the library runs on: a directory that stands for "/",
// named to the library through SENSOR_ROOT.
#ifndef SIM_HOST_CAMERA_ROOT_H
#define SIM_HOST_CAMERA_ROOT_H

#include <memory>
#include <string>
#include <vector>

namespace simhost {

struct RootOptions {
    std::string dir;       // empty: a new temporary directory
    bool keep = false;     // leave a temporary directory behind
    bool fresh = false;    // a named directory must be new or empty (a blank camera)
    bool populate = true;  // copy <dataDir>/rootfs into a new or empty directory
    std::string dataDir;   // sample documents
};

class CameraRoot {
public:
    // nullptr with error set when the root cannot be prepared; nothing is created then.
    // A directory the caller names is never removed; a temporary one is, unless kept.
    static std::unique_ptr<CameraRoot> create(const RootOptions& options, std::string& error);
    ~CameraRoot();
    CameraRoot(const CameraRoot&) = delete;
    CameraRoot& operator=(const CameraRoot&) = delete;

    const std::string& dir() const { return m_dir; }
    bool temporary() const { return m_temporary; }
    // Host path of a device path: "/mnt/mtd/..." -> "<root>/mnt/mtd/...".
    std::string path(const std::string& devicePath) const { return m_dir + devicePath; }
    bool exists(const std::string& devicePath) const;
    long long fileSize(const std::string& devicePath) const;  // -1 when missing
    std::string readFile(const std::string& devicePath) const;
    // Creates missing parent directories.
    bool writeFile(const std::string& devicePath, const std::string& content) const;
    void remove(const std::string& devicePath) const;
    // Regular files directly in a device directory, sorted by name.
    std::vector<std::string> listFiles(const std::string& deviceDir) const;
    // The debug switch file: level on the first line, the assertion switch on the second.
    bool setDebugLevel(int level, int enableAssert = 0) const;
    bool writeMachineInfo(int deviceType, const std::string& hardwareModel,
                          const std::string& hardwareCode) const;
    // Points SENSOR_ROOT at this root (unset again when the root goes away).
    void activate() const;
    // Takes back what create() laid into a directory the caller named (new or empty
    // before): a run refused after that leaves the directory as it found it.
    void discardPopulated();

private:
    CameraRoot() = default;
    std::string m_dir;
    bool m_temporary = false;
    bool m_remove = false;
    bool m_populated = false;  // create() copied the sample documents into a named directory
    bool m_createdDir = false;
};

// A directory that already holds a camera file system (its module configuration).
bool isCameraRoot(const std::string& dir);

}  // namespace simhost

#endif
