/**
 * @file SensorEvents.h
 * @brief Change events of a controller and its switch history, for hosts that want to be
 * told instead of polling. Nothing here is in force until a host registers a sink.
 */
#ifndef SENSOR_SENSOR_EVENTS_H
#define SENSOR_SENSOR_EVENTS_H

#include <functional>
#include <string>

#include <sensordll/SensorExport.h>
#include <sensordll/platform/KvTypes.h>

/// What an event reports.
enum class SensorEventKind : u32 {
    SchemeSwitched = 1,  ///< nFromScheme -> nScheme, eReason
    ValueApplied,        ///< nScheme, nKey, nOld (when bHasOld) -> nNew, eSource
    ValueCorrected,      ///< nKey, nOld (asked) -> nNew (what the sensor took)
    FileStored,          ///< nScheme, nResult (0 stored, otherwise the failure)
    AssertionReported,   ///< szText: the failed condition as the statement prints it
};

/// Why a scheme switch happened.
enum class SwitchReason : u32 {
    Host,          ///< the host chose the scheme
    DayNight,      ///< the day/night rule
    Schedule,      ///< the time schedule
    LPR,           ///< the LPR variant outside every time window
    FactoryReset,  ///< resetParameters
    StartUp,       ///< init
};

/// Who set an applied value.
enum class ValueSource : u32 {
    Host,    ///< a host call
    Switch,  ///< a scheme switch
};

/// One event. Plain data, so that the library queues it without allocating.
struct SensorEvent {
    SensorEventKind eKind;  ///< what the event reports
    /// Per controller, counting merged and dropped events too: a gap shows where the
    /// queue was full.
    u32 nSequence;
    int nScheme;           ///< switched: the new scheme; applied, stored: the scheme
    int nFromScheme;       ///< switched: the scheme left (-1: none)
    SwitchReason eReason;  ///< switched: why
    u32 nKey;              ///< applied, corrected: the key
    s32 nOld;              ///< applied: the value before (when bHasOld); corrected: asked
    s32 nNew;              ///< applied: the new value; corrected: what the sensor took
    bool bHasOld;          ///< applied: the scheme compared with held the key
    ValueSource eSource;   ///< applied: who set it
    int nResult;           ///< stored: 0, or the failure result
    char szText[160];      ///< assertion: the condition text, cut to fit, terminated
};

/**
 * @brief The host's callback for the events of one controller.
 *
 * Called on the controller's delivery thread, outside every lock of the library, one
 * event at a time and in the order the events happened. It may make any call of the
 * controller, at any moment of the controller's life, including deleting it (the
 * callback then touches nothing of it any more before it returns).
 *
 * Across start-up, shut-down and factory reset the sink sees each run whole and apart:
 * - uinit() and resetParameters() first deliver every event queued before them, then
 *   tear down; called from inside a callback, they cannot wait for the events queued
 *   behind it, which are discarded.
 * - No callback runs while init(), uinit() or resetParameters() builds or releases the
 *   controller's state; a running callback is waited for before they begin. What they
 *   report themselves (the start-up switch and the values it applied, the reset's
 *   switches) is delivered once they have returned, in order.
 * - Calls that wait for a running callback or for the queue (these three,
 *   setEventSink(), clearEventSink(), drainEvents()) must not be made while holding
 *   something the sink waits for.
 *
 * While events keep coming the delivery thread collects them and hands them over a
 * batch at a time, within about a millisecond; drainEvents() does not wait for that.
 */
typedef std::function<void(const SensorEvent&)> SensorEventSink;

/// Room of the event queue when the host names none.
constexpr u32 SNS_EVENT_QUEUE_DEFAULT = 256;
/// Largest event queue a host may ask for. The queue takes about 430 bytes per event of
/// room (two buffers of events and an index), from registration until unregistration.
constexpr u32 SNS_EVENT_QUEUE_MAX = 4096;

/// One scheme switch as the history keeps it (device clock).
struct SchemeSwitchRecord {
    u16 year;              ///< year
    u16 month;             ///< month, 1 to 12
    u16 day;               ///< day of the month
    u16 hour;              ///< hour
    u16 minute;            ///< minute
    u16 second;            ///< second
    int nFrom;             ///< the scheme left (-1: none)
    int nTo;               ///< the new scheme
    SwitchReason eReason;  ///< why
};

/// Entries the switch history keeps (the newest ones).
constexpr u32 SNS_SWITCH_HISTORY_SIZE = 32;

/// @return Short lower-case name: switched, applied, corrected, stored, assert.
SENSOR_API const char* sensorEventKindName(SensorEventKind p_eKind);
/// @return Short lower-case name: host, daynight, schedule, lpr, reset, startup.
SENSOR_API const char* switchReasonName(SwitchReason p_eReason);
/// @return host or switch.
SENSOR_API const char* valueSourceName(ValueSource p_eSource);
/// @return One event as one line of name=value fields, without a line end, e.g.
/// "seq=4 event=switched from=0 to=1 why=daynight".
SENSOR_API std::string sensorEventText(const SensorEvent& p_stEvent);

#endif
