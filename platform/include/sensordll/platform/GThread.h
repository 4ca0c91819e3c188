/**
 * @file
 * @brief Worker thread of the host framework.
 */
#ifndef PLATFORM_GTHREAD_H
#define PLATFORM_GTHREAD_H
#include <string>

class GThreadImpl;
// The host's copyable callable (the library's function.h); only referred to here, so a
// platform header needs nothing of the library.
template <typename R>
class function;

/// Worker thread of the host framework.
class GThread {
public:
    /// body runs again and again between start() and stop(); onEnter runs once on the
    /// new thread before the first body run, onExit once after the last.
    GThread(const function<int>& body, const std::string& name, const function<int>& onEnter,
            const function<int>& onExit);
    /// Stops the thread if it runs.
    ~GThread();
    /// Not copyable.
    GThread(const GThread&) = delete;
    /// Not assignable.
    GThread& operator=(const GThread&) = delete;

    /// Starts the thread; start after stop starts a new one. @return true on success.
    bool start();
    /// Returns once the body no longer runs. @return true on success (also when not running).
    bool stop();
    /// @return true between start() and stop().
    bool isRunning() const;
    /// @return The thread's name.
    const std::string& getName() const;

    /// A body that does nothing (for onEnter and onExit). @return 0.
    static int emptyFun();

private:
    GThreadImpl* m_pImpl;
};
#endif
