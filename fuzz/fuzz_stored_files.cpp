// The parameter and version files that start-up reads come from flash that anything may
// have written: a controller must start, apply and store them without a fault.
//
// Input: one flag byte, then for each of the four user schemes a record count byte (255:
// no file) followed by that many 8-byte records, as far as the input reaches. With the
// flag's top nibble all ones the next four bytes are the version file, read as start-up
// reads it; the start-up itself then finds the current version (another one removes every
// parameter file through a shell, which is no file parsing and would make most runs a
// shell start).
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorParamFile.h>

#include "FuzzRoot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzroot::dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* cur = reinterpret_cast<const char*>(data);
    const char* end = cur + size;
    const uint8_t flags = static_cast<uint8_t>(*cur++);
    const std::string current("\x08\0\0\0", 4);
    if ((flags & 0xF0) == 0xF0) {
        const size_t n = std::min<size_t>(4, static_cast<size_t>(end - cur));
        fuzzroot::writeFile(SNS_VERSION_FILE, std::string(cur, n));
        cur += n;
        u32 nVersion = 0;
        getVersion(&nVersion);
    }
    fuzzroot::writeFile(SNS_VERSION_FILE, current);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "/mnt/mtd/code/config_file/sensor" + std::to_string(i) + ".cfg";
        if (cur >= end || static_cast<uint8_t>(*cur) == 255) {
            fuzzroot::removeFile(name);
            if (cur < end) ++cur;
            continue;
        }
        const size_t records = static_cast<uint8_t>(*cur++);
        const size_t n = std::min<size_t>(8u * records, static_cast<size_t>(end - cur));
        fuzzroot::writeFile(name, std::string(cur, n));
        cur += n;
    }

    ISensorController objController;
    objController.init(fuzzroot::bulletModule());
    std::string all;
    objController.getAllParameters(all);
    objController.flush();
    objController.resetToLastParameters();
    objController.uinit();
    return 0;
}
