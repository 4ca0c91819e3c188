// Pair text from the host must never write past the records it is given.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <sensordll/SensorKeyVal.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<KeyVal> records(8);
    u32 count = 0;
    keyval_str2st(text, records.data(), static_cast<u32>(records.size()), count);
    if (count > records.size()) __builtin_trap();
    std::string out;
    keyval_st2str(out, records.data(), count);
    return 0;
}
