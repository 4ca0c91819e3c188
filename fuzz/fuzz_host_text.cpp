// Id lists and pair texts from the host, through getParameters and setParameters of a
// running controller: no text may reach past a record or make the pipeline misbehave.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <sensordll/ISensorController.h>

#include "FuzzRoot.h"

namespace {
ISensorController* g_pController = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pController = &fuzzroot::startedController();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string out;
    switch (data[0] % 3) {
        case 0:
            g_pController->getParameters(text, out);
            break;
        case 1:
            g_pController->setParameters(text, true);
            break;
        default:
            g_pController->setParameters(text, false);
            break;
    }
    return 0;
}
