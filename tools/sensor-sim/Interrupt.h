// Ctrl-C (SIGINT) and SIGTERM end a subcommand cleanly. The signals stay blocked in every
// thread except while it waits in waitReadable() or looks in interrupted(), so a signal
// is either still pending (and the next look takes it) or has been taken by the thread
// that looked: none is lost, and no command read after the signal runs. A taken signal
// also makes a descriptor readable for good, which wakes the other waiting threads.
#ifndef SENSOR_SIM_INTERRUPT_H
#define SENSOR_SIM_INTERRUPT_H

namespace sensorsim {

// Call first in main, before any other thread starts: the threads started later
// inherit the blocked signals.
void watchInterrupts();

// Takes a pending signal first; cheap enough for a loop that looks once a step.
bool interrupted();
// Readable from the first signal taken on; never read.
int interruptFd();

enum class Wake { Ready, Interrupted, TimedOut };
// Waits until fd is readable (fd < 0: never), the program is interrupted, or timeoutMs
// passed (negative: no time-out). An interrupt wins over a readable fd.
Wake waitReadable(int fd, int timeoutMs = -1);

}  // namespace sensorsim

#endif
