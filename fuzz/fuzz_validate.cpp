// Host pairs through validateParameters of a running controller, as pair text or as
// records: one verdict line per pair, in order, the result true exactly when no line
// refuses, and nothing reaches the pipeline, a scheme or a file.
//
// Input: one flag byte (bit 0: records instead of text), then the text or the records
// (8 bytes each: key, value).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorKeyVal.h>
#include <sensordll/sim/IaSim.h>

#include "FuzzRoot.h"

namespace {

ISensorController* g_pController = nullptr;

std::string everyScheme() {
    std::string all;
    for (int i = 0; i < 4; ++i) {
        std::string text;
        g_pController->exportScheme(i, text);
        all += text;
    }
    return all;
}

bool refusing(const std::string& verdict) {
    return verdict == "read-only" || verdict == "not-in-style" || verdict == "unknown" ||
           verdict.compare(0, 12, "out-of-range") == 0;
}

bool known(const std::string& verdict) {
    return refusing(verdict) || verdict == "accepted" || verdict == "unchanged" ||
           verdict.compare(0, 10, "corrected ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pController = &fuzzroot::startedController();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    std::vector<KeyVal> pairs;
    std::string report;
    const std::string before = everyScheme();
    iasim::clearCallLog();
    bool taken = false;
    if (data[0] & 1) {
        pairs.resize(length / sizeof(KeyVal));
        if (!pairs.empty()) memcpy(pairs.data(), rest, pairs.size() * sizeof(KeyVal));
        taken = g_pController->validateParameters(pairs.data(), static_cast<u32>(pairs.size()), report);
    } else {
        const std::string text(rest, length);
        // The pairs the text entry reads from it.
        pairs.resize(text.size() / 5 + 1);
        u32 count = 0;
        keyval_str2st(text, pairs.data(), static_cast<u32>(pairs.size()), count);
        pairs.resize(count);
        taken = g_pController->validateParameters(text, report);
    }
    if (!iasim::callLog().empty() || before != everyScheme()) __builtin_trap();

    bool anyRefused = false;
    size_t pos = 0;
    for (const KeyVal& pair : pairs) {
        char prefix[48];
        snprintf(prefix, sizeof(prefix), "(%d,%d) ", static_cast<int>(pair.key), pair.value);
        const size_t eol = report.find('\n', pos);
        if (eol == std::string::npos || report.compare(pos, strlen(prefix), prefix) != 0) __builtin_trap();
        const std::string verdict = report.substr(pos + strlen(prefix), eol - pos - strlen(prefix));
        if (!known(verdict)) __builtin_trap();
        anyRefused = anyRefused || refusing(verdict);
        pos = eol + 1;
    }
    if (pos != report.size() || taken == anyRefused) __builtin_trap();
    return 0;
}
