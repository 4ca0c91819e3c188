#include "Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace sensorsim {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
int g_pipe[2] = {-1, -1};

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void onSignal(int) {
    const int saved = errno;
    g_interrupted.store(true);
    const char byte = 1;
    if (write(g_pipe[1], &byte, 1) < 0) {
        // Full or closed: the pipe is readable already, or the program is ending.
    }
    errno = saved;
}

// A signal pending for the process is delivered to this thread while it unblocks them
// (natively on the return of the call, under qemu-user and ThreadSanitizer right after).
void takePendingSignal() {
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

void watchInterrupts() {
    if (g_pipe[0] >= 0) return;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait returns at the signal
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
    if (g_interrupted.load()) return true;
    takePendingSignal();
    return g_interrupted.load();
}

int interruptFd() { return g_pipe[0]; }

Wake waitReadable(int fd, int timeoutMs) {
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, nullptr, &open);
    sigdelset(&open, SIGINT);
    sigdelset(&open, SIGTERM);
    timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    pollfd fds[2] = {{interruptFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        if (interrupted()) return Wake::Interrupted;
        const int n = ppoll(fds, 2, timeoutMs < 0 ? nullptr : &timeout, &open);
        if (n < 0 && errno == EINTR) continue;
        if (interrupted() || (fds[0].revents & POLLIN) != 0) return Wake::Interrupted;
        if (n == 0) return Wake::TimedOut;
        // Data, the end of the input or an error: the reader tells which.
        return Wake::Ready;
    }
}

}  // namespace sensorsim
