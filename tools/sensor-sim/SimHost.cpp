/*
 * Sets up a simulated camera around the sensor library and runs its controller on virtual time.
 * create prepares the root directory, machine information, module and simulator but starts no
 * controller; start does that, pass then moves the clock second by second, and stop or the
 * destructor shuts the controller down. The simulator and the clock are reached through free
 * functions, not through the host, so they are shared by whatever runs in the process. The free
 * functions at the end read the simulator's call log.
 */
#include "SimHost.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <sensordll/SensorDebug.h>
#include <sensordll/SensorSysConf.h>
#include <sensordll/platform/MachineInfo.h>
#include <sensordll/sim/SimClock.h>

#include "Interrupt.h"
#include "KeyNames.h"

namespace sensorsim {

std::string defaultDataDir() { return SENSOR_SIM_DATA_DIR; }

const std::vector<int>& deviceTypes() {
    static const std::vector<int> types = {
        DeviceType::IPCAMERA,
        DeviceType::IPDOME,
        DeviceType::LPR,
        DeviceType::FACE_DETECT,
        DeviceType::VEHICLE_DETECT,
        DeviceType::THERMAL_DEVICE,
        DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE,
        DeviceType::IPP,
        DeviceType::AIMULTI_OBJECT_DETECT,
        DeviceType::HUMAN_TEMPERATURE,
        DeviceType::FISHEYE,
        DeviceType::THERMAL_DOUBLE_SENSOR_DOME_DEVICE,
        DeviceType::DOMECORE,
        DeviceType::DOMECORE_THERMAL_DEVICE,
    };
    return types;
}

// Tries the text as a file first, then as a name: "x" becomes profiles/x.profile under dataDir.
// Text with a slash is taken only as a path. An empty result means failure, with error listing the
// names found.
std::string resolveProfile(const std::string& given, const std::string& dataDir, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(given, ec)) return given;
    const std::filesystem::path dir = std::filesystem::path(dataDir) / "profiles";
    const std::filesystem::path named = dir / (given + ".profile");
    if (given.find('/') == std::string::npos && std::filesystem::is_regular_file(named, ec))
        return named.string();
    std::vector<std::string> names;
    // The error_code forms do not throw: a missing directory sets ec, the loop is skipped and the
    // message simply lists no names.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".profile") names.push_back(it->path().stem().string());
    std::sort(names.begin(), names.end());
    error = "no sensor profile '" + given + "': give a profile file or one of";
    for (const std::string& name : names) error += " " + name;
    return std::string();
}

std::unique_ptr<SimHost> SimHost::create(const HostOptions& options, std::string& error) {
    int status = 1;
    return create(options, error, status);
}

// Read status only when null comes back, because it stays 1 on success too. It is 2 only when the
// module number does not fit the hardware; the other failures leave it at 1.
std::unique_ptr<SimHost> SimHost::create(const HostOptions& options, std::string& error, int& status) {
    status = 1;
    if (options.channel < 1 || options.channel > iasim::kChannelCount) {
        error = "channel " + std::to_string(options.channel) + " is not 1 or 2";
        return nullptr;
    }
    // From here an early return destroys the host, and its destructor resets the clock. stop does
    // nothing then, as there is no controller yet.
    std::unique_ptr<SimHost> host(new SimHost());
    host->m_channel = options.channel;

    // Loaded before the root is created, so a bad profile file ends the call with nothing set up.
    iasim::SensorProfile profile = iasim::defaultProfile();
    if (!options.profileFile.empty() && !iasim::loadProfileFile(options.profileFile, profile, error)) {
        error = options.profileFile + ": " + error;
        return nullptr;
    }

    host->m_root = CameraRoot::create(options.root, error);
    if (!host->m_root) return nullptr;
    CameraRoot& root = *host->m_root;
    root.activate();

    if (!options.machineFile.empty()) {
        std::error_code ec;
        std::filesystem::copy_file(options.machineFile, root.path(SNS_MACHINE_INFO_FILE),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            error = "cannot copy " + options.machineFile + ": " + ec.message();
            return nullptr;
        }
    }
    // Parsed from the root's copy, whether or not a machine file was given, so m_machine reflects
    // the file in place there.
    if (!SystemInfoParser::parseMachineInfo(root.path(SNS_MACHINE_INFO_FILE), host->m_machine)) {
        error = "cannot read the machine information " + root.path(SNS_MACHINE_INFO_FILE);
        return nullptr;
    }
    // The hardware model and code come from the file just parsed, so only the device type changes.
    // Parsing again keeps m_machine in step with what was written.
    if (options.deviceType) {
        if (!root.writeMachineInfo(*options.deviceType, host->m_machine.getHardwareModel(),
                                   host->m_machine.getHardwareCode()) ||
            !SystemInfoParser::parseMachineInfo(root.path(SNS_MACHINE_INFO_FILE), host->m_machine)) {
            error = "cannot write the machine information " + root.path(SNS_MACHINE_INFO_FILE);
            return nullptr;
        }
    }
    // The library runs the one camera of a thermal unit as its channel 2 whatever the
    // host names: the pipeline and the parameter files it uses are those of channel 2.
    if (host->m_machine.getDeviceType() == DeviceType::THERMAL_DEVICE && host->m_channel != 2) {
        // Built before m_channel changes, since the note names the channel that was asked for.
        host->m_channelNote = "device type " + std::to_string(DeviceType::THERMAL_DEVICE) +
                              " runs its camera as channel 2 (the thermal channel), not channel " +
                              std::to_string(host->m_channel);
        host->m_channel = 2;
    }
    std::vector<ModuleConfigure> modules;
    if (!ModuleConfigureParser::parse(root.path(SNS_MODULE_CONFIG_FILE), host->m_machine.getHardwareModel(),
                                      host->m_machine.getHardwareCode(), modules)) {
        error = "cannot read the module configuration " + root.path(SNS_MODULE_CONFIG_FILE);
        return nullptr;
    }
    // The number is an index into the modules that fit this hardware, not into the whole file:
    // with two fitting, only 0 and 1 pass.
    if (options.module < 0 || static_cast<size_t>(options.module) >= modules.size()) {
        error = "module " + std::to_string(options.module) +
                " does not exist: " + std::to_string(modules.size()) +
                " module(s) of moduleConfig.xml fit hardware " + host->m_machine.getHardwareModel() + " " +
                host->m_machine.getHardwareCode();
        status = 2;  // a command line the tool cannot run
        root.discardPopulated();
        return nullptr;
    }
    host->m_module = modules[static_cast<size_t>(options.module)];
    // Replaces the text in the host's own copy, which start hands to the controller and
    // schemeCount reads.
    if (options.detail) host->m_module.setDetail(*options.detail);
    host->m_video.addStream(AVStreamParam());  // 25 fps, 1080 lines: both options stay offered

    // Written here, before start can run, so the level is in place when the controller
    // initialises.
    if (options.debugLevel && !host->writeDebugLevel(*options.debugLevel)) {
        error = "cannot write " + root.path(SNS_DEBUG_SWITCH_FILE);
        return nullptr;
    }

    // The profile is set after the reset, and after the thermal rule above has settled the
    // channel.
    iasim::reset();
    iasim::setProfile(host->iaChannel(), profile);
    host->m_profileName = profile.name;
    // Virtual time: the worker's one-second pauses pass only when the host moves the clock.
    simclock::setMode(simclock::Mode::Virtual);
    // A fixed noon start gives each host the same time of day to begin from.
    simclock::setTimeOfDay(12, 0, 0);
    return host;
}

// The controller is shut down while the clock is still virtual and m_video and m_root still exist;
// only then is the clock reset.
SimHost::~SimHost() {
    stop();
    simclock::reset();
}

// Channel and video stream are set before init. The controller gets a pointer to m_video, which
// the host keeps owning. With a controller already running use restart, as this replaces
// m_controller without calling uinit.
void SimHost::start() {
    m_controller.reset(new ISensorController());
    m_controller->setChannelID(m_channel);
    m_controller->setVideoStreamModule(&m_video);
    m_controller->init(m_module);
}

// Can be called again or before start: without a controller it returns at once.
void SimHost::stop() {
    if (!m_controller) return;
    m_controller->uinit();
    m_controller.reset();
}

void SimHost::restart() {
    stop();
    start();
}

unsigned SimHost::schemeCount() const {
    u32 count = 4;  // the library's count when the detail text names none
    getDetailFieldTou32(m_module.getDetail().c_str(), "max_scheme", &count);
    return count;
}

// Follows the channel in use, so a thermal unit asked for as channel 1 still gets the thermal file
// name. The name is not joined to the root directory.
std::string SimHost::paramFile(int scheme) const {
    char name[256];
    if (m_channel == 2)
        snprintf(name, sizeof name, SNS_THERMAL_PARAM_FILE_FMT, scheme);
    else
        snprintf(name, sizeof name, SNS_PARAM_FILE_FMT, scheme);
    return name;
}

// True only if the worker settled at the start and after each second moved. An interrupt ends the
// loop early without making the result false, and pass(0) only waits for the worker to settle.
bool SimHost::pass(int seconds) {
    // A worker just started (init, factory reset) may not sit in its first pause yet;
    // moving the clock before it does would skip that pass.
    bool settled = simclock::settle();
    // advanceAndSettle stands left of && so that the clock still moves after an earlier second
    // failed to settle.
    for (int i = 0; i < seconds && !interrupted(); ++i)
        settled = simclock::advanceAndSettle(1000000) && settled;
    return settled;
}

bool SimHost::writeDebugLevel(int level) { return m_root->setDebugLevel(level); }

int SimHost::loggedAssertions() const {
    // The log cuts a long condition text, so each assertion is counted by the line that
    // opens it: its place in the source.
    const std::string log = m_root->readFile(SNS_ERROR_LOG_FILE);
    const std::string opening = "[sensor assert] file:";
    int count = 0;
    for (size_t pos = log.find(opening); pos != std::string::npos;
         pos = log.find(opening, pos + opening.size()))
        ++count;
    return count;
}

// The names are joined as adjacent literals, so SNS_STYLE_DIR has to stay a string literal.
std::vector<std::string> SimHost::styleDirectories() {
    return {SNS_STYLE_DIR "style", SNS_STYLE_DIR "styleDiversity"};
}

std::vector<std::string> SimHost::styleDocuments() const {
    std::vector<std::string> files;
    for (const std::string& dir : styleDirectories())
        for (const std::string& name : m_root->listFiles(dir)) files.push_back(std::string(dir) + "/" + name);
    return files;
}

// Copies the log before clearing it, so the next call returns only what was logged since this one.
std::vector<iasim::Call> takeCalls() {
    std::vector<iasim::Call> calls = iasim::callLog();
    iasim::clearCallLog();
    return calls;
}

std::string describeCall(const iasim::Call& call) {
    std::string text = iasim::describe(call);
    const std::string name = commandName(call.cmd);
    if (!name.empty()) text += "  " + name;
    return text;
}

// Keeps order and repeats: setting a command to 1, reading it and setting it to 1 again gives two
// equal pairs.
std::vector<std::pair<int, int>> setCommands(const std::vector<iasim::Call>& calls) {
    std::vector<std::pair<int, int>> sets;
    for (const iasim::Call& call : calls)
        if (call.option == IA_CMD_OPT_SET) sets.emplace_back(call.cmd, call.value);
    return sets;
}

}  // namespace sensorsim
