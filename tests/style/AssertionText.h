// Expected standard-output forms of failed assertions, for the style and file tests.
#ifndef TESTS_STYLE_ASSERTION_TEXT_H
#define TESTS_STYLE_ASSERTION_TEXT_H

#include <string>

#include "SensorTestFixture.h"

namespace sensortest {

// The condition half and the detail half of one failed assertion, as printed back to back.
inline std::string assertionPair(const std::string& condition, const std::string& detail) {
    return condition + "   ~~~Assertion failed.\n\033[0m\033[0m\033[31m" + detail + "\033[0m";
}

// Number of failed assertions in captured output.
inline int assertionCount(const std::string& out) { return countOf(out, "   ~~~Assertion failed.\n"); }

}  // namespace sensortest

#endif
