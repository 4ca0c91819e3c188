// The check functions, one per row of the table in Checks.cpp.
#ifndef SENSORDLL_COMPLIANCE_CHECKS_H
#define SENSORDLL_COMPLIANCE_CHECKS_H

#include "Compliance.h"

namespace compliance {

// The functions share the signature of Check::run, so each can stand in a table row. The Context
// passed by reference carries the state from one check to the next.
Result checkFileWriteRead(Context& c);
Result checkFileErrors(Context& c);
Result checkFileLines(Context& c);
Result checkFileRename(Context& c);
Result checkFileSync(Context& c);
Result checkFileSpace(Context& c);
Result checkLogger(Context& c);

Result checkDeviceTime(Context& c);
Result checkMonotonicClock(Context& c);
Result checkWait(Context& c);
Result checkShellCommand(Context& c);

Result checkThread(Context& c);
Result checkLock(Context& c);
Result checkRefCount(Context& c);
Result checkSplit(Context& c);

// Declared after the file and thread checks, but the table runs these two first; the order in this
// header has no effect.
Result checkMachineInfo(Context& c);
Result checkModuleConfig(Context& c);

Result checkCommandList(Context& c);
Result checkRanges(Context& c);
Result checkReads(Context& c);
Result checkSets(Context& c);
Result checkCorrection(Context& c);
Result checkOutOfRange(Context& c);
Result checkUnlisted(Context& c);
Result checkLens(Context& c);
Result checkDayNightState(Context& c);
Result checkStatusQueries(Context& c);

Result checkStreams(Context& c);
Result checkNotifications(Context& c);

// These fill the last rows of the table, after the pipeline and the video module have been checked
// on their own.
Result checkStart(Context& c);
Result checkApplyStore(Context& c);
Result checkDayNightSwitch(Context& c);
Result checkRestore(Context& c);
Result checkFactoryReset(Context& c);

}  // namespace compliance

#endif
