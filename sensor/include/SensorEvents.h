// Change events of a controller and its switch history, for hosts that want to be told
// instead of polling. Nothing here is in force until a host registers a sink.
#ifndef SENSOR_SENSOR_EVENTS_H
#define SENSOR_SENSOR_EVENTS_H

#include <functional>
#include <string>

#include "SensorExport.h"
#include "framework/KvTypes.h"

enum class SensorEventKind : u32 {
    SchemeSwitched = 1,  // nFromScheme -> nScheme, eReason
    ValueApplied,        // nScheme, nKey, nOld (when bHasOld) -> nNew, eSource
    ValueCorrected,      // nKey, nOld (asked) -> nNew (what the sensor took)
    FileStored,          // nScheme, nResult (0 stored, otherwise the failure)
    AssertionReported,   // szText: the failed condition as the statement prints it
};

enum class SwitchReason : u32 { Host, DayNight, Schedule, LPR, FactoryReset, StartUp };

enum class ValueSource : u32 { Host, Switch };

// One event. Plain data, so that the library queues it without allocating.
struct SensorEvent {
    SensorEventKind eKind;
    // Per controller, counting dropped events too: a gap shows where the queue was full.
    u32 nSequence;
    int nScheme;
    int nFromScheme;
    SwitchReason eReason;
    u32 nKey;
    s32 nOld;
    s32 nNew;
    bool bHasOld;
    ValueSource eSource;
    int nResult;
    char szText[160];  // cut to fit, always terminated
};

// Called on the controller's delivery thread, outside every lock of the library, one
// event at a time and in the order the events happened. It may call the controller.
typedef std::function<void(const SensorEvent&)> SensorEventSink;

// Room of the event queue when the host names none.
constexpr u32 SNS_EVENT_QUEUE_DEFAULT = 256;

// One scheme switch as the history keeps it.
struct SchemeSwitchRecord {
    u16 year;
    u16 month;
    u16 day;
    u16 hour;
    u16 minute;
    u16 second;
    int nFrom;
    int nTo;
    SwitchReason eReason;
};

// Entries the switch history keeps (the newest ones).
constexpr u32 SNS_SWITCH_HISTORY_SIZE = 32;

// Short lower-case names ("switched", "daynight", "host", ...) for logs and pages.
SENSOR_API const char* sensorEventKindName(SensorEventKind p_eKind);
SENSOR_API const char* switchReasonName(SwitchReason p_eReason);
SENSOR_API const char* valueSourceName(ValueSource p_eSource);
// One event as one line of name=value fields, without a line end, e.g.
// "seq=4 event=switched from=0 to=1 why=daynight".
SENSOR_API std::string sensorEventText(const SensorEvent& p_stEvent);

#endif
