// Link between GThread workers and the stand-in clock: the clock has to know which
// threads are workers, whether they are being stopped and whether they sit in a wait.
#ifndef SIM_FRAMEWORK_WORKER_CLOCK_H
#define SIM_FRAMEWORK_WORKER_CLOCK_H

#include <atomic>

// Internal to the framework library: not part of what it exports.
#define SIM_FRAMEWORK_INTERNAL __attribute__((visibility("hidden")))

namespace simclock {
namespace detail {

struct Worker {
    // Also read by the worker loop without the clock mutex.
    std::atomic<bool> stopping{false};

    // The rest is guarded by the clock mutex.
    bool waiting = false;      // blocked in a wait (what settle() waits for)
    bool virtualWait = false;  // blocked in a Virtual wait until `deadline`
    long long deadline = 0;
    // Where the worker's last Virtual wait ended. A worker's next span counts from
    // there, so one large advance releases every pass that falls within it.
    bool hasTimeline = false;
    long long timeline = 0;
};

// Counts w as a running worker from now on; called by start() before the thread exists,
// so that settle() right after start() already waits for it.
SIM_FRAMEWORK_INTERNAL void registerWorker(Worker& w);
// On the worker thread, before anything else runs there.
SIM_FRAMEWORK_INTERNAL void bindCurrentThread(Worker& w);
// The worker of the calling thread, or null on any other thread.
SIM_FRAMEWORK_INTERNAL Worker* currentWorker();
// Sets the stop flag and ends the worker's current wait, whatever the clock mode.
SIM_FRAMEWORK_INTERNAL void requestStop(Worker& w);
// On the worker thread, as its last step.
SIM_FRAMEWORK_INTERNAL void unregisterWorker(Worker& w);

}  // namespace detail
}  // namespace simclock

#endif
