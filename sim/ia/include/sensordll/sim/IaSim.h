/**
 * @file
 * @brief Control API of the simulated image-algorithm library (libiasim), for tests and
 *        hosts that run the library on a PC.
 *
 * The simulated pipeline lives in memory, one state per channel (0-based, as
 * ia_ioctrl_v2() addresses it). Every function is thread-safe.
 */
#ifndef SIM_IA_SIM_H
#define SIM_IA_SIM_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sensordll/platform/ia_ioctrl.h>

/// Control of the simulated pipeline.
namespace iasim {

/// Channels of the simulated pipeline.
enum { kChannelCount = 2 };

/// A command whose allowed values depend on the sensor.
struct DynamicCommand {
    int cmd = 0;             ///< the command (setting id)
    int attrType = 0;        ///< non-zero: no value list
    int defaultVal = 0;      ///< the sensor's default
    std::vector<int> items;  ///< supported values
};

/// What a channel's sensor reports. A channel reporting more than 16 commands, or a
/// command with more than 64 items, reports its true count but fills only the record's
/// room, as a misbehaving library would (profile files refuse such profiles).
struct SensorProfile {
    std::string name = "default";                     ///< the profile's name
    std::vector<DynamicCommand> dynamicCommands;      ///< the dynamic commands, in the order listed
    int dayNightState = 0;                            ///< 0 day, otherwise night
    std::string cameraVersion = "SIM-SENSOR V1.0.0";  ///< the camera version text
    unsigned afStatistic = 0;                         ///< the focus statistic
    /// Values commands hold when the channel starts over (set before any call).
    std::vector<std::pair<int, int32_t>> initialValues;
    /// Motorised lens: a zoom in/out set moves the zoom position (1568) by zoomStep within
    /// the lens travel, and a lens reset restores the initial position. 0: the zoom does
    /// not move.
    int zoomStep = 0;
    /// A focus near/far set moves the focus position (1552) by focusStep, and a lens reset
    /// restores the initial position. 0: the focus does not move.
    int focusStep = 0;
    /// The picture: a thermal imager sees heat (no light, no colour).
    bool thermal = false;
    int aspectWidth = 16;   ///< the frame's aspect, width part
    int aspectHeight = 9;   ///< the frame's aspect, height part
};

/// Whether two dynamic commands are the same in every field.
bool operator==(const DynamicCommand& a, const DynamicCommand& b);
/// Whether two profiles are the same in every field.
bool operator==(const SensorProfile& a, const SensorProfile& b);

/// One ia_ioctrl_v2() call as the library made it.
struct Call {
    int channel = 0;    ///< the channel, 0-based
    int cmd = 0;        ///< the command
    int option = 0;     ///< the command option
    int32_t value = 0;  ///< first 32-bit word of arg before the call (0 when arg is null)
    /// The whole record before the call for commands that pass one (set of day/night
    /// threshold and time, set/get of the sensor check); else empty.
    std::vector<int32_t> record;
    int result = 0;  ///< what the call returned
};

/// Channels 0 and 1 back to the default profile; values, failures, the log and the call
/// hook cleared, logging on.
void reset();

/// The profile of the default sensor (a fixed-lens day/night camera).
SensorProfile defaultProfile();
/// The channel starts over from the profile: its values, execution states and last
/// records are cleared, then the profile's initial values are set.
void setProfile(int channel, const SensorProfile& profile);
/// The channel's profile.
SensorProfile getProfile(int channel);

/// Sets the last value of a command (what a set stores or a get reports).
void setValue(int channel, int cmd, int32_t value);
/// The last value of a command. @return false when never set; @p value then holds what a
/// get reports (the dynamic default or 0).
bool getValue(int channel, int cmd, int32_t& value);

/// Everything a channel holds at one moment: its sensor and the value of every command
/// set since it started (a command never set is absent).
struct ChannelSnapshot {
    SensorProfile profile;           ///< the channel's sensor
    std::map<int, int32_t> values;   ///< command → value
};
/// What the channel holds now.
ChannelSnapshot snapshot(int channel);

/// Sets the day/night state the pipeline reports: 0 day, otherwise night.
void setDayNightState(int channel, int state);
/// The day/night state the pipeline reports.
int getDayNightState(int channel);
/// Sets the focus statistic the pipeline reports.
void setAfStatistic(int channel, unsigned value);
/// What an execution-status query of the command reports (0, done, unless set).
void setExecStatus(int channel, int cmd, int32_t status);

/// The last record set with a day/night threshold command (145, 146, 154). @return false
/// when none was set.
bool lastDnThr(int channel, dn_thr_st& record);
/// The last record set with a day/night time command (149..152). @return false when none
/// was set.
bool lastDnTime(int channel, dn_time_st& record);
/// The last record set with the sensor check (2816). @return false when none was set.
bool lastSensorCheck(int channel, ia_sensor_check_st& record);

/// Make a command fail with result for an option (-1: every option); remaining: how many
/// calls fail before the failure clears (-1: for ever; 0 or a result of 0 removes it).
/// Injecting the same (channel, cmd, option) again replaces the earlier failure.
void injectFailure(int channel, int cmd, int option, int result, int remaining = -1);
/// Removes every injected failure.
void clearFailures();
/// Every call fails with result (0 clears).
void failEverything(int result);

/// Bytes of the argument a command takes with an option, as this pipeline reads and writes
/// it: the record of the day/night threshold (145, 146, 154) and time (149..152) commands,
/// the camera version text, the sensor check and the command list on a set or get; the
/// attribute record on a range query; one 32-bit word otherwise.
size_t argumentSize(int cmd, int option);
/// Whether this build stops the process (with a message on standard error) when a call
/// hands in a buffer shorter than argumentSize: the AddressSanitizer build does.
bool checksArguments();

/// Called after every ia_ioctrl_v2() call, on the calling thread and outside the
/// pipeline's lock, as a platform library calling back into its host would (empty: none).
/// The hook may call the library, and ia_ioctrl_v2() itself; it is not called for its own
/// calls.
using CallHook = std::function<void(const Call& call)>;
/// Sets the hook called after every call (an empty one removes it).
void setCallHook(const CallHook& hook);

/// The log keeps the latest kCallLogLimit calls.
enum { kCallLogLimit = 200000 };
/// The calls logged, oldest first.
std::vector<Call> callLog();
/// Empties the call log.
void clearCallLog();
/// Calls with this command (and option, -1 for any).
std::vector<Call> callsFor(int cmd, int option = -1);
/// Turns the call log on or off.
void setLogEnabled(bool enabled);

/// Human-readable one-line form of a call, e.g. "ch0 cmd 34 SET 50 -> 0".
std::string describe(const Call& call);
/// The short name of a command option ("SET", "GET", ...).
const char* optionName(int option);

/// Reads a sensor profile file (text, one directive per line; see data/profiles/README.md);
/// the profile is named after the file without its extension. On failure the profile is
/// left unchanged and @p error says "line N: ...".
bool loadProfileFile(const std::string& path, SensorProfile& profile, std::string& error);
/// The same from a text; a profile without a name directive is called "default".
bool parseProfile(const std::string& text, SensorProfile& profile, std::string& error);
/// The profile in the file format; parseProfile gives it back unchanged as long as it
/// fits the format's limits.
std::string profileText(const SensorProfile& profile);
/// Writes the profile in the file format. On failure @p error says why.
bool saveProfileFile(const std::string& path, const SensorProfile& profile, std::string& error);

}  // namespace iasim

#endif
