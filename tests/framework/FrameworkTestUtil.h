// Helpers shared by the framework tests.
#ifndef TESTS_FRAMEWORK_TEST_UTIL_H
#define TESTS_FRAMEWORK_TEST_UTIL_H

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sensordll/sim/SimClock.h>

namespace fwtest {

// Polls pred until it holds or a generous real-time bound passes (a guard against
// hangs, not a timing assertion).
template <typename Pred>
bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Every test starts and ends on the default real clock.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { simclock::reset(); }
    void TearDown() override { simclock::reset(); }
};

}  // namespace fwtest

#endif
