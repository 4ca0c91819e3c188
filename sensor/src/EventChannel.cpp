// Change events: the bounded queue and the delivery thread.

#include "EventChannel.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include <sensordll/platform/KvTime.h>

namespace sensorctl {

namespace {

// While events keep coming the delivery thread collects them for this long instead of
// being woken for each; a host posting at its full rate wakes it once per half queue.
constexpr std::chrono::milliseconds kBatchWindow(1);

// Events of a value: a later one of the same subject supersedes an earlier one.
bool hasSubject(const SensorEvent& p_stEvent) {
    return SensorEventKind::ValueApplied == p_stEvent.eKind ||
           SensorEventKind::ValueCorrected == p_stEvent.eKind;
}

bool sameSubject(const SensorEvent& p_stA, const SensorEvent& p_stB) {
    return p_stA.eKind == p_stB.eKind && p_stA.nKey == p_stB.nKey && p_stA.nScheme == p_stB.nScheme;
}

// The pending event keeps its place, its sequence number and (applied) the value before
// the first change; it now ends where the later one does.
void mergeInto(SensorEvent& p_stPending, const SensorEvent& p_stLater) {
    p_stPending.nNew = p_stLater.nNew;
    p_stPending.eSource = p_stLater.eSource;
    if (SensorEventKind::ValueCorrected == p_stLater.eKind) p_stPending.nOld = p_stLater.nOld;
}

// The slot of the newest pending event of each subject in the buffer being filled: open
// addressing at most half full; a generation stamp empties it in one step.
class SubjectIndex {
public:
    bool allocate(u32 p_nCapacity) {
        u32 nSize = 2;
        while (nSize < 2 * p_nCapacity) nSize *= 2;
        m_pEntries.reset(new (std::nothrow) Entry[nSize]());
        m_nMask = nSize - 1;
        m_nGeneration = 1;
        return m_pEntries != nullptr;
    }
    void clear() {
        if (0 != ++m_nGeneration) return;
        // The stamp wrapped: entries of an old generation could look current.
        for (u32 i = 0; i <= m_nMask; ++i) m_pEntries[i] = Entry();
        m_nGeneration = 1;
    }
    // The slot of p_stEvent's subject in p_pEvents, or -1.
    long find(const SensorEvent* p_pEvents, const SensorEvent& p_stEvent) const {
        for (u32 i = home(p_stEvent);; i = (i + 1) & m_nMask) {
            const Entry& stEntry = m_pEntries[i];
            if (stEntry.nGeneration != m_nGeneration) return -1;
            if (sameSubject(p_pEvents[stEntry.nSlot], p_stEvent)) return stEntry.nSlot;
        }
    }
    // Makes p_nSlot the newest of its subject; true when the subject had one already.
    bool put(const SensorEvent* p_pEvents, u32 p_nSlot) {
        const SensorEvent& stEvent = p_pEvents[p_nSlot];
        for (u32 i = home(stEvent);; i = (i + 1) & m_nMask) {
            Entry& stEntry = m_pEntries[i];
            if (stEntry.nGeneration != m_nGeneration) {
                stEntry.nGeneration = m_nGeneration;
                stEntry.nSlot = p_nSlot;
                return false;
            }
            if (sameSubject(p_pEvents[stEntry.nSlot], stEvent)) {
                stEntry.nSlot = p_nSlot;
                return true;
            }
        }
    }

private:
    struct Entry {
        u32 nGeneration;
        u32 nSlot;
    };
    u32 home(const SensorEvent& p_stEvent) const {
        const u32 nHash = p_stEvent.nKey * 0x9E3779B1u ^ static_cast<u32>(p_stEvent.nScheme) * 0x85EBCA77u ^
                          static_cast<u32>(p_stEvent.eKind);
        return (nHash ^ (nHash >> 15)) & m_nMask;
    }
    std::unique_ptr<Entry[]> m_pEntries;
    u32 m_nMask = 0;
    u32 m_nGeneration = 1;
};

}  // namespace

// Two buffers of the queue's size: posts fill one while the delivery thread hands the
// other to the sink; the thread takes a whole batch by swapping them.
struct EventChannel::Queue {
    Mutex mutex;
    CondVar cvWork;  // the delivery thread waits for events
    CondVar cvIdle;  // hosts wait for a callback or a batch to end

    std::unique_ptr<SensorEvent[]> pFill GUARDED_BY(mutex);
    u32 nCapacity GUARDED_BY(mutex) = 0;
    u32 nCount GUARDED_BY(mutex) = 0;
    SubjectIndex objIndex GUARDED_BY(mutex);
    u32 nSuperseded GUARDED_BY(mutex) = 0;  // pending events a newer one of their subject follows

    // The batch in delivery. While bDelivering only the delivery thread touches it, and
    // the sink, with the lock released (deliverUnlocked).
    std::unique_ptr<SensorEvent[]> pBatch GUARDED_BY(mutex);
    u32 nBatchPos GUARDED_BY(mutex) = 0;
    u32 nBatchLen GUARDED_BY(mutex) = 0;

    SensorEventSink fnSink GUARDED_BY(mutex);
    // Set from inside a callback, taken over once it has returned: the running callback's
    // sink and batch buffer stay until then.
    SensorEventSink fnNextSink GUARDED_BY(mutex);
    std::unique_ptr<SensorEvent[]> pNextBatch GUARDED_BY(mutex);
    bool bNextSink GUARDED_BY(mutex) = false;

    bool bDelivering GUARDED_BY(mutex) = false;
    bool bSleeping GUARDED_BY(mutex) = false;
    bool bStop GUARDED_BY(mutex) = false;
    u32 nWakeAt GUARDED_BY(mutex) = 1;  // pending events that make a post wake the sleeping thread
    u32 nHolds GUARDED_BY(mutex) = 0;
    u32 nDrainers GUARDED_BY(mutex) = 0;
    u32 nSequence GUARDED_BY(mutex) = 0;
    // The delivery thread stops between callbacks when this is set.
    std::atomic<bool> bInterrupt{false};
    std::atomic<bool> bActive{false};
    std::atomic<u32> nDropped{0};
    std::atomic<u32> nMerged{0};

    static thread_local const Queue* t_pDelivering;

    bool onDeliveryThread() const { return this == t_pDelivering; }
    bool idle() const REQUIRES(mutex) { return !bDelivering && 0 == nCount && nBatchPos == nBatchLen; }
    bool ready() const REQUIRES(mutex) {
        if (bStop) return true;
        if (nHolds > 0) return false;
        return nBatchPos < nBatchLen || nCount >= nWakeAt || (nDrainers > 0 && nCount > 0);
    }

    void enqueue(const SensorEvent& p_stEvent) REQUIRES(mutex);
    void compact() REQUIRES(mutex);
    void discardPending() REQUIRES(mutex);
    // Holds delivery and returns once no callback runs (not on the delivery thread).
    void holdBetweenCallbacks() REQUIRES(mutex);
    void run() EXCLUDES(mutex);
    // Releases the lock around the callbacks.
    void deliverBatch() REQUIRES(mutex);
    // The callbacks of the batch from p_nPos; the position reached.
    u32 deliverUnlocked(const SensorEvent* p_pEvents, u32 p_nPos) NO_THREAD_SAFETY_ANALYSIS;
};

thread_local const EventChannel::Queue* EventChannel::Queue::t_pDelivering = nullptr;

void EventChannel::Queue::enqueue(const SensorEvent& p_stEvent) {
    if (nCount == nCapacity) {
        // The host is faster than the sink: the sink still learns the latest value.
        if (hasSubject(p_stEvent)) {
            const long nSlot = objIndex.find(pFill.get(), p_stEvent);
            if (nSlot >= 0) {
                mergeInto(pFill[nSlot], p_stEvent);
                nMerged.fetch_add(1);
                return;
            }
        }
        if (nSuperseded > 0) compact();
        if (nCount == nCapacity) {
            nDropped.fetch_add(1);
            return;
        }
    }
    const u32 nSlot = nCount++;
    pFill[nSlot] = p_stEvent;
    if (hasSubject(p_stEvent) && objIndex.put(pFill.get(), nSlot)) ++nSuperseded;
}

void EventChannel::Queue::compact() {
    // Later events of a subject merge into its first one, which keeps its place.
    objIndex.clear();
    u32 nKept = 0;
    for (u32 i = 0; i < nCount; ++i) {
        if (hasSubject(pFill[i])) {
            const long nSlot = objIndex.find(pFill.get(), pFill[i]);
            if (nSlot >= 0) {
                mergeInto(pFill[nSlot], pFill[i]);
                nMerged.fetch_add(1);
                continue;
            }
        }
        if (nKept != i) pFill[nKept] = pFill[i];
        if (hasSubject(pFill[nKept])) objIndex.put(pFill.get(), nKept);
        ++nKept;
    }
    nCount = nKept;
    nSuperseded = 0;
}

void EventChannel::Queue::discardPending() {
    nCount = 0;
    nSuperseded = 0;
    objIndex.clear();
    // On the delivery thread this ends the running batch after the current callback.
    nBatchLen = nBatchPos;
}

void EventChannel::Queue::holdBetweenCallbacks() {
    // Counted first, so that the thread starts no other batch meanwhile.
    ++nHolds;
    if (!bDelivering) return;
    bInterrupt.store(true);
    while (bDelivering) cvIdle.wait(mutex);
}

void EventChannel::Queue::run() {
    t_pDelivering = this;
    MutexLock objLock(mutex);
    bool bBusy = false;
    for (;;) {
        if (!ready()) {
            // Right after a batch a post wakes the thread only once half the queue waits;
            // after a quiet window the first post wakes it.
            nWakeAt = bBusy ? std::max(1u, nCapacity / 2) : 1;
            bSleeping = true;
            if (bBusy) {
                const auto tDeadline = std::chrono::steady_clock::now() + kBatchWindow;
                while (!ready() && cvWork.waitUntil(mutex, tDeadline)) {
                }
            } else {
                while (!ready()) cvWork.wait(mutex);
            }
            bSleeping = false;
            nWakeAt = 1;
        }
        if (bStop) break;
        if (nHolds > 0 || (nBatchPos == nBatchLen && 0 == nCount)) {
            bBusy = false;
            continue;
        }
        if (nBatchPos == nBatchLen) {
            pFill.swap(pBatch);
            nBatchPos = 0;
            nBatchLen = nCount;
            nCount = 0;
            nSuperseded = 0;
            objIndex.clear();
        }
        deliverBatch();
        bBusy = true;
    }
    cvIdle.notify_all();
}

u32 EventChannel::Queue::deliverUnlocked(const SensorEvent* p_pEvents, u32 p_nPos) {
    // No lock of the library is held here, so the sink may call the controller. A
    // callback that discards the batch shortens nBatchLen on this same thread; the sink
    // and the batch are this thread's while bDelivering.
    while (p_nPos < nBatchLen && !bInterrupt.load()) {
        const SensorEvent& stEvent = p_pEvents[p_nPos++];
        if (fnSink) fnSink(stEvent);
    }
    return p_nPos;
}

void EventChannel::Queue::deliverBatch() {
    bDelivering = true;
    const SensorEvent* const pEvents = pBatch.get();
    const u32 nFrom = nBatchPos;
    mutex.unlock();
    const u32 nPos = deliverUnlocked(pEvents, nFrom);
    mutex.lock();
    nBatchPos = std::min(nPos, nBatchLen);
    bDelivering = false;
    bInterrupt.store(false);
    SensorEventSink fnOld;
    std::unique_ptr<SensorEvent[]> pOld;
    if (bNextSink) {
        fnOld = std::move(fnSink);
        fnSink = std::move(fnNextSink);
        fnNextSink = nullptr;
        pOld = std::move(pBatch);
        pBatch = std::move(pNextBatch);
        bNextSink = false;
    }
    cvIdle.notify_all();
    // The old sink's captures may do anything when destroyed; not under the lock.
    mutex.unlock();
    fnOld = nullptr;
    pOld.reset();
    mutex.lock();
}

EventChannel::EventChannel() : m_pQueue(std::make_shared<Queue>()) {}

EventChannel::~EventChannel() {
    Queue& q = *m_pQueue;
    {
        MutexLock objLock(q.mutex);
        q.bStop = true;
        q.bInterrupt.store(true);
        q.bActive.store(false);
    }
    q.cvWork.notify_all();
    q.cvIdle.notify_all();
    if (!m_objThread.joinable()) return;
    // A sink that destroys its own controller cannot wait for itself; the thread keeps
    // its share of the queue and ends once the callback has returned.
    if (q.onDeliveryThread())
        m_objThread.detach();
    else
        m_objThread.join();
}

bool EventChannel::setSink(const SensorEventSink& p_fnSink, u32 p_nCapacity, bool p_bMayWait) {
    if (p_nCapacity > SNS_EVENT_QUEUE_MAX) return false;
    const bool bActive = static_cast<bool>(p_fnSink);
    const u32 nCapacity = bActive ? std::max(1u, p_nCapacity) : 0;
    // Sized here, never while events are posted; an empty sink frees the queue.
    std::unique_ptr<SensorEvent[]> pFill, pBatch;
    SubjectIndex objIndex;
    if (bActive) {
        pFill.reset(new (std::nothrow) SensorEvent[nCapacity]);
        pBatch.reset(new (std::nothrow) SensorEvent[nCapacity]);
        if (nullptr == pFill || nullptr == pBatch || !objIndex.allocate(nCapacity)) return false;
    }
    Queue& q = *m_pQueue;
    SensorEventSink fnOld;
    {
        MutexLock objLock(q.mutex);
        if (bActive && !m_objThread.joinable()) {
            try {
                m_objThread = std::thread(&Queue::run, m_pQueue);
            } catch (const std::system_error&) {
                return false;
            }
        }
        if (q.onDeliveryThread() || (!p_bMayWait && q.bDelivering)) {
            // The running callback is the old sink's (or may wait for this caller); it is
            // replaced once it returns.
            q.discardPending();
            q.fnNextSink = p_fnSink;
            q.pNextBatch = std::move(pBatch);
            q.bNextSink = true;
        } else {
            q.holdBetweenCallbacks();
            q.discardPending();
            fnOld = std::move(q.fnSink);
            q.fnSink = p_fnSink;
            q.pBatch.swap(pBatch);
            --q.nHolds;
        }
        q.pFill.swap(pFill);
        q.objIndex = std::move(objIndex);
        q.nCapacity = nCapacity;
        q.bActive.store(bActive);
    }
    q.cvIdle.notify_all();
    q.cvWork.notify_one();
    // The old sink and buffers go here, outside the lock.
    return true;
}

bool EventChannel::active() const { return m_pQueue->bActive.load(std::memory_order_acquire); }

u32 EventChannel::dropped() const { return m_pQueue->nDropped.load(); }

u32 EventChannel::merged() const { return m_pQueue->nMerged.load(); }

bool EventChannel::callerWaits() const {
    Queue& q = *m_pQueue;
    MutexLock objLock(q.mutex);
    return q.nHolds > 0 || q.nDrainers > 0;
}

void EventChannel::post(SensorEvent& p_stEvent) {
    Queue& q = *m_pQueue;
    if (!q.bActive.load(std::memory_order_acquire)) return;
    bool bWake = false;
    {
        MutexLock objLock(q.mutex);
        if (!q.bActive.load(std::memory_order_relaxed)) return;
        p_stEvent.nSequence = ++q.nSequence;
        q.enqueue(p_stEvent);
        // One wake per batch: the thread is woken only while it sleeps for this.
        bWake = q.bSleeping && q.ready();
        if (bWake) q.bSleeping = false;
    }
    if (bWake) q.cvWork.notify_one();
}

void EventChannel::drain() {
    Queue& q = *m_pQueue;
    MutexLock objLock(q.mutex);
    if (q.onDeliveryThread()) return;
    ++q.nDrainers;
    q.cvWork.notify_one();
    while (!q.bStop && !q.idle()) q.cvIdle.wait(q.mutex);
    --q.nDrainers;
}

void EventChannel::hold(bool p_bAfterPending) {
    Queue& q = *m_pQueue;
    MutexLock objLock(q.mutex);
    if (q.onDeliveryThread()) {
        if (p_bAfterPending && 0 == q.nHolds) q.discardPending();
        ++q.nHolds;
        return;
    }
    if (p_bAfterPending && 0 == q.nHolds) {
        ++q.nDrainers;
        q.cvWork.notify_one();
        while (!q.bStop && q.nHolds == 0 && !q.idle()) q.cvIdle.wait(q.mutex);
        --q.nDrainers;
    }
    q.holdBetweenCallbacks();
}

void EventChannel::release() {
    Queue& q = *m_pQueue;
    {
        MutexLock objLock(q.mutex);
        if (--q.nHolds > 0) return;
    }
    q.cvWork.notify_one();
}

void EventChannel::onAssert(const char* p_szCondText) {
    if (!active()) return;
    SensorEvent stEvent = SensorEvent();
    stEvent.eKind = SensorEventKind::AssertionReported;
    snprintf(stEvent.szText, sizeof(stEvent.szText), "%s", p_szCondText);
    post(stEvent);
}

}  // namespace sensorctl
