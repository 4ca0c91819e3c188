// Worker thread of the host framework.
#ifndef PLATFORM_GTHREAD_H
#define PLATFORM_GTHREAD_H
#include <string>
#include "function.h"

class GThreadImpl;

class GThread {
public:
    // body runs again and again between start() and stop(); onEnter runs once on the
    // new thread before the first body run, onExit once after the last.
    GThread(const function<int>& body, const std::string& name, const function<int>& onEnter,
            const function<int>& onExit);
    ~GThread();
    GThread(const GThread&) = delete;
    GThread& operator=(const GThread&) = delete;

    // true on success; start after stop starts a new thread.
    bool start();
    // Returns once the body no longer runs; true on success (also when not running).
    bool stop();
    bool isRunning() const;
    const std::string& getName() const;

    static int emptyFun();

private:
    GThreadImpl* m_pImpl;
};
#endif
