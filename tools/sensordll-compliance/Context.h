// What the checks share: the camera root, pauses on the platform's clock, a scratch
// directory, the unit's configuration, and a controller started on a copy of the root.
#ifndef SENSORDLL_COMPLIANCE_CONTEXT_H
#define SENSORDLL_COMPLIANCE_CONTEXT_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/platform/MachineInfo.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/platform/VideoStream.h>

#include "Compliance.h"

namespace compliance {

// The video-stream module the library is given: the host's (or the tool's own), with
// every call the library makes recorded on the way.
class ProbeVideoModule : public VideoStreamModule {
public:
    struct Note {
        int channel;
        int key;
        int value;
        int result;
    };
    explicit ProbeVideoModule(const VideoStreamModule* host) : m_pHost(host) {}
    void getStreamParams(std::vector<AVStreamParam>& streams) const override;
    int notifySensorParam(int channel, int key, int value) const override;
    std::vector<Note> takeNotes();
    // Stream queries so far.
    int streamQueries() const;

private:
    const VideoStreamModule* m_pHost;
    mutable std::mutex m_mutex;
    mutable std::vector<Note> m_notes;
    mutable int m_nQueries = 0;
};

// One setting of the style document, as far as the checks need it.
struct StyleSetting {
    bool hasMin = false;
    bool hasMax = false;
    int min = 0;
    int max = 0;
    bool hasValue = false;
    int value = 0;
    bool readOnly = false;
    std::vector<int> options;  // "index" of each option, in order
    bool optionWithoutIndex = false;
};

// A controller started on a copy of the camera root inside its /tmp: the copy takes every
// file the library writes, so the root stays as it was. The library's standard output
// goes to a file of the copy meanwhile; its assertions are read from there.
class Session {
public:
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ISensorController& controller() { return *m_pController; }
    // Host path of a device path in the copy.
    std::string path(const char* devicePath) const { return m_strDir + devicePath; }
    // Conditions of the assertions the library reported since the last call.
    std::vector<std::string> takeAssertions();
    const std::map<int, StyleSetting>& style() const { return m_style; }
    // Settings of the current scheme, in order.
    std::vector<std::pair<int, int>> currentScheme();
    int schemeCount() const { return m_nSchemes; }
    // The device path of a user scheme's parameter file.
    std::string schemeDevicePath(int scheme) const;

private:
    friend class Context;
    Session() = default;

    std::string m_strDir;
    int m_nSavedStdout = -1;
    std::string m_strOutput;
    long long m_nOutputRead = 0;
    bool m_bHadRoot = false;
    std::string m_strOldRoot;
    std::unique_ptr<ISensorController> m_pController;
    bool m_bStarted = false;
    int m_nChannel = 1;
    int m_nSchemes = 0;
    std::map<int, StyleSetting> m_style;
};

struct UnitInfo {
    bool machineParsed = false;
    MachineInfo machine;
    bool modulesParsed = false;
    std::vector<ModuleConfigure> modules;
};

class Context {
public:
    explicit Context(const Options& options);
    // Ends the session and removes the scratch directory; the pipeline values the checks
    // changed are set back.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const std::string& root() const { return m_options.root; }
    int channel() const { return m_options.channel; }
    int iaChannel() const { return m_options.channel - 1; }
    // Host path of a device path under the root.
    std::string path(const char* devicePath) const { return m_options.root + devicePath; }

    // Waits on the platform's clock (KorvadTime).
    void pause(int milliseconds);

    // A directory of the checks' own beside the parameter files (where the library's
    // safe writes happen); empty with error set when it cannot be made.
    std::string scratch(std::string& error);

    const UnitInfo& unit();
    // The first module of the configuration that fits the unit; false when none does.
    bool module(ModuleConfigure& module);

    // The session, started on first use; nullptr with error set when it cannot be.
    Session* session(std::string& error);
    ProbeVideoModule& video() { return m_probe; }

    // Remembers a command's value before a check sets it, to be set back at the end.
    void remember(int cmd);
    // Before each check: what the library reported before belongs to no check.
    void beginCheck();

private:
    void restorePipeline();

    Options m_options;
    ProbeVideoModule m_probe;
    std::string m_strScratch;
    bool m_bUnitRead = false;
    UnitInfo m_unit;
    std::unique_ptr<Session> m_pSession;
    std::string m_strSessionError;
    bool m_bSessionTried = false;
    std::map<int, int> m_remembered;
};

// ia_ioctrl_v2 on the context's channel.
int iaCall(Context& context, int cmd, int option, void* arg);
int iaGet(Context& context, int cmd, int& value);
int iaSet(Context& context, int cmd, int value);

// "Input/output error (5)".
std::string errnoText(int err);
// "1 3 5".
std::string joined(const std::vector<int>& values);

}  // namespace compliance

#endif
