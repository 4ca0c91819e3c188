#include "Interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace sensorsim {

namespace {

volatile sig_atomic_t g_interrupted = 0;
int g_pipe[2] = {-1, -1};  // self-pipe: the handler writes, waitForInterrupt reads

void onSignal(int) {
    g_interrupted = 1;
    const int saved = errno;
    const char byte = 1;
    if (g_pipe[1] >= 0 && write(g_pipe[1], &byte, 1) < 0) {
        // nothing to do: a full pipe already wakes the waiter
    }
    errno = saved;
}

}  // namespace

void installInterruptHandler() {
    if (g_pipe[0] < 0 && pipe(g_pipe) == 0) {
        fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
        fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return g_interrupted != 0; }

void waitForInterrupt() {
    char byte;
    while (g_pipe[0] >= 0) {
        const ssize_t n = read(g_pipe[0], &byte, 1);
        if (n > 0 || (n < 0 && errno != EINTR)) return;
    }
}

void wakeInterruptWaiters() {
    const char byte = 0;
    if (g_pipe[1] >= 0 && write(g_pipe[1], &byte, 1) < 0) {
        // a full pipe already wakes the waiter
    }
}

}  // namespace sensorsim
