// Fixtures of the handler tests: a controller constructed on the sample root, either
// left unstarted (no scheme storage) or started with the sample module.
#ifndef TESTS_HANDLERS_TEST_SUPPORT_H
#define TESTS_HANDLERS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/SimClock.h>

#include "Controller.h"
#include "SensorTestFixture.h"

namespace {

// The internals the tests set up directly: busy flags and the language table, which
// nothing in the library fills.
class ControllerTestAccess {
public:
    static void setFlags(ISensorController& c, u32 bits) { sensorctl::Controller::of(c).flags().set(bits); }
    static void clearFlags(ISensorController& c, u32 bits) {
        sensorctl::Controller::of(c).flags().clear(bits);
    }
    static void setLanguages(ISensorController& c, LanguageConfig* table, u32 count) {
        sensorctl::StyleConfig& style = sensorctl::Controller::of(c).style();
        sensorctl::MutexLock lock(style.lock());
        style.sysConf().pLanguage = table;
        style.sysConf().nLanguageSum = count;
    }
    static std::string uiStyle(ISensorController& c) {
        sensorctl::StyleConfig& style = sensorctl::Controller::of(c).style();
        sensorctl::MutexLock lock(style.lock());
        return style.sysConf().szUIStyle != nullptr ? style.sysConf().szUIStyle : "";
    }
};

}  // namespace

namespace handlerstest {

using Cmds = std::vector<std::pair<int, int32_t>>;  // (command, value) in call order

// The SET calls of these commands, in the order the library saw them.
inline Cmds setCalls(const std::vector<int>& cmds) {
    Cmds out;
    for (const iasim::Call& call : iasim::callLog()) {
        if (call.option != IA_CMD_OPT_SET) continue;
        for (int cmd : cmds)
            if (call.cmd == cmd) out.emplace_back(call.cmd, call.value);
    }
    return out;
}

inline size_t callCount(int cmd, int option = -1) { return iasim::callsFor(cmd, option).size(); }

// A controller that was constructed but never started: no scheme storage, no map.
class BareControllerTest : public sensortest::SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        m_pVideo = new sensortest::FakeVideoModule;
        m_pCtrl = new ISensorController;
        m_pCtrl->setVideoStreamModule(m_pVideo);
    }
    void TearDown() override {
        delete m_pCtrl;
        delete m_pVideo;
        SensorTest::TearDown();
    }
    ISensorController& ctrl() { return *m_pCtrl; }
    sensortest::FakeVideoModule& video() { return *m_pVideo; }

    // A new module in place of the old one; the fake never forgets a failure.
    void renewVideo() {
        sensortest::FakeVideoModule* old = m_pVideo;
        m_pVideo = new sensortest::FakeVideoModule;
        m_pCtrl->setVideoStreamModule(m_pVideo);
        delete old;
    }

    void setLock(bool locked) {
        SensorZoomFocusParam param;
        param.setLockZoomFocusEnable(locked);
        ctrl().setSensorZoomFocusParam(param);
    }

private:
    sensortest::FakeVideoModule* m_pVideo = nullptr;
    ISensorController* m_pCtrl = nullptr;
};

// A controller started with the sample bullet module. The worker waits on the virtual
// clock, so nothing runs behind the test's back. Subclasses shape the pipeline first.
class RunningControllerTest : public BareControllerTest {
protected:
    void SetUp() override {
        BareControllerTest::SetUp();
        simclock::setMode(simclock::Mode::Virtual);
        preparePipeline();
        ModuleConfigure module;
        module.setModuleId(3);
        module.setParameters("sensor=imx385");
        module.setDetail("(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)");
        ASSERT_TRUE(ctrl().init(module));
        iasim::clearCallLog();
        video().clearNotes();
    }
    void TearDown() override {
        ctrl().uinit();
        BareControllerTest::TearDown();
    }
    virtual void preparePipeline() {}

    int stored(int key) {
        int value = -12345;
        EXPECT_TRUE(ctrl().getParameter(key, value)) << "key " << key;
        return value;
    }
};

}  // namespace handlerstest

#endif
