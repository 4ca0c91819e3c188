// Ctrl-C (SIGINT) and SIGTERM end a subcommand cleanly: the handler only records the
// signal, and the subcommand stops at its next look, uinit included.
#ifndef SENSOR_SIM_INTERRUPT_H
#define SENSOR_SIM_INTERRUPT_H

namespace sensorsim {

// Installs the handlers. System calls are not restarted, so a blocked read of the
// shell's input returns at the signal.
void installInterruptHandler();
bool interrupted();

// For a program with threads of its own: blocks SIGINT and SIGTERM in the calling
// thread and every thread it starts later, so that only waitForSignal() takes them
// (signal handlers run late under ThreadSanitizer, sigwait does not).
void blockInterrupts();
// Waits for SIGINT or SIGTERM (blocked before); true for a signal from outside,
// false after stopWaitingForSignal().
bool waitForSignal();
void stopWaitingForSignal();

}  // namespace sensorsim

#endif
