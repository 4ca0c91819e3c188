#include <set>

#include <sensordll/platform/KvMutex.h>

#include "FaultPoint.h"

namespace {
#ifdef SIM_FILE_FAULTS
// Mutexes this thread entered under a Lock fault without locking them, so that their
// Unlock leaves them alone too.
thread_local std::set<const KvMutex*> t_entered;
#endif
}  // namespace

// The caller's location is for lock diagnostics on the camera; the stand-in keeps none.
void KvMutex::Lock(const char* /*file*/, int /*line*/) {
#ifdef SIM_FILE_FAULTS
    if (simfaults::faultFor(simfaults::Op::Lock, "").silent) {
        t_entered.insert(this);
        return;
    }
#endif
    m_mutex.lock();
}

void KvMutex::Unlock(const char* /*file*/, int /*line*/) {
#ifdef SIM_FILE_FAULTS
    if (t_entered.erase(this) != 0) return;
#endif
    m_mutex.unlock();
}
