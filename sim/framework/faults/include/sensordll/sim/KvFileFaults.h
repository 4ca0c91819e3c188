// Fault injection into the stand-in KvFile of the tests' framework build (kvframework_testing,
// where SIM_FILE_FAULTS is defined; never the installed kvframework): failed, short or
// interrupted file operations as a full, worn or unplugged flash would give them.
#ifndef SIM_FRAMEWORK_KV_FILE_FAULTS_H
#define SIM_FRAMEWORK_KV_FILE_FAULTS_H

#include <functional>
#include <string>

namespace kvfilefaults {

enum class Op { Open, Read, Write, Sync, Rename, Remove, SyncDir };

struct Fault {
    int error = 0;           // non-zero: the call fails with this errno
    long long keep = -1;     // Write with error: at most this many bytes are stored first
    bool killAfter = false;  // the process dies (SIGKILL) once the call has done its part
};

// Asked before every operation with the name it works on (the new name for Rename, the
// opened name for Read, Write and Sync: empty for a file opened while no hook was set).
// Runs on the calling thread.
using Hook = std::function<Fault(Op op, const std::string& name)>;

// An empty hook removes it.
void setHook(Hook hook);
void reset();

// The nth call (from 1) of op whose name contains match gets fault; later calls do not.
void failNth(Op op, unsigned nth, Fault fault, const std::string& match = "");
// Every call of op whose name contains match fails with error.
void failAll(Op op, int error, const std::string& match = "");

const char* opName(Op op);

}  // namespace kvfilefaults

#endif
