// Fault injection into the stand-in framework of the tests' build (kvframework_testing,
// where SIM_FILE_FAULTS is defined; never the installed kvframework): failed, short or
// interrupted file operations as a full, worn or unplugged flash would give them, and the
// misbehaving clocks, threads, locks and parsers of a faulty platform port.
#ifndef SIM_FRAMEWORK_KV_FILE_FAULTS_H
#define SIM_FRAMEWORK_KV_FILE_FAULTS_H

#include <functional>
#include <string>

namespace kvfilefaults {

enum class Op {
    Open,
    Read,
    Write,
    Sync,
    Rename,
    Remove,
    SyncDir,
    // The rest are no file operations; their name is empty unless said otherwise.
    ClockRead,         // KvMonotonicTime::getMicroseconds
    Wait,              // KorvadTime::wait
    TimeOfDay,         // KvDeviceTime::getCurrentTime
    ThreadStart,       // GThread::start
    ThreadStop,        // GThread::stop
    Lock,              // KvMutex::Lock
    ParseMachineInfo,  // SystemInfoParser::parseMachineInfo; the name is the file's path
    ParseModules,      // ModuleConfigureParser::parse; the name is the file's path
};

struct Fault {
    int error = 0;           // non-zero: the call fails with this errno (TimeOfDay: a zeroed
                             // record; ThreadStart: false)
    long long keep = -1;     // Write with error: at most this many bytes are stored first
    bool killAfter = false;  // the process dies (SIGKILL) once the call has done its part
    // The call reports success without doing its part: Write with error stores what keep
    // allows and reports the whole count; ThreadStop returns at once and the thread runs
    // on (its destructor still stops it); Lock enters without excluding anyone; the
    // parsers answer true having filled nothing.
    bool silent = false;
    // Rename copies the content over the target in place and removes the source, as a port
    // on a file system without rename might: not atomic, and the target keeps its file.
    bool copyRename = false;
    // ClockRead: added to the reading (negative: the clock steps back); Wait: added to the
    // span (negative: the wait ends early).
    long long shift = 0;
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
// Every call of op whose name contains match gets fault.
void faultAll(Op op, Fault fault, const std::string& match = "");

const char* opName(Op op);

}  // namespace kvfilefaults

#endif
