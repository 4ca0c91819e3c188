// A camera application in miniature: one controller on the simulated pipeline and
// virtual clock, running on a camera root. Shared by the demo and the shell.
#ifndef SENSOR_SIM_SIM_HOST_H
#define SENSOR_SIM_SIM_HOST_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/platform/MachineInfo.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/sim/CameraRoot.h>
#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/RecordingVideoModule.h>

namespace sensorsim {

using simhost::CameraRoot;
using simhost::RootOptions;
using HostVideoModule = simhost::RecordingVideoModule;

struct HostOptions {
    RootOptions root;
    int channel = 1;
    std::string profileFile;            // sensor profile of the channel's pipeline; empty: the default sensor
    std::string machineFile;            // machine information copied into the root; empty: the root's own
    std::optional<int> deviceType;      // written into the root's machine information
    std::optional<std::string> detail;  // replaces the module's detail text
    int module = 0;                     // index among the modules of moduleConfig.xml that fit the unit
    std::optional<int> debugLevel;
};

// Directory of the sample documents built into the tool.
std::string defaultDataDir();
// The device types of the platform's machine information, each of which the library
// has a style for; --device-type takes only these.
const std::vector<int>& deviceTypes();
// A sensor profile given as a file or as a name of <dataDir>/profiles ("motor-zoom");
// empty with error set when it is neither.
std::string resolveProfile(const std::string& given, const std::string& dataDir, std::string& error);

class SimHost {
public:
    // Prepares root, pipeline, clock and module configuration; the controller is not
    // started yet. nullptr with error set on failure.
    static std::unique_ptr<SimHost> create(const HostOptions& options, std::string& error);
    // status: the exit status for the failure (2 when the command line names what the
    // unit lacks, such as a module it does not have; a root laid out for it is taken back).
    static std::unique_ptr<SimHost> create(const HostOptions& options, std::string& error, int& status);
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // Constructs and initialises the controller, as the camera application does.
    void start();
    // uinit, a new controller, init.
    void restart();
    ISensorController& controller() { return *m_controller; }
    CameraRoot& root() { return *m_root; }
    HostVideoModule& video() { return m_video; }

    // The channel as the library addresses it.
    int channel() const { return m_channel; }
    // Why it is not the channel asked for; empty when it is.
    const std::string& channelNote() const { return m_channelNote; }
    int iaChannel() const { return m_channel - 1; }
    const ModuleConfigure& module() const { return m_module; }
    const std::string& profileName() const { return m_profileName; }
    const MachineInfo& machine() const { return m_machine; }
    // User schemes of the module (the factory set has index schemeCount()).
    unsigned schemeCount() const;
    // Device path of a user scheme's parameter file.
    std::string paramFile(int scheme) const;

    // n worker passes: the virtual clock moves n seconds, one second at a time, and
    // each released pass is waited for. false when a pass did not settle.
    bool pass(int seconds);
    // Writes the debug switch file with this level (aborting stays off).
    bool writeDebugLevel(int level);
    // The style and diversity documents are read again by a restart.
    std::vector<std::string> styleDocuments() const;
    // Assertions the library has logged on this root so far.
    int loggedAssertions() const;
    // The device directories that hold them.
    static std::vector<std::string> styleDirectories();

private:
    SimHost() = default;
    void stop();

    std::unique_ptr<CameraRoot> m_root;
    HostVideoModule m_video;
    ModuleConfigure m_module;
    MachineInfo m_machine;
    std::string m_profileName;
    int m_channel = 1;
    std::string m_channelNote;
    std::unique_ptr<ISensorController> m_controller;
};

// Pipeline calls made since the last take.
std::vector<iasim::Call> takeCalls();
// "ch0 cmd 34 SET 50 -> 0  KEY_BRIGHTNESS"
std::string describeCall(const iasim::Call& call);
// The set commands among calls, as (command, value).
std::vector<std::pair<int, int>> setCommands(const std::vector<iasim::Call>& calls);

}  // namespace sensorsim

#endif
