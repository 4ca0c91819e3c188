#include "Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace sensorsim {

namespace {

std::atomic<bool> g_interrupted{false};
int g_pipe[2] = {-1, -1};

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// sigwait rather than a handler: handlers run late under ThreadSanitizer and per thread
// under qemu-user; sigwait takes a pending signal at once in both.
void takeSignals() {
    const sigset_t set = interruptSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    g_interrupted = true;
    const char byte = 1;
    while (write(g_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // Later signals stay pending on the blocked set: nothing more to do with them.
}

}  // namespace

void watchInterrupts() {
    if (g_pipe[0] >= 0) return;
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (pipe2(g_pipe, O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
    // The thread lives as long as the program; it holds nothing that exit tears down.
    std::thread(takeSignals).detach();
}

bool interrupted() {
    if (g_interrupted.load()) return true;
    // A signal sent but not yet taken by its thread counts already: what the sender does
    // after sending (such as writing more input) must not be run.
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

int interruptFd() { return g_pipe[0]; }

Wake waitReadable(int fd, int timeoutMs) {
    pollfd fds[2] = {{interruptFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        if (interrupted()) return Wake::Interrupted;
        const int n = poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (interrupted() || (fds[0].revents & POLLIN) != 0) return Wake::Interrupted;
        if (n == 0) return Wake::TimedOut;
        if (fds[1].revents != 0) return Wake::Ready;  // data, end of input or an error: the reader sees which
        if (n < 0) return Wake::Ready;
    }
}

}  // namespace sensorsim
