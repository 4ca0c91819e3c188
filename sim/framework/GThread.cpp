// GThread on std::thread. The body is called again and again until stop(); stop()
// also ends the worker's current KorvadTime wait, so it returns within one body run.

#include <pthread.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sensordll/function.h>
#include <sensordll/platform/GThread.h>

#include "FaultPoint.h"
#include "WorkerClock.h"

namespace {
// Kernel limit for thread names, without the terminating NUL.
constexpr std::size_t kMaxThreadName = 15;
}  // namespace

class GThreadImpl {
public:
    GThreadImpl(const function<int>& body, const std::string& name, const function<int>& onEnter,
                const function<int>& onExit)
        : m_body(body), m_onEnter(onEnter), m_onExit(onExit), m_strName(name) {}

    void run(simclock::detail::Worker* worker) {
        if (!m_strName.empty()) {
            pthread_setname_np(pthread_self(), m_strName.substr(0, kMaxThreadName).c_str());
        }
        simclock::detail::bindCurrentThread(*worker);
        t_running = this;
        m_onEnter();
        while (!worker->stopping.load()) m_body();
        m_onExit();
        t_running = nullptr;
        simclock::detail::unregisterWorker(*worker);
    }

    // Ends the thread (if one runs) and waits for it.
    void join() {
        std::lock_guard<std::mutex> guard(m_control);
        m_bParked = false;
        if (!m_thread.joinable()) return;
        simclock::detail::requestStop(*m_worker);
        m_thread.join();
        m_worker.reset();
    }

    static thread_local const GThreadImpl* t_running;

    const function<int> m_body;
    const function<int> m_onEnter;
    const function<int> m_onExit;
    const std::string m_strName;
    mutable std::mutex m_control;  // serialises start() and stop()
    std::thread m_thread;
    std::unique_ptr<simclock::detail::Worker> m_worker;
    bool m_bParked = false;  // started without a thread (fuzz build)
};

thread_local const GThreadImpl* GThreadImpl::t_running = nullptr;

GThread::GThread(const function<int>& body, const std::string& name, const function<int>& onEnter,
                 const function<int>& onExit)
    : m_pImpl(new GThreadImpl(body, name, onEnter, onExit)) {}

GThread::~GThread() {
    if (GThreadImpl::t_running == m_pImpl) {
        stop();
    } else {
        m_pImpl->join();
    }
    delete m_pImpl;
}

bool GThread::start() {
    if (simfaults::faultFor(simfaults::Op::ThreadStart, m_pImpl->m_strName.c_str()).error != 0) return false;
    std::lock_guard<std::mutex> guard(m_pImpl->m_control);
#ifdef SIM_PARKED_WORKERS
    // The fuzz build starts thousands of controllers a second: a started worker stays
    // parked, as one waiting for a virtual clock that nobody advances would.
    if (m_pImpl->m_bParked) return false;
    m_pImpl->m_bParked = true;
    return true;
#endif
    // One thread per object: a second start while it runs is refused.
    if (m_pImpl->m_thread.joinable()) return false;
    std::unique_ptr<simclock::detail::Worker> worker(new simclock::detail::Worker);
    simclock::detail::registerWorker(*worker);
    try {
        m_pImpl->m_thread = std::thread(&GThreadImpl::run, m_pImpl, worker.get());
    } catch (const std::system_error&) {
        simclock::detail::unregisterWorker(*worker);
        return false;
    }
    m_pImpl->m_worker = std::move(worker);
    return true;
}

bool GThread::stop() {
    if (GThreadImpl::t_running == m_pImpl) {
        // The body stopping its own thread cannot wait for itself: the loop ends after
        // this run, but the body still runs, so this is not a successful stop.
        simclock::detail::requestStop(*simclock::detail::currentWorker());
        return false;
    }
    // A port whose stop only reports success; the destructor still stops the thread.
    if (simfaults::faultFor(simfaults::Op::ThreadStop, m_pImpl->m_strName.c_str()).silent) return true;
    m_pImpl->join();
    return true;
}

bool GThread::isRunning() const {
    std::lock_guard<std::mutex> guard(m_pImpl->m_control);
    return m_pImpl->m_bParked || m_pImpl->m_thread.joinable();
}

const std::string& GThread::getName() const { return m_pImpl->m_strName; }

int GThread::emptyFun() { return 0; }
