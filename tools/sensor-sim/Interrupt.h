// Ctrl-C (SIGINT) and SIGTERM end a subcommand cleanly: the handler only records the
// signal, and the subcommand stops at its next look, uinit included.
#ifndef SENSOR_SIM_INTERRUPT_H
#define SENSOR_SIM_INTERRUPT_H

namespace sensorsim {

// Installs the handlers. System calls are not restarted, so a blocked read of the
// shell's input returns at the signal.
void installInterruptHandler();
bool interrupted();
// Blocks until a signal arrives or wakeInterruptWaiters() is called.
void waitForInterrupt();
void wakeInterruptWaiters();

}  // namespace sensorsim

#endif
