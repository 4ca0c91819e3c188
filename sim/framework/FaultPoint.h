// Where the stand-in framework asks the tests' fault hook (<sensordll/sim/KvFileFaults.h>).
// In the installed build (no SIM_FILE_FAULTS) every question answers "no fault" inline and
// nothing of the hook is compiled in.
#ifndef SIM_FRAMEWORK_FAULT_POINT_H
#define SIM_FRAMEWORK_FAULT_POINT_H

#include "WorkerClock.h"

// The operations and faults, one list for both builds; the installed one only names them.
#include <sensordll/sim/KvFileFaults.h>

namespace simfaults {
using kvfilefaults::Fault;
using kvfilefaults::Op;

#ifdef SIM_FILE_FAULTS
// Whether a hook is set; allocates nothing.
SIM_FRAMEWORK_INTERNAL bool armed();
// The hook's answer for op on name; no fault while none is set (allocates nothing then).
SIM_FRAMEWORK_INTERNAL Fault faultFor(Op op, const char* name);
#else
inline bool armed() { return false; }
inline Fault faultFor(Op, const char*) { return Fault(); }
#endif

}  // namespace simfaults

#endif
