// Scheme texts from other cameras through importScheme of a running controller, with
// exportScheme round trips. An import takes what validation takes and nothing else, a
// refused one changes nothing, one that went ahead leaves the scheme's memory and file
// alike, and an export of the result imports again without a change.
//
// Input: one flag byte, then the text's material. Flag bits 0-1: the target scheme; bits
// 2-3: 0 the rest is the whole text, 1 the target's export with the rest as its pairs
// line, 2 and 3 the target's export with pairs built from the rest (5-byte groups: key
// selector, value kind, three value bytes); bit 4: the pipeline refuses the set of one
// key of the scheme (the first material byte picks it).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorKeyVal.h>
#include <sensordll/sim/IaSim.h>

#include "FuzzRoot.h"

namespace {

ISensorController* g_pController = nullptr;
constexpr int kSchemes = 4;

std::string exported(int scheme) {
    std::string text;
    if (!g_pController->exportScheme(scheme, text)) __builtin_trap();
    return text;
}

// The pairs line of an export: what memory holds.
std::string memoryPairs(int scheme) {
    const std::string text = exported(scheme);
    const size_t begin = text.find("\npairs=") + 7;
    return text.substr(begin, text.find('\n', begin) - begin);
}

std::string fileBytes(int scheme) {
    std::ifstream in(fuzzroot::path("/mnt/mtd/code/config_file/sensor" + std::to_string(scheme) + ".cfg"),
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<KeyVal> records(const std::string& bytes) {
    std::vector<KeyVal> out(bytes.size() / sizeof(KeyVal));
    if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * sizeof(KeyVal));
    return out;
}

std::string filePairs(int scheme) {
    const std::vector<KeyVal> stored = records(fileBytes(scheme));
    std::string pairs;
    keyval_st2str(pairs, stored.data(), static_cast<u32>(stored.size()));
    return pairs;
}

bool pipelineSetSomething() {
    for (const iasim::Call& call : iasim::callLog())
        if (call.option == IA_CMD_OPT_SET) return true;
    return false;
}

std::string withPairs(const std::string& text, const std::string& pairs) {
    const size_t begin = text.find("\npairs=") + 7;
    return text.substr(0, begin) + pairs + "\n";
}

// Pairs from 5-byte groups: keys of the scheme mostly, a few it lacks; values near the
// stored one, small, or anywhere.
std::vector<KeyVal> builtPairs(const std::vector<KeyVal>& scheme, const uint8_t* p, const uint8_t* end) {
    static const u32 kStrangers[] = {4242, 0, 0xffffffffu, 1568, 0x80000000u, 2434, 8000, 8004};
    std::vector<KeyVal> out;
    for (; end - p >= 5; p += 5) {
        KeyVal pair{0, 0};
        const uint8_t selector = p[0];
        const size_t strangers = sizeof(kStrangers) / sizeof(kStrangers[0]);
        const bool stranger = selector >= 256 - strangers || scheme.empty();
        pair.key = stranger ? kStrangers[selector % strangers] : scheme[selector % scheme.size()].key;
        s32 held = 0;
        for (const KeyVal& r : scheme)
            if (r.key == pair.key) {
                held = r.value;
                break;
            }
        const int32_t small = static_cast<int8_t>(p[2]);
        switch (p[1] % 3) {
            case 0:
                // Beside the held value, pinned to the value range at either end.
                pair.value = static_cast<s32>(std::min<int64_t>(
                    INT32_MAX, std::max<int64_t>(INT32_MIN, static_cast<int64_t>(held) + small)));
                break;
            case 1:
                pair.value = small;
                break;
            default:
                pair.value =
                    static_cast<s32>(static_cast<uint32_t>(p[1]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                                     static_cast<uint32_t>(p[3]) << 8 | p[4]);
                break;
        }
        out.push_back(pair);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pController = &fuzzroot::startedController();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const int target = flags & 3;
    const int form = (flags >> 2) & 3;
    const bool refusing = (flags & 0x10) != 0;
    const uint8_t* rest = data + 1;
    const uint8_t* end = data + size;

    int current = -1;
    g_pController->getParamScheme(current);
    const std::string held = memoryPairs(target);
    std::vector<KeyVal> scheme(held.size() / 5 + 1);
    u32 count = 0;
    keyval_str2st(held, scheme.data(), static_cast<u32>(scheme.size()), count);
    scheme.resize(count);
    std::string text;
    std::vector<KeyVal> built;
    if (form == 0) {
        text.assign(reinterpret_cast<const char*>(rest), static_cast<size_t>(end - rest));
    } else if (form == 1) {
        text = withPairs(exported(target),
                         std::string(reinterpret_cast<const char*>(rest), static_cast<size_t>(end - rest)));
    } else {
        built = builtPairs(scheme, rest, end);
        std::string pairs;
        keyval_st2str(pairs, built.data(), static_cast<u32>(built.size()));
        text = withPairs(exported(target), pairs);
    }

    // Validation judges against the scheme in force: it speaks for imports into that one.
    bool validated = true;
    if (!built.empty() && target == current) {
        std::string verdicts;
        validated = g_pController->validateParameters(built.data(), static_cast<u32>(built.size()), verdicts);
    }

    std::vector<std::string> memory;
    std::vector<std::string> files;
    for (int i = 0; i < kSchemes; ++i) {
        memory.push_back(memoryPairs(i));
        files.push_back(fileBytes(i));
    }
    if (refusing && !scheme.empty()) {
        const u32 key = scheme[(rest < end ? *rest : 0) % scheme.size()].key;
        iasim::injectFailure(0, static_cast<int>(key), IA_CMD_OPT_SET, -1);
    }
    iasim::clearCallLog();
    std::string report;
    const bool imported = g_pController->importScheme(target, text, report);
    iasim::clearFailures();

    if (report.empty() || report.back() != '\n') __builtin_trap();
    if (report.compare(0, 9, "refused: ") == 0) {
        // Refused before anything changed.
        if (imported || pipelineSetSomething()) __builtin_trap();
        for (int i = 0; i < kSchemes; ++i)
            if (memory[i] != memoryPairs(i) || files[i] != fileBytes(i)) __builtin_trap();
        return 0;
    }
    // It went ahead: validation must have taken every pair, and only the target's file moved.
    if (!validated) __builtin_trap();
    if (memoryPairs(target) != filePairs(target)) __builtin_trap();
    for (int i = 0; i < kSchemes; ++i) {
        if (i != target && files[i] != fileBytes(i)) __builtin_trap();
        if (i != target && target != current && memory[i] != memoryPairs(i)) __builtin_trap();
    }
    if (!imported) {
        // Only the pipeline may have stopped it, and only when told to.
        if (!refusing || report.compare(0, 24, "refused by the pipeline:") != 0) __builtin_trap();
        return 0;
    }
    // What it stored comes back through an export, and goes in again unchanged.
    std::string again;
    if (!g_pController->importScheme(target, exported(target), again) ||
        again.find(" values, 0 changed") == std::string::npos)
        __builtin_trap();
    return 0;
}
