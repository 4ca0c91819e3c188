// Fixtures of the controller core tests: a controller on the sample root, started on
// demand with a chosen module, with the worker held on the virtual clock.
#ifndef TESTS_CONTROLLER_TEST_SUPPORT_H
#define TESTS_CONTROLLER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/SimClock.h>

#include "Controller.h"
#include "ControllerPrivate.h"
#include "SensorTestFixture.h"

namespace {

// The internals the tests observe or set up directly, through the role objects.
class ControllerTestAccess {
public:
    static sensorctl::Controller& impl(const ISensorController& c) {
        return sensorctl::Controller::of(const_cast<ISensorController&>(c));
    }
    static int cameraId(const ISensorController& c) { return impl(c).bridge().channel(); }
    static bool dnScheme(const ISensorController& c) { return impl(c).engine().dayNightRule(); }
    static bool timeScheme(const ISensorController& c) { return impl(c).engine().timeRule(); }
    static bool lprMode(const ISensorController& c) { return impl(c).selector().lprMode(); }
    static int lastScheme(const ISensorController& c) { return impl(c).store().last(); }
    static u32 keyValSum(const ISensorController& c) { return impl(c).store().keyValSum(); }
    static u32 schemeSum(const ISensorController& c) { return impl(c).style().schemeSum(); }
    static u32 keyCmdNum(const ISensorController& c) { return impl(c).engine().keyCmdNum(); }
    static const keycmd* keyCmdMap(const ISensorController& c) { return impl(c).engine().keyCmdMap(); }
    static bool hasStorage(const ISensorController& c) { return impl(c).store().isSchemeIndex(0); }
    static void setFlags(ISensorController& c, u32 bits) { impl(c).flags().set(bits); }
    static void clearFlags(ISensorController& c, u32 bits) { impl(c).flags().clear(bits); }
    static bool flagsSet(const ISensorController& c, u32 bits) { return impl(c).flags().test(bits); }
    // The scheme left by the latest switch, the current one staying.
    static void setLastScheme(ISensorController& c, int scheme) {
        sensorctl::SchemeStore& store = impl(c).store();
        store.makeCurrent(store.exchangeCurrent(scheme));
    }
    // Whether a thread waits for the engine lock while another holds it. A waiter marks
    // the lock word of a glibc mutex with 2 before it sleeps, and the mark stays until the
    // holder hands the lock over.
    static bool engineLockWaited(ISensorController& c) {
        pthread_mutex_t* mutex = impl(c).engine().lock().native().native_handle();
        return 2 == __atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE);
    }
    // Whether a host call waits for the event delivery (a hold, drain or sink change).
    static bool eventCallerWaits(ISensorController& c) { return impl(c).events().callerWaits(); }
    // A copy of scheme i (index nSchemeSum: the factory set).
    static std::vector<KeyVal> scheme(ISensorController& c, u32 i) {
        return impl(c).store().scheme(static_cast<int>(i));
    }
    // Renames the first record with key in scheme i (for a scheme that lacks a key).
    static void renameKey(ISensorController& c, u32 i, u32 key, u32 newKey) {
        impl(c).store().renameKey(static_cast<int>(i), key, newKey);
    }
};

}  // namespace

namespace controllertest {

// The sample bullet module: four user schemes, not an LPR unit.
constexpr const char* kBulletDetail = "(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)";
// The sample bullet with a motorised lens, which keeps the focus settings.
constexpr const char* kMotorisedDetail = "(max_scheme=4)(lens=MZ2812)(isInfrared=1)(model=B3)";
// The sample licence-plate module: no isInfrared field.
constexpr const char* kLprDetail = "(max_scheme=4)(lens=MZ0550)(model=L1)";

inline ModuleConfigure moduleWith(const std::string& detail, int id = 3) {
    ModuleConfigure module;
    module.setModuleId(id);
    module.setParameters("sensor=imx385");
    module.setDetail(detail);
    return module;
}

using Cmds = std::vector<std::pair<int, int32_t>>;  // (command, value) in call order

// The SET calls the library saw, in order (the day/night state reads are left out).
inline Cmds setCalls() {
    Cmds out;
    for (const iasim::Call& call : iasim::callLog())
        if (call.option == IA_CMD_OPT_SET) out.emplace_back(call.cmd, call.value);
    return out;
}

inline size_t setCount(int cmd) { return iasim::callsFor(cmd, IA_CMD_OPT_SET).size(); }

// Value of key in a record array; fails the test when absent.
inline int32_t valueOf(const std::vector<KeyVal>& records, u32 key) {
    for (const KeyVal& r : records)
        if (r.key == key) return r.value;
    ADD_FAILURE() << "key " << key << " not in the records";
    return INT32_MIN;
}

inline std::string paramFile(int scheme, bool thermal = false) {
    return std::string(thermal ? "/mnt/mtd/code/config_file/sensor-thermal"
                               : "/mnt/mtd/code/config_file/sensor") +
           std::to_string(scheme) + ".cfg";
}

inline std::vector<KeyVal> recordsOf(const std::string& bytes) {
    std::vector<KeyVal> records(bytes.size() / sizeof(KeyVal));
    if (!records.empty()) memcpy(records.data(), bytes.data(), records.size() * sizeof(KeyVal));
    return records;
}

inline std::string bytesOf(const std::vector<KeyVal>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(KeyVal));
}

inline std::string versionBytes(uint32_t version) {
    const char b[4] = {static_cast<char>(version & 0xff), static_cast<char>((version >> 8) & 0xff),
                       static_cast<char>((version >> 16) & 0xff), static_cast<char>((version >> 24) & 0xff)};
    return std::string(b, 4);
}

// Returns once reached() holds: another thread has come to the state the test needs.
// The bound only keeps a broken build from hanging the run; reaching it fails the test.
inline void awaitState(const std::function<bool()>& reached) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reached()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "the awaited state never came";
            return;
        }
        std::this_thread::yield();
    }
}

// A controller on the sample root. The clock is virtual, so the worker runs a pass only
// when a test advances it.
class ControllerTest : public sensortest::SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        simclock::setMode(simclock::Mode::Virtual);
        simclock::setTimeOfDay(12, 0);
        m_pVideo = new sensortest::FakeVideoModule;
        m_pCtrl = new ISensorController;
    }
    void TearDown() override {
        delete m_pCtrl;
        delete m_pVideo;
        SensorTest::TearDown();
    }

    ISensorController& ctrl() { return *m_pCtrl; }
    sensortest::FakeVideoModule& video() { return *m_pVideo; }

    // A new controller, e.g. after the machine information changed.
    void renew() {
        delete m_pCtrl;
        m_pCtrl = new ISensorController;
    }

    void start(const std::string& detail = kBulletDetail, int channel = 1,
               const VideoStreamModule* module = nullptr) {
        if (channel != 1) ctrl().setChannelID(channel);
        ctrl().setVideoStreamModule(module != nullptr ? module : m_pVideo);
        ASSERT_TRUE(ctrl().init(moduleWith(detail)));
        // The worker's first wait must begin before the test moves the clock.
        ASSERT_TRUE(simclock::settle());
        iasim::clearCallLog();
        video().clearNotes();
    }

    // One worker pass per second of virtual time.
    void passes(int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(simclock::advanceAndSettle(1000000));
    }

    std::vector<KeyVal> scheme(u32 i) { return ControllerTestAccess::scheme(ctrl(), i); }
    int32_t stored(u32 i, u32 key) { return valueOf(scheme(i), key); }
    int current() {
        int scheme = -2;
        ctrl().getParamScheme(scheme);
        return scheme;
    }
    // Writes a value into scheme i without applying it.
    void poke(u32 i, u32 key, int32_t value) {
        ASSERT_GE(ctrl().setKeyValToCache(i, key, static_cast<u32>(value), true), 0) << "key " << key;
    }
    void setWindow(u32 i, int startHour, int startMin, int endHour, int endMin) {
        poke(i, KEY_SCHEME_START_HOUR, startHour);
        poke(i, KEY_SCHEME_START_MIN, startMin);
        poke(i, KEY_SCHEME_END_HOUR, endHour);
        poke(i, KEY_SCHEME_END_MIN, endMin);
    }

private:
    sensortest::FakeVideoModule* m_pVideo = nullptr;
    ISensorController* m_pCtrl = nullptr;
};

// A controller started on the bullet camera for every test, and stopped by uinit before
// the base tears it down.
class StartedControllerTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        start();
    }
    void TearDown() override {
        ctrl().uinit();
        ControllerTest::TearDown();
    }
};

// A video module that, once armed, holds the caller inside notifySensorParam for one key
// until the test opens the gate: a switch that reaches that key stays in progress meanwhile.
class GatedVideoModule : public sensortest::FakeVideoModule {
public:
    explicit GatedVideoModule(int key) : m_nKey(key) {}
    int notifySensorParam(int channel, int key, int value) const override {
        if (key == m_nKey) {
            std::unique_lock<std::mutex> lock(m_gateMutex);
            if (!m_bArmed) {
                lock.unlock();
                return sensortest::FakeVideoModule::notifySensorParam(channel, key, value);
            }
            m_bEntered = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_bOpen; });
        }
        return sensortest::FakeVideoModule::notifySensorParam(channel, key, value);
    }
    // true once a caller waits at the gate (bounded real-time wait).
    bool waitEntered() const {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_bEntered; });
    }
    void arm() {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_bArmed = true;
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_bOpen = true;
        m_cv.notify_all();
    }

private:
    const int m_nKey;
    mutable std::mutex m_gateMutex;
    mutable std::condition_variable m_cv;
    mutable bool m_bEntered = false;
    bool m_bArmed = false;
    bool m_bOpen = false;
};

// Aborts the process when the test has not finished in time: a deadlock shows as a
// clear failure instead of a hung run.
class Watchdog {
public:
    explicit Watchdog(int seconds) : m_thread([this, seconds] { watch(seconds); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(int seconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bDone; })) {
            fprintf(stderr, "controller threads did not finish: deadlock\n");
            abort();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

// A video module that, once armed, runs a callback on the thread that notifies one key,
// as a host's module that calls the controller back from its notification does.
class CallbackVideoModule : public sensortest::FakeVideoModule {
public:
    int notifySensorParam(int channel, int key, int value) const override {
        std::function<void()> callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (key == m_nKey && m_callback) callback.swap(m_callback);
        }
        const int result = sensortest::FakeVideoModule::notifySensorParam(channel, key, value);
        if (callback) {
            callback();
            m_nRuns.fetch_add(1);
        }
        return result;
    }
    // The next notification of key runs callback, once.
    void armOnce(int key, std::function<void()> callback) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nKey = key;
        m_callback = std::move(callback);
    }
    int runs() const { return m_nRuns.load(); }

private:
    mutable std::mutex m_mutex;
    int m_nKey = -1;
    mutable std::function<void()> m_callback;
    mutable std::atomic<int> m_nRuns{0};
};

}  // namespace controllertest

#endif
