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
    bool trySetIfNone(u32 bit, u32 mask) {
        u32 cur = m_nWord.load();
        while ((cur & mask) == 0) {
            if (m_nWord.compare_exchange_weak(cur, cur | bit)) return true;
        }
        return false;
    }

private:
    std::atomic<u32> m_nWord{0};
};

#endif
