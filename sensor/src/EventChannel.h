// The event channel: a bounded queue of change events and the thread that hands them to
// the host's sink, and the scopes through which the controller holds delivery and routes
// failed checks to it. Not exported.
#ifndef SENSOR_EVENT_CHANNEL_H
#define SENSOR_EVENT_CHANNEL_H

#include <atomic>
#include <memory>
#include <thread>

#include <sensordll/SensorEvents.h>
#include <sensordll/SensorLog.h>
#include <sensordll/SensorTypes.h>

#include "Mutex.h"

namespace sensorctl {

// A bounded queue of events and the thread that hands them to the host's sink. Posting
// never waits beyond the short queue lock and never allocates: a full queue merges the
// event into the pending one of the same subject, or drops it, and counts either.
class EventChannel : public sensorlog::AssertListener {
public:
    EventChannel();
    ~EventChannel() override;
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    // Replaces the sink (empty: none) and sizes the queue for it (empty: frees it).
    // Pending events of the old sink are discarded; returns once no callback of the old
    // sink runs. On the delivery thread, or without p_bMayWait (a caller holding what a
    // running callback may wait for), it returns at once instead and a running callback
    // of the old sink is its last. false, and nothing changed, for a capacity above
    // SNS_EVENT_QUEUE_MAX or when the queue or thread cannot be had.
    bool setSink(const SensorEventSink& p_fnSink, u32 p_nCapacity, bool p_bMayWait = true);
    bool active() const;
    // Queues an event when a sink is set; the channel fills in the sequence number.
    void post(SensorEvent& p_stEvent);
    u32 dropped() const;
    u32 merged() const;
    // Returns once the queue is empty and no callback runs (at once on the delivery
    // thread, which would wait for itself).
    void drain();

    // No callback runs between hold and release (holds nest). With p_bAfterPending the
    // events queued so far are delivered first, unless delivery is already held; on the
    // delivery thread, which cannot wait for itself, they are discarded instead.
    void hold(bool p_bAfterPending);
    void release();
    // Whether a caller waits for delivery (a hold, a drain or a sink change): the state
    // a test waits for before it lets a callback return.
    bool callerWaits() const;

    void onAssert(const char* p_szCondText) override;

private:
    // Everything the delivery thread touches. The thread owns a share of it, so a sink
    // that destroys the controller (and this channel) leaves it intact until the thread
    // has returned from the callback and ended.
    struct Queue;
    std::shared_ptr<Queue> m_pQueue;
    std::thread m_objThread;
};

// Delivery held for the scope: start-up, shut-down and the factory reset rebuild or
// release what a callback may read.
class DeliveryHold {
public:
    DeliveryHold(EventChannel& p_objChannel, bool p_bAfterPending) : m_objChannel(p_objChannel) {
        m_objChannel.hold(p_bAfterPending);
    }
    ~DeliveryHold() { m_objChannel.release(); }
    DeliveryHold(const DeliveryHold&) = delete;
    DeliveryHold& operator=(const DeliveryHold&) = delete;

private:
    EventChannel& m_objChannel;
};

// Routes the failed checks of the calling thread to a channel for the scope's life.
class AssertScope {
public:
    explicit AssertScope(EventChannel& p_objChannel)
        : m_pPrevious(sensorlog::setThreadAssertListener(&p_objChannel)) {}
    ~AssertScope() { sensorlog::setThreadAssertListener(m_pPrevious); }
    AssertScope(const AssertScope&) = delete;
    AssertScope& operator=(const AssertScope&) = delete;

private:
    sensorlog::AssertListener* m_pPrevious;
};

}  // namespace sensorctl

#endif
