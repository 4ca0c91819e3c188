#include "Interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace sensorsim {

namespace {

volatile sig_atomic_t g_interrupted = 0;

void onSignal(int) { g_interrupted = 1; }

std::atomic<bool> g_stopWaiting{false};

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void blockInterrupts() {
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool waitForSignal() {
    const sigset_t set = interruptSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    if (g_stopWaiting) return false;
    g_interrupted = 1;
    return true;
}

void stopWaitingForSignal() {
    g_stopWaiting = true;
    kill(getpid(), SIGTERM);  // pending until the waiter takes it: every thread blocks it
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return g_interrupted != 0; }

}  // namespace sensorsim
