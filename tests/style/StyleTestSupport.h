// Shared by the style and file tests: printed forms of failed assertions, and a fixture
// whose sensor reports chosen dynamic commands.
#ifndef TESTS_STYLE_SUPPORT_H
#define TESTS_STYLE_SUPPORT_H

#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/sim/IaSim.h>

#include "SensorTestFixture.h"

namespace sensortest {

// The condition half and the detail half of one failed assertion, as printed back to back.
inline std::string assertionPair(const std::string& condition, const std::string& detail) {
    return condition + "   ~~~Assertion failed.\n\033[0m\033[0m\033[31m" + detail + "\033[0m";
}

// Number of failed assertions in captured output.
inline int assertionCount(const std::string& out) { return countOf(out, "   ~~~Assertion failed.\n"); }

// The simulated sensor reports exactly these dynamic commands; the corridor flag is
// restored after each test.
class DynamicSensorTest : public SensorTest {
protected:
    void TearDown() override {
        g_bShoWBeawayFalg = true;
        SensorTest::TearDown();
    }
    void sensorReports(const std::vector<iasim::DynamicCommand>& commands) {
        iasim::SensorProfile profile = iasim::defaultProfile();
        profile.dynamicCommands = commands;
        iasim::setProfile(0, profile);
    }
};

}  // namespace sensortest

#endif
