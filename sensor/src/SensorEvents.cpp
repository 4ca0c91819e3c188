// The texts of change events.

#include <stdio.h>

#include <sensordll/SensorEvents.h>

// Turns a change event into one line of space-separated name=value text. sensorEventText picks the
// fields by event kind and takes the words for kind, reason and source from the three small
// lookups, which return string literals that stay valid for the whole run. Nothing here keeps
// state, so the calls need no order.
const char* sensorEventKindName(SensorEventKind p_eKind) {
    switch (p_eKind) {
        case SensorEventKind::SchemeSwitched:
            return "switched";
        case SensorEventKind::ValueApplied:
            return "applied";
        case SensorEventKind::ValueCorrected:
            return "corrected";
        case SensorEventKind::FileStored:
            return "stored";
        case SensorEventKind::AssertionReported:
            return "assert";
    }
    // Reached by a value that matches no case, so the caller's %s still gets a valid string.
    return "unknown";
}

const char* switchReasonName(SwitchReason p_eReason) {
    switch (p_eReason) {
        case SwitchReason::Host:
            return "host";
        case SwitchReason::DayNight:
            return "daynight";
        case SwitchReason::Schedule:
            return "schedule";
        case SwitchReason::LPR:
            return "lpr";
        case SwitchReason::FactoryReset:
            return "reset";
        case SwitchReason::StartUp:
            return "startup";
    }
    return "unknown";
}

// Anything other than Switch reads as "host"; unlike the other lookups there is no "unknown".
const char* valueSourceName(ValueSource p_eSource) {
    return ValueSource::Switch == p_eSource ? "switch" : "host";
}

// Every line starts with seq and event. A first value of 40 for key 5 in scheme 2 gives "seq=7
// event=applied scheme=2 key=5 old=none new=40 source=host". snprintf cuts a longer line to 319
// characters plus the terminator.
std::string sensorEventText(const SensorEvent& p_stEvent) {
    char szLine[320];
    const u32 nSeq = p_stEvent.nSequence;
    const char* szKind = sensorEventKindName(p_stEvent.eKind);
    switch (p_stEvent.eKind) {
        case SensorEventKind::SchemeSwitched:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s from=%d to=%d why=%s", nSeq, szKind,
                     p_stEvent.nFromScheme, p_stEvent.nScheme, switchReasonName(p_stEvent.eReason));
            break;
        case SensorEventKind::ValueApplied:
            // "none" keeps a missing old value distinct from a real old value of 0.
            if (p_stEvent.bHasOld)
                snprintf(szLine, sizeof(szLine), "seq=%u event=%s scheme=%d key=%u old=%d new=%d source=%s",
                         nSeq, szKind, p_stEvent.nScheme, p_stEvent.nKey, p_stEvent.nOld, p_stEvent.nNew,
                         valueSourceName(p_stEvent.eSource));
            else
                snprintf(szLine, sizeof(szLine), "seq=%u event=%s scheme=%d key=%u old=none new=%d source=%s",
                         nSeq, szKind, p_stEvent.nScheme, p_stEvent.nKey, p_stEvent.nNew,
                         valueSourceName(p_stEvent.eSource));
            break;
        // Here nOld carries the value asked for and nNew the one obtained.
        case SensorEventKind::ValueCorrected:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s key=%u asked=%d got=%d", nSeq, szKind,
                     p_stEvent.nKey, p_stEvent.nOld, p_stEvent.nNew);
            break;
        case SensorEventKind::FileStored:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s scheme=%d result=%d", nSeq, szKind,
                     p_stEvent.nScheme, p_stEvent.nResult);
            break;
        case SensorEventKind::AssertionReported:
            // The free text comes last, so blanks or "=" in it cannot be mistaken for a later
            // field.
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s text=%s", nSeq, szKind, p_stEvent.szText);
            break;
        // Fills szLine for other kinds too; otherwise the return would read an uninitialised
        // buffer.
        default:
            snprintf(szLine, sizeof(szLine), "seq=%u event=%s", nSeq, szKind);
            break;
    }
    // The std::string copies the characters before the local buffer goes away.
    return szLine;
}
