// Ctrl-C (SIGINT) and SIGTERM end a subcommand cleanly. The signals are blocked in every
// thread and taken by one thread of their own, which marks the program interrupted and
// makes a descriptor readable for good: every wait of the tool (the shell's input, a
// long command, the server's loop) waits on that descriptor too, so a signal cannot be
// lost whenever it arrives.
#ifndef SENSOR_SIM_INTERRUPT_H
#define SENSOR_SIM_INTERRUPT_H

namespace sensorsim {

// Call first in main, before any other thread starts: the threads started later
// inherit the blocked signals.
void watchInterrupts();

bool interrupted();
// Readable from the first signal on; never read.
int interruptFd();

enum class Wake { Ready, Interrupted, TimedOut };
// Waits until fd is readable (fd < 0: never), the program is interrupted, or timeoutMs
// passed (negative: no time-out). An interrupt wins over a readable fd.
Wake waitReadable(int fd, int timeoutMs = -1);

}  // namespace sensorsim

#endif
