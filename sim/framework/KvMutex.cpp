#include <sensordll/platform/KvMutex.h>

// The caller's location is for lock diagnostics on the camera; the stand-in keeps none.
void KvMutex::Lock(const char* /*file*/, int /*line*/) { m_mutex.lock(); }

void KvMutex::Unlock(const char* /*file*/, int /*line*/) { m_mutex.unlock(); }
