/**
 * @file ISensorController.h
 * @brief The image-sensor controller of one video channel.
 */
#ifndef SENSOR_ISENSOR_CONTROLLER_H
#define SENSOR_ISENSOR_CONTROLLER_H

#include <string>
#include <vector>

#include <sensordll/SensorEvents.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/SensorVerdict.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/platform/SensorZoomFocusParam.h>
#include <sensordll/platform/VideoStream.h>

/// The corridor option is offered (one flag per process, shared by all controllers).
SENSOR_API extern bool g_bShoWBeawayFalg;
/// Sets g_bShoWBeawayFalg. @param p_bShow Offered.
SENSOR_API void setshowBeawayFalg(bool p_bShow);
/// @return g_bShoWBeawayFalg.
SENSOR_API bool getshowBeawayFalg();

/// Longest dwell or hold of calm day/night (ISensorController::setDayNightCalm), in
/// seconds: a day.
constexpr u32 SNS_DAYNIGHT_CALM_MAX = 86400;
/// @return Whether p_nSeconds may be a dwell or hold of calm day/night: 0 to
/// SNS_DAYNIGHT_CALM_MAX.
constexpr bool isDayNightCalmSpan(long long p_nSeconds) {
    return p_nSeconds >= 0 && p_nSeconds <= SNS_DAYNIGHT_CALM_MAX;
}

namespace sensorctl {
class Controller;
}

/**
 * @brief The image-sensor controller of one video channel.
 *
 * The host constructs one per channel, sets the channel and its video-stream module,
 * calls init(), then routes every image-setting request through it, calls flush() to
 * persist the current scheme, uinit() to stop, and destroys it. Operations that read or
 * change settings hold the controller lock for their whole run; the lens controls take
 * none.
 */
class SENSOR_API ISensorController {
public:
    /// Reads the machine information and creates the worker thread object (not started).
    ISensorController();
    /// Stops the worker if it still runs and releases what the controller owns.
    ~ISensorController();
    /// Not copyable: the controller owns its worker thread and scheme storage.
    ISensorController(const ISensorController&) = delete;
    /// Not assignable.
    ISensorController& operator=(const ISensorController&) = delete;

    // Object, start-up and shut-down.
    /// Sets the 1-based channel; 2 is the thermal channel (forced on a thermal device type).
    void setChannelID(int p_nChannel);
    /// Borrows the host's video-stream module (it stays owned by the host).
    void setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule);
    /// @return The module id of the system configuration.
    int getSensorType();
    /// @return 1 once init() has completed, else 0.
    int getSensorStatus();
    /// Kept for the host interface; has no effect.
    void printDebugMsg();
    /**
     * @brief Checks the current scheme before it is persisted.
     * @return 0 when it may be written, or 505, 506, 507 for an unusable scheme or schedule window.
     */
    int paramCheck();
    /**
     * @brief Starts the controller: system configuration, factory set, parameter files,
     * key-command map, first scheme, worker thread. No event callback runs meanwhile
     * (SensorEventSink).
     * @param p_objModuleConfigure The module configuration of the camera module.
     * @return true once started; the failures of its steps (a style, a file) are reported in the
     * log and it starts all the same. false, with nothing changed, when the controller runs
     * already (uinit() first), when another thread starts or stops it or runs a factory
     * reset, or when called from a callback.
     */
    bool init(const ModuleConfigure& p_objModuleConfigure);
    /// Stops the worker thread and releases the scheme storage, the map and the style text.
    /// The event sink is handed every event queued before (SensorEventSink). Does nothing
    /// on a controller that does not run, while another thread starts or stops it, or
    /// when called from a callback.
    void uinit();

    // Key-command map and parameter engine.
    /**
     * @brief Looks a key up in a key-command map.
     * @param p_pKeyCmdMap The map (null gives -1).
     * @param p_nKey The key.
     * @param[out] p_stKeyCmd The row found, or the default doIaCmd row for an unknown key.
     * @return The row index, or -1.
     */
    int findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stKeyCmd);
    /**
     * @brief Applies records to the image pipeline, skipping values that did not change.
     * @param p_pKeyval The records.
     * @param p_nKeyValNum Their count.
     * @param p_bUpdateCache Store applied values into the current scheme.
     * @return 0 when every record was processed; else the negated key of the record whose
     * handler failed (the library or the video module refused it), the records before it
     * applied. The negated key of the first record, nothing applied, when called from a callback of the
     * controller's work during init(), uinit() or resetParameters() or nested too deep.
     */
    int setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache);
    /**
     * @brief Writes the current user scheme to its parameter file.
     * @return 0, also when the factory set is current (nothing written); 505, 506 or 507 for an
     * unusable time window (paramCheck()), nothing written; SNS_ERR_NOT_STORED when the
     * file was not written (the flash refused it, or the scheme's file could not be read at
     * start-up and is not overwritten); SNS_ERR_REENTERED when called from a callback of the controller's
     * work during init(), uinit() or resetParameters().
     */
    int flush();

    // Scheme value accessors.
    /**
     * @brief Writes a value into a scheme array without applying it.
     * @param p_nScheme Scheme index.
     * @param p_nKey Key.
     * @param p_nValue Value.
     * @param p_bAnyScheme Allow any scheme, the factory set included.
     * @return The record position, -1 when the scheme lacks the key, -2 when the index is refused.
     */
    int setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme);
    /**
     * @brief Reads a stored value of a scheme.
     * @param p_nScheme Scheme index (nSchemeSum: the factory set).
     * @param p_nKey Key.
     * @param[out] p_nValue The value; unchanged when absent.
     * @return The record position, or -1 when there is no such scheme (none before init()) or it
     * lacks the key.
     */
    int getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nValue);
    /// @return true when the record equals the stored value of its key in the current
    /// scheme (always false while a switch runs).
    bool isKeyValSame(const KeyVal& p_stKeyVal);

    // Values and texts.
    /**
     * @brief Applies settings given as pair text, "(key,value)(key,value)...".
     * @param p_strParameters The pair text.
     * @param p_bUpdateCache Store applied values into the current scheme.
     * @return As the record form of setParameters(); text that is no (key,value) group is skipped.
     */
    int setParameters(const std::string& p_strParameters, bool p_bUpdateCache);
    /**
     * @brief Applies one setting.
     * @param p_nKey Key.
     * @param p_nValue Value.
     * @param p_bUpdateCache Store the value into the current scheme.
     * @return 0; the negated key when its handler failed (the library or the video module refused
     * the value) or when called from a callback of the controller's work during init(), uinit() or
     * resetParameters().
     */
    int setParameter(int p_nKey, int p_nValue, bool p_bUpdateCache);
    /**
     * @brief Reads the current value of one setting.
     * @param p_nKey Key.
     * @param[out] p_nVal The value.
     * @return true; false when the current scheme lacks the key and the library's read of it
     * failed (or its command would fill a record), or when called from a callback of the controller's work
     * during init(), uinit() or resetParameters().
     */
    bool getParameter(int p_nKey, int& p_nVal);
    /**
     * @brief Reads several settings.
     * @param p_strIds Id list "(key,key,...)".
     * @param[out] p_strOut Pair text of the values read.
     * @return true when the id list is one parenthesised list; keys that cannot be read (see
     * getParameter()) are left out of the text. false for a malformed list.
     */
    bool getParameters(const std::string& p_strIds, std::string& p_strOut);
    /**
     * @brief Appends the pair text of every setting of the current scheme.
     * @param[out] p_strOut Text appended to.
     * @return true (nothing appended while no scheme is current); false when called from a callback of the
     * controller's work during init(), uinit() or resetParameters().
     */
    bool getAllParameters(std::string& p_strOut);
    /**
     * @brief Splits a text into its parenthesised items.
     * @param p_strText The text.
     * @param[out] p_vecItems The items, in order.
     * @return true when the text was well formed.
     */
    bool parseSensorParameter(const std::string& p_strText, std::vector<std::string>& p_vecItems);
    /**
     * @brief Asks the image-algorithm library for the execution status of a command.
     * @param p_nCmd Command number.
     * @param[out] p_nValue The status.
     * @return true; false when the library refused the query.
     */
    bool getCmdExecStatus(int p_nCmd, int& p_nValue);
    /**
     * @brief Runs the sensor check of the image-algorithm library.
     * @param[in,out] p_strText The id list in, the result number out.
     * @return The library's result (0 on success); 0 without asking it for a text that is not a
     * list of three numbers.
     */
    int SensorCheck(std::string& p_strText);
    /**
     * @brief Reads the corridor mode.
     * @param[out] p_nVal The value.
     * @return As getParameter() of KEY_BEAWAY.
     */
    bool getBeaway(int& p_nVal);
    /**
     * @brief Reads the mirror mode.
     * @param[out] p_nVal The value.
     * @return As getParameter() of KEY_MIRROR.
     */
    bool getMirrorValue(int& p_nVal);
    /**
     * @brief Sets the mirror mode and persists the current scheme.
     * @param p_nVal The mode.
     * @return true; false when the set failed (see setParameter()) or the scheme was not stored
     * (see flush()).
     */
    bool setMirrorMode(int p_nVal);
    /**
     * @brief Sets the day/night mode (not persisted).
     * @param p_nVal The mode.
     * @return true; false when the set failed (see setParameter()).
     */
    bool setDNMode(int p_nVal);

    // Schemes.
    /**
     * @brief Makes a scheme current, applying only the values in which it differs.
     * @param p_nScheme Scheme index.
     * @param p_bForce Apply every record.
     * @return 0, also for an index outside the schemes (reported, nothing switched) and when a
     * handler failed (reported; the scheme is current). SNS_ERR_REENTERED, nothing
     * switched, when called from a callback.
     */
    int switch_to(int p_nScheme, bool p_bForce = false);
    /**
     * @brief Switches to a scheme on the host's request.
     * @param p_nScheme Scheme index.
     * @return true; false, nothing switched, for an index outside 0 to the scheme count (the
     * factory set) or when called from a callback.
     */
    bool setParamScheme(int p_nScheme);
    /**
     * @brief The current scheme.
     * @param[out] p_nScheme Its index (-1 before the first switch).
     * @return true (-1 before the first switch); false when called from a callback of the controller's work
     * during init(), uinit() or resetParameters().
     */
    bool getParamScheme(int& p_nScheme);
    /**
     * @brief Sets the selection mode.
     * @param p_nMode 0 manual, 1 automatic.
     * @return true, also for a mode other than 0 and 1 (reported and stored; it acts as
     * automatic); false, nothing changed, when called from a callback.
     */
    bool setParamMode(int p_nMode);
    /**
     * @brief The selection mode.
     * @param[out] p_nMode 0 manual, 1 automatic.
     * @return true; false when called from a callback of the controller's work during init(), uinit() or
     * resetParameters().
     */
    bool getParamMode(int& p_nMode);
    /**
     * @brief One automatic selection pass of the worker thread (a one-second pause first).
     * @return 0; SNS_ERR_REENTERED, no pass made, when called from a callback.
     */
    int sensorThread();
    /**
     * @brief The scheme that the time schedule chooses now.
     * @param[out] p_nScheme The scheme.
     * @param[out] p_nSchedule 1 when inside a window, else 0.
     * @return Always 0.
     */
    int judgeCurScheme(int& p_nScheme, int& p_nSchedule);
    /**
     * @brief Scheme switch of a licence-plate unit.
     * @param p_nScheme Scheme index.
     * @return 0, also for an index outside the schemes (reported, nothing switched);
     * SNS_ERR_REENTERED when called from a callback.
     */
    int LPR_switch_to(int p_nScheme);
    /**
     * @brief The day/night state of the image-algorithm library.
     * @param[out] p_nState The state.
     * @return true; false when the library refused the query.
     */
    bool getDNState(int& p_nState);
    /**
     * @brief Applies the current scheme's stored value of a key again.
     * @param p_nKey Key.
     * @return The engine's result (0, or the negated key when its handler failed); -1 when no
     * scheme is current, the current scheme lacks the key, or when called from a callback of the controller's
     * work during init(), uinit() or resetParameters().
     */
    int restore(int p_nKey);
    /**
     * @brief Re-applies the exposure mode settings.
     * @return true when both keys were restored; false when the first failed (the second is then
     * not tried) or the second failed (see restore()).
     */
    bool restoreAeMode();
    /**
     * @brief Reloads the current scheme from its parameter file and applies it.
     * @return true, also when the factory set or no scheme is current (nothing to reload); false
     * when the parameter file is missing or unreadable, a handler refused a value (the
     * values before it applied), or when called from a callback.
     */
    bool resetToLastParameters();
    /**
     * @brief Factory reset: removes every parameter file and starts the controller again.
     *
     * The event sink is handed every event queued before; the reset's own events follow
     * once it has returned (SensorEventSink).
     * @return true when the factory set is in force and every user scheme's file holds it. false
     * when the parameter files could not be removed (the flash refused it: the files and
     * their values stay in force), a file or the version file could not be written again
     * (the camera runs on the factory set from memory), or when called from a callback
     * (nothing done). Each user scheme's file result is also posted as an event.
     */
    bool resetParameters();

    // Command bridge and special handlers (KeyCmdHandler signature).
    /**
     * @brief Sends a command to the image-algorithm library (the common handler).
     * @param p_nKey Command number.
     * @param p_nDir Command option (IA_CMD_OPT_*).
     * @param p_pVal Value or command record.
     * @return 0 on success, also when the zoom/focus lock drops a lens command; else the library's
     * failure code.
     */
    int doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of one-shot user actions; dropped while the controller is busy.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return 0 on success and when the command is dropped; else as doIaCmd().
     */
    int doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Passes a setting to the host's video-stream module.
     * @param p_nKey Key.
     * @param p_nVal Value.
     * @return The module's result; 0 when no module is set.
     */
    int notifyToVideo(int p_nKey, int p_nVal);
    /**
     * @brief Handler of the wide-dynamic-range mode.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return The video module's answer to the new mode; 0 when the option is not offered (0
     * written into the value). A library failure shows only in the log.
     */
    int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of the image offset.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return The video module's result; a library failure shows only in the log.
     */
    int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of the anti-shake switch.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return The library's result; a video module failure shows only in the log.
     */
    int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of panoramic stitching tuning.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return 0; a video module failure shows only in the log.
     */
    int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of the day/night thresholds.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return The library's result; 0 whatever it answered while the last parameters are being
     * reloaded.
     */
    int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of the day/night switching times.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return The library's result.
     */
    int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of the mirror mode.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return The library's result; a video module failure shows only in the log.
     */
    int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Handler of the corridor mode.
     * @param p_nKey Command.
     * @param p_nDir Option.
     * @param p_pVal Value.
     * @return The library's result; 0 when the option is not offered (0 written into the value).
     */
    int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal);
    /**
     * @brief Sets whether the wide-dynamic-range option is offered.
     * @param p_bShow Offered.
     */
    void setShowWDRFalg(bool p_bShow);
    /**
     * @brief Whether the wide-dynamic-range option is offered.
     * @param[out] p_bShow Offered.
     * @return true.
     */
    bool getShowWDRFalg(bool& p_bShow);
    /**
     * @brief Sets whether the corridor option is offered (process-wide).
     * @param p_bShow Offered.
     */
    void setShowBeawayFalg(bool p_bShow);
    /**
     * @brief Whether the corridor option is offered.
     * @param[out] p_bShow Offered.
     * @return true.
     */
    bool getShowBeawayFalg(bool& p_bShow);

    // Lens and exposure controls.
    /**
     * @brief Moves the focus one step far.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool focusFar();
    /**
     * @brief Moves the focus one step near.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool focusNear();
    /**
     * @brief Zooms in one step.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool zoomIn();
    /**
     * @brief Zooms out one step.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool zoomOut();
    /**
     * @brief Moves the zoom to a position.
     * @param p_nValue Position.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool setZoomValue(int p_nValue);
    /**
     * @brief The zoom.
     * @param[out] p_nPosition Position.
     * @param[out] p_nRatio Ratio.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool getZoomValue(int& p_nPosition, int& p_nRatio);
    /**
     * @brief Tells the lens whether the pan-tilt unit is moving.
     * @param p_nValue State.
     * @return true; false when the library refused the command.
     */
    bool setPTZRunState(int p_nValue);
    /**
     * @brief Moves the focus to a position.
     * @param p_nValue Position.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool setFocusValue(int p_nValue);
    /**
     * @brief The focus position.
     * @param[out] p_nValue Position.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool getFocusValue(int& p_nValue);
    /**
     * @brief Sets the focus mode.
     * @param p_nValue Mode.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool setFocusMode(int p_nValue);
    /**
     * @brief The focus mode.
     * @param[out] p_nValue Mode.
     * @return true; false when the library refused the command (a command the zoom/focus lock
     * drops counts as done).
     */
    bool getFocusMode(int& p_nValue);
    /**
     * @brief The auto-focus statistic.
     * @param[out] p_nValue Statistic.
     * @return true; false when the library refused the command.
     */
    bool getAFStatistic(unsigned& p_nValue);
    /**
     * @brief Opens the iris one step.
     * @return true; false when the library refused the manual-iris exposure mode or the move.
     */
    bool irisUp();
    /**
     * @brief Closes the iris one step.
     * @return true; false when the library refused the manual-iris exposure mode or the move.
     */
    bool irisDown();
    /**
     * @brief Sets the iris position.
     * @param p_nValue Position.
     * @return true; false when the library refused the manual-iris exposure mode or the move.
     */
    bool setIrisValue(int p_nValue);
    /**
     * @brief The iris position.
     * @param[out] p_nValue Position.
     * @return true; false when the library refused the command.
     */
    bool getIrisValue(int& p_nValue);
    /**
     * @brief The wide-dynamic-range mode.
     * @param[out] p_nValue Mode.
     * @return true; false when the library refused the command.
     */
    bool getWDR(int& p_nValue);
    /**
     * @brief Switches the infrared light.
     * @param p_nValue Switch.
     * @return true; false when the white light could not be read or switched off first, or the
     * set failed (see setParameter()).
     */
    bool setIRSwitch(int p_nValue);
    /**
     * @brief The infrared light switch.
     * @param[out] p_nValue Switch.
     * @return true; false when the library refused the command.
     */
    bool getIRSwitch(int& p_nValue);
    /**
     * @brief Switches the white light.
     * @param p_nValue Switch.
     * @return true; false when the infrared light could not be read or switched off first, or the
     * set failed (see setParameter()).
     */
    bool setWhiteSwitch(int p_nValue);
    /**
     * @brief The white light switch.
     * @param[out] p_nValue Switch.
     * @return true; false when the library refused the command.
     */
    bool getWhiteSwitch(int& p_nValue);
    /**
     * @brief Sets the white light mode.
     * @param p_nValue Mode.
     * @return true; false when the set failed (see setParameter()).
     */
    bool setWhiteMode(int p_nValue);
    /**
     * @brief The white light mode.
     * @param[out] p_nValue Mode.
     * @return true; false when the library refused the command.
     */
    bool getWhiteMode(int& p_nValue);
    /**
     * @brief Sets the maximum shutter by its index in the shutter ladder.
     * @param p_nIndex Index.
     * @return true; false for an index outside the sensor's shutter ladder or when the set failed
     * (see setParameter()).
     */
    bool setShutterValue(int p_nIndex);
    /**
     * @brief The index of the maximum shutter in the ladder.
     * @param[out] p_nIndex Index.
     * @return true; false when the library's read failed or its shutter is not in the ladder.
     */
    bool getShutterValue(int& p_nIndex);
    /**
     * @brief One step up the shutter ladder.
     * @return true (at the end of the ladder the current value is set again); false when the
     * current shutter cannot be read or is not in the ladder, or the set failed.
     */
    bool shutterUp();
    /**
     * @brief One step down the shutter ladder.
     * @return true (at the end of the ladder the current value is set again); false when the
     * current shutter cannot be read or is not in the ladder, or the set failed.
     */
    bool shutterDown();
    /**
     * @brief The version text of the image-algorithm library.
     * @param[out] p_strText The text.
     * @return true; false when the library refused the command.
     */
    bool getCameraVerInf(std::string& p_strText);
    /**
     * @brief Copies the zoom and focus lock settings out.
     * @param[out] p_objParam The settings.
     * @return 0.
     */
    int getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);
    /**
     * @brief Replaces the zoom and focus lock settings.
     * @param p_objParam The settings.
     * @return 0.
     */
    int setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);

    // Ranges and UI files.
    /**
     * @brief The values a setting allows on this sensor.
     * @param p_nCmd Command number.
     * @param[out] p_nDefault Its default.
     * @param[out] p_strRange The allowed values, blank-separated.
     * @return true, with nothing filled in for a setting without a value list; false when the
     * command is no range command or the sensor does not list it.
     */
    bool getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange);
    /// @return The style document of the image-settings page, adapted to the sensor.
    std::string getUIStyleFile();
    /**
     * @param p_nLanguageId Language id.
     * @return The language-file text of that language (empty when unknown).
     */
    std::string getUILanguageFile(int p_nLanguageId);
    /**
     * @param p_nLanguageId Language id.
     * @return The common-file text of that language (empty when unknown).
     */
    std::string getUICommonFile(int p_nLanguageId);

    /**
     * @brief What applying the pairs (with the cache update on) would do, without
     * setting anything in the pipeline or touching the schemes or the files.
     *
     * The pairs are tried as setParameters() applies them, in order, each after the ones
     * before it (a corridor mode set first turns the mirror sent after it). One line per
     * pair is appended to the report: "(key,value) VERDICT", VERDICT being accepted (sent
     * where the key goes and stored as asked), unchanged (the scheme holds the value
     * already), "corrected X" (the sensor, asked, takes X for a value it does not list),
     * corrected-by-sensor (it does not list the value and could not say what it takes),
     * "kept X" (stored as X, nothing reaches the pipeline), "sent X" (the pipeline gets
     * X, the value asked is stored), not-reached (a pair before fails for certain, so the
     * set stops there), read-only (the style shows the setting, a host does not change
     * it), "out-of-range MIN..MAX", "out-of-range OPTION OPTION...", not-in-style or
     * unknown. While the factory set is current nothing is stored. setParameters() then
     * does what the verdicts say, as far as the library's and the video module's answers,
     * which only a set receives, let it. importScheme() judges every pair of a text by the
     * same limits.
     * @param p_strParameters Pair text.
     * @param[out] p_strReport Appended to.
     * @return true when no pair is read-only, out of range, outside the style or unknown; false
     * also when called from a callback of the controller's work during init(), uinit() or resetParameters()
     * (nothing judged).
     */
    bool validateParameters(const std::string& p_strParameters, std::string& p_strReport);
    /**
     * @brief validateParameters on records instead of a pair text.
     * @param p_pKeyval Records.
     * @param p_nKeyValNum Their count.
     * @param[out] p_strReport Appended to, one line per record.
     * @return As the text form.
     */
    bool validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::string& p_strReport);
    /**
     * @brief validateParameters() with the verdicts as data, one per pair in order; the text
     * report is their rendering (sensorVerdictLine()).
     * @param p_strParameters Pair text.
     * @param[out] p_vecVerdicts The verdicts (replaced; empty when nothing was judged).
     * @return As the report form.
     */
    bool validateParameters(const std::string& p_strParameters, std::vector<PairVerdict>& p_vecVerdicts);
    /**
     * @brief validateParameters() on records, with the verdicts as data.
     * @param p_pKeyval Records.
     * @param p_nKeyValNum Their count.
     * @param[out] p_vecVerdicts The verdicts (replaced).
     * @return As the report form.
     */
    bool validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecVerdicts);
    /**
     * @brief Validates a batch and sets it (with the cache update on) only when no pair is
     * refused, as one operation.
     *
     * The check and the set run under one hold of the controller, so no scheme switch and
     * no other host call lands between them: the set does what the verdicts say, as far as
     * the library's and the video module's answers let it. A refused batch sets nothing.
     * Called from a video or pipeline callback of the controller's work it runs nested in
     * that work, as setParameters() does.
     * @param p_pKeyval Records (not changed).
     * @param p_nKeyValNum Their count.
     * @param[out] p_vecVerdicts The verdicts of the check (replaced).
     * @return 0 when set; SNS_ERR_REFUSED when a pair is refused (nothing set); otherwise
     * what setParameters() returns for a failing pair (-key), and -key of the first record
     * when called from a callback during init(), uinit() or resetParameters().
     */
    int checkAndSetParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::vector<PairVerdict>& p_vecVerdicts);
    /**
     * @brief The limits of a setting and what a host may do with it (range, options,
     * read-only, action), as init() adapted the style to the sensor: the limits
     * validateParameters() judges by.
     * @param p_nKey Key of the setting.
     * @param[out] p_stLimits Its limits (replaced when found).
     * @return false when the adapted style has no such setting, before init(), and when called
     * from a callback of the controller's work during init(), uinit() or resetParameters().
     */
    bool getSettingLimits(int p_nKey, SettingLimits& p_stLimits);

    /**
     * @brief One user scheme as a self-describing text: format name and version, the
     * library's data version, device type and hardware model, module, then the pairs.
     * @param p_nScheme User scheme (0 to the scheme count - 1).
     * @param[out] p_strText The text (replaced).
     * @return false for an index that is not a user scheme, and when called from a callback of the
     * controller's work during init(), uinit() or resetParameters().
     */
    bool exportScheme(int p_nScheme, std::string& p_strText);
    /**
     * @brief Stores and applies an exported scheme, or changes nothing.
     *
     * An import is a host write of the scheme, checked whole before anything changes:
     * format and version, data version, device family, then every pair by the check of
     * validateParameters() against the values the scheme holds (a line "refused:
     * (key,value) VERDICT" for each pair it refuses), the sensor's corrections, and the
     * time window (each field in its own range, the start before the end, the end at 24:00
     * at the latest). Keys the text does not name keep their values. Then the scheme is
     * written to its parameter file with the same atomic write as flush(), and applied when
     * it is the scheme in force.
     *
     * The scheme in force takes the values as a host set does, with the engine's rules of
     * a host set: the scheme mode of scheme 0 goes to every user scheme and, under
     * day/night selection, its day/night records to scheme 1, in memory only. The report
     * names each such value ("also set in memory, ..."). Should the pipeline refuse a
     * value, applying stops there; memory and the parameter file keep what the pipeline
     * runs, and the report names the pair ("refused by the pipeline: (key,value); ...").
     * @param p_nScheme User scheme to replace.
     * @param p_strText Text of exportScheme().
     * @param[out] p_strReport Appended to: what was done, or "refused: <why>" lines when
     * nothing changed.
     * @return false when refused, when the pipeline refused a value, when the file could not be
     * written, or when called from a callback.
     */
    bool importScheme(int p_nScheme, const std::string& p_strText, std::string& p_strReport);

    /**
     * @brief Registers the controller's one event sink (SensorEvents.h).
     *
     * Replaces an earlier sink; pending events of that one are discarded. An empty sink
     * unregisters. Returns once no callback of the old sink runs (at once when called
     * from inside that callback). The queue is allocated here and freed when the sink is
     * unregistered; posting an event never allocates and never waits for the sink. Called
     * from a video or pipeline callback of the controller's work it returns at once, and
     * a running callback of the old sink is its last.
     *
     * When the host is faster than the sink and the queue is full, an applied or
     * corrected value merges into the pending event of the same key (and, applied, the
     * same scheme): that event keeps its place and sequence number and its value before,
     * and takes the newest value. So the sink ends with the latest value of every key as
     * long as the keys changed meanwhile fit the queue. An event that finds nothing to
     * merge into is dropped. Both are counted.
     * @param p_fnSink Called on the controller's delivery thread, outside every lock.
     * @param p_nQueueSize Events the queue holds (0 counts as 1), at most
     * SNS_EVENT_QUEUE_MAX.
     * @return true; false for a larger queue size or when the queue cannot be allocated
     * or the delivery thread not started, and then nothing has changed.
     */
    bool setEventSink(const SensorEventSink& p_fnSink, u32 p_nQueueSize = SNS_EVENT_QUEUE_DEFAULT);
    /// Unregisters the sink and frees the queue; returns once no callback runs (at once
    /// from a callback, as setEventSink()).
    void clearEventSink();
    /// @return Events dropped so far because the queue was full and held no pending
    /// event of the same key to merge into.
    u32 getDroppedEvents();
    /// @return Events merged so far into a pending event of the same key.
    u32 getMergedEvents();
    /// Returns once every queued event has been delivered and no callback runs; at once
    /// on the delivery thread and from a video or pipeline callback.
    void drainEvents();

    /**
     * @brief The scheme switches so far, oldest first.
     * @param[out] p_vecOut The newest SNS_SWITCH_HISTORY_SIZE switches (replaced).
     * @return true.
     */
    bool getSwitchHistory(std::vector<SchemeSwitchRecord>& p_vecOut);
    /// @return Scheme switches within the last hour of the device clock.
    u32 getSwitchesPerHour();

    /**
     * @brief Calm day/night: dwell and hold of the day/night rule.
     *
     * The state the pipeline reports must hold for the dwell before the rule switches,
     * and after such a switch the rule makes no other for the hold. 0 and 0, the
     * default, switch at the first pass that sees the state. Start-up takes both from the
     * detail fields dn_dwell and dn_hold. Both spans run on the monotonic clock, so
     * setting the device time neither ends nor restarts them.
     * @param p_nDwell Seconds, 0 to SNS_DAYNIGHT_CALM_MAX.
     * @param p_nHold Seconds, 0 to SNS_DAYNIGHT_CALM_MAX.
     * @return true; false, with nothing changed, when either is out of range.
     */
    bool setDayNightCalm(u32 p_nDwell, u32 p_nHold);
    /**
     * @param[out] p_nDwell Seconds.
     * @param[out] p_nHold Seconds.
     * @return true.
     */
    bool getDayNightCalm(u32& p_nDwell, u32& p_nHold);

private:
    friend class sensorctl::Controller;
    // Everything the controller holds lives behind this pointer, so that its layout is
    // no part of the library's interface.
    sensorctl::Controller* const m_pImpl;
};

#endif
