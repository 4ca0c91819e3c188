// The tests' fault hook (kvframework_testing only): one hook for every fault point of the
// stand-in framework.
#ifdef SIM_FILE_FAULTS

#include <atomic>
#include <memory>
#include <mutex>

#include "FaultPoint.h"

namespace {

// Lets a test decide the result of framework operations. Fault points ask faultFor, which passes
// the operation and name to the one hook set through setHook; failNth, faultAll and failAll build
// common hooks and install them the same way. Setting a hook replaces the previous one, so these
// rules do not add up.
std::atomic<bool> g_bHooked{false};
std::mutex g_hookMutex;
std::shared_ptr<kvfilefaults::Hook> g_pHook;

}  // namespace

namespace simfaults {

bool armed() { return g_bHooked.load(); }

// Allocates nothing while no hook is set: the library's record path must not.
Fault faultFor(Op op, const char* name) {
    if (!g_bHooked.load()) return Fault();
    std::shared_ptr<kvfilefaults::Hook> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // The copy keeps the hook alive if another thread replaces it, and lets it run without the
        // mutex, so a hook may itself call setHook.
        hook = g_pHook;
    }
    // The hook can be gone by now if it was reset after the flag was read.
    return hook ? (*hook)(op, name != nullptr ? name : "") : Fault();
}

}  // namespace simfaults

namespace kvfilefaults {

void setHook(Hook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_pHook = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
    // Changed under the mutex together with the pointer, so the two agree whenever it is free.
    g_bHooked = g_pHook != nullptr;
}

void reset() { setHook(Hook()); }

void failNth(Op op, unsigned nth, Fault fault, const std::string& match) {
    // Shared, because copies of the hook must advance one count.
    auto seen = std::make_shared<std::atomic<unsigned>>(0);
    setHook([=](Op called, const std::string& name) {
        if (called != op || name.find(match) == std::string::npos) return Fault();
        // Counting starts at 1 and covers matching calls only: for nth 3, fetch_add returns 0, 1,
        // then 2, and the third call gets the fault.
        return seen->fetch_add(1) + 1 == nth ? fault : Fault();
    });
}

void faultAll(Op op, Fault fault, const std::string& match) {
    setHook([=](Op called, const std::string& name) {
        return called == op && name.find(match) != std::string::npos ? fault : Fault();
    });
}

void failAll(Op op, int error, const std::string& match) {
    Fault fault;
    fault.error = error;
    faultAll(op, fault, match);
}

const char* opName(Op op) {
    switch (op) {
        case Op::Open:
            return "open";
        case Op::Read:
            return "read";
        case Op::Write:
            return "write";
        case Op::Sync:
            return "sync";
        case Op::Rename:
            return "rename";
        case Op::Remove:
            return "remove";
        case Op::SyncDir:
            return "sync directory";
        case Op::ClockRead:
            return "clock read";
        case Op::Wait:
            return "wait";
        case Op::TimeOfDay:
            return "time of day";
        case Op::ThreadStart:
            return "thread start";
        case Op::ThreadStop:
            return "thread stop";
        case Op::Lock:
            return "lock";
        case Op::ParseMachineInfo:
            return "machine information";
        case Op::ParseModules:
            return "module configuration";
    }
    return "?";
}

}  // namespace kvfilefaults

#endif
