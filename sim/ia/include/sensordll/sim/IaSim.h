// Control API of the simulated image-algorithm library, for tests and sensor-sim.
// The simulated pipeline lives in memory, one state per channel (0-based, as
// ia_ioctrl_v2 addresses it). Every function is thread-safe.
#ifndef SIM_IA_SIM_H
#define SIM_IA_SIM_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sensordll/platform/ia_ioctrl.h>

namespace iasim {

enum { kChannelCount = 2 };

// A command whose allowed values depend on the sensor.
struct DynamicCommand {
    int cmd = 0;
    int attrType = 0;  // non-zero: no value list
    int defaultVal = 0;
    std::vector<int> items;  // supported values
};

// What a channel's sensor reports. A channel reporting more than 16 commands, or a
// command with more than 64 items, reports its true count but fills only the record's
// room, as a misbehaving library would (profile files refuse such profiles).
struct SensorProfile {
    std::string name = "default";
    std::vector<DynamicCommand> dynamicCommands;
    int dayNightState = 0;  // 0 day, otherwise night
    std::string cameraVersion = "SIM-SENSOR V1.0.0";
    unsigned afStatistic = 0;
    // Values commands hold when the channel starts over (set before any call).
    std::vector<std::pair<int, int32_t>> initialValues;
    // Motorised lens: a zoom in/out set moves the zoom position (1568) by zoomStep within
    // the lens travel, a focus near/far set moves the focus position (1552) by focusStep,
    // and a lens reset restores both initial positions. 0: the lens does not move.
    int zoomStep = 0;
    int focusStep = 0;
    // The picture: a thermal imager sees heat (no light, no colour); the frame's aspect.
    bool thermal = false;
    int aspectWidth = 16;
    int aspectHeight = 9;
};

bool operator==(const DynamicCommand& a, const DynamicCommand& b);
bool operator==(const SensorProfile& a, const SensorProfile& b);

// One ia_ioctrl_v2 call as the library made it.
struct Call {
    int channel = 0;
    int cmd = 0;
    int option = 0;
    int32_t value = 0;            // first 32-bit word of arg before the call (0 when arg is null)
    std::vector<int32_t> record;  // the whole record before the call for commands that pass one
                                  // (set of day/night threshold and time, set/get of the
                                  // sensor check); else empty
    int result = 0;
};

// Channels 0 and 1 back to the default profile; values, failures and the log cleared,
// logging on.
void reset();

// The profile of the default sensor (a fixed-lens day/night camera).
SensorProfile defaultProfile();
// The channel starts over from the profile: its values, execution states and last
// records are cleared, then the profile's initial values are set.
void setProfile(int channel, const SensorProfile& profile);
SensorProfile getProfile(int channel);

// Last value of a command (what a set stored or a get reports); unset commands read 0.
void setValue(int channel, int cmd, int32_t value);
// false when never set; value then holds what a get reports (the dynamic default or 0).
bool getValue(int channel, int cmd, int32_t& value);

// Everything a channel holds at one moment: its sensor and the value of every command
// set since it started (a command never set is absent).
struct ChannelSnapshot {
    SensorProfile profile;
    std::map<int, int32_t> values;
};
ChannelSnapshot snapshot(int channel);

void setDayNightState(int channel, int state);
int getDayNightState(int channel);
void setAfStatistic(int channel, unsigned value);
// What an execution-status query of the command reports (0, done, unless set).
void setExecStatus(int channel, int cmd, int32_t status);

// The last record set with a day/night threshold command (145, 146, 154), a day/night
// time command (149..152) or the sensor check (2816); false when none was set.
bool lastDnThr(int channel, dn_thr_st& record);
bool lastDnTime(int channel, dn_time_st& record);
bool lastSensorCheck(int channel, ia_sensor_check_st& record);

// Make a command fail with result for an option (-1: every option); remaining: how many
// calls fail before the failure clears (-1: for ever; 0 or a result of 0 removes it).
// Injecting the same (channel, cmd, option) again replaces the earlier failure.
void injectFailure(int channel, int cmd, int option, int result, int remaining = -1);
void clearFailures();
// Every call fails with result (0 clears).
void failEverything(int result);

// Bytes of the argument a command takes with an option, as this pipeline reads and writes
// it: the record of the day/night threshold (145, 146, 154) and time (149..152) commands,
// the camera version text, the sensor check and the command list on a set or get; the
// attribute record on a range query; one 32-bit word otherwise.
size_t argumentSize(int cmd, int option);
// Whether this build stops the process (with a message on standard error) when a call
// hands in a buffer shorter than argumentSize: the AddressSanitizer build does.
bool checksArguments();

// The log keeps the latest kCallLogLimit calls.
enum { kCallLogLimit = 200000 };
std::vector<Call> callLog();
void clearCallLog();
// Calls with this command (and option, -1 for any).
std::vector<Call> callsFor(int cmd, int option = -1);
void setLogEnabled(bool enabled);

// Human-readable one-line form of a call, e.g. "ch0 cmd 34 SET 50 -> 0".
std::string describe(const Call& call);
const char* optionName(int option);

// Sensor profile file (text, one directive per line; see data/profiles/README.md).
// On failure the profile is left unchanged and error says "line N: ...".
bool loadProfileFile(const std::string& path, SensorProfile& profile, std::string& error);
// The same from a text; a profile without a name directive is called "default"
// (loadProfileFile uses the file's name without its extension).
bool parseProfile(const std::string& text, SensorProfile& profile, std::string& error);
// The profile in the file format; parseProfile gives it back unchanged as long as it
// fits the format's limits.
std::string profileText(const SensorProfile& profile);
bool saveProfileFile(const std::string& path, const SensorProfile& profile, std::string& error);

}  // namespace iasim

#endif
