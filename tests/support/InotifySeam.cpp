#include "InotifySeam.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> g_nSetupError{0};

}  // namespace

void inotifyseam::failSetup(int error) { g_nSetupError = error; }

// Not declared through <sys/inotify.h>: this definition stands in for the C library's.
extern "C" int inotify_init1(int flags) {
    const int error = g_nSetupError.load();
    if (error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_inotify_init1, flags));
}
