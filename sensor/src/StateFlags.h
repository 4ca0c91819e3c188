// The state flags of a controller. Not exported.
#ifndef SENSOR_STATE_FLAGS_H
#define SENSOR_STATE_FLAGS_H

#include <atomic>

#include <sensordll/SensorTypes.h>

/**
 * @brief State flags of a controller.
 *
 * One atomic word, so that "no busy flag is set, now I switch" is a single
 * compare-and-set shared by host calls and the worker thread.
 */
class SensorStateFlags {
public:
    /// The flags.
    enum : u32 {
        initializing_flag = 1u << 0,    ///< init() runs
        uninitializing_flag = 1u << 1,  ///< uinit() runs
        initialized_flag = 1u << 2,     ///< init() has completed
        resetting_flag = 1u << 3,       ///< a factory reset runs
        restoring_flag = 1u << 4,       ///< the last parameters are being reloaded
        switching_flag = 1u << 5,       ///< a scheme switch runs
        running_flag = 1u << 6,         ///< between the end of init() and uinit()
    };
    /// While any of these is set no scheme switch begins.
    static constexpr u32 kBusyMask = resetting_flag | restoring_flag | switching_flag;
    /// While any of these is set one-shot user commands are dropped.
    static constexpr u32 kUserCmdMask = initializing_flag | kBusyMask;

    /// @return true when any of bits is set.
    bool test(u32 bits) const { return (m_nWord.load() & bits) != 0; }
    /// @return The whole word.
    u32 load() const { return m_nWord.load(); }
    /// Sets bits.
    void set(u32 bits) { m_nWord.fetch_or(bits); }
    /// Clears bits.
    void clear(u32 bits) { m_nWord.fetch_and(~bits); }
    /// Clears every flag.
    void reset() { m_nWord.store(0); }
    /// Sets bit only when none of mask is set; true when it did.
    bool trySetIfNone(u32 bit, u32 mask) { return claim(bit, 0, mask, 0); }

    /// A start-up may begin: the controller neither runs nor is being started or stopped,
    /// and no factory reset runs unless p_bInReset (the reset's own start-up). Clears
    /// initialized_flag and sets initializing_flag in the same step.
    bool claimStart(bool p_bInReset) {
        const u32 nBusy = initializing_flag | uninitializing_flag | running_flag |
                          (p_bInReset ? 0u : static_cast<u32>(resetting_flag));
        return claim(initializing_flag, 0, nBusy, initialized_flag);
    }
    /// The end of a start-up: it runs.
    void finishStart() {
        u32 cur = m_nWord.load();
        while (!m_nWord.compare_exchange_weak(cur,
                                              (cur & ~initializing_flag) | initialized_flag | running_flag)) {
        }
    }
    /// A shut-down may begin: the controller runs and is not being started or stopped, and
    /// no factory reset runs unless p_bInReset. Clears running_flag in the same step.
    bool claimStop(bool p_bInReset) {
        const u32 nBusy =
            initializing_flag | uninitializing_flag | (p_bInReset ? 0u : static_cast<u32>(resetting_flag));
        return claim(uninitializing_flag, running_flag, nBusy, running_flag);
    }

private:
    // One step: when every bit of p_nNeeded and none of p_nBusy is set, sets p_nBit and
    // clears p_nDrop.
    bool claim(u32 p_nBit, u32 p_nNeeded, u32 p_nBusy, u32 p_nDrop) {
        u32 cur = m_nWord.load();
        while ((cur & p_nNeeded) == p_nNeeded && (cur & p_nBusy) == 0) {
            if (m_nWord.compare_exchange_weak(cur, (cur & ~p_nDrop) | p_nBit)) return true;
        }
        return false;
    }

    std::atomic<u32> m_nWord{0};
};

#endif
