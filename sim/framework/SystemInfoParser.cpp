// Machine information file, an INI file:
//
//   [machine]
//   deviceType=1
//   hardwareModel=Hi3516AV200
//   hardwareCode=IPC-B2
//
// Keys outside [machine] and unknown keys are ignored. A file that cannot be read, is
// not valid INI, has no [machine] section or a deviceType that is not a decimal number
// is rejected as a whole and leaves the record as it was.

#include <errno.h>
#include <ini.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <sensordll/platform/MachineInfo.h>

#include "FaultPoint.h"

namespace {

struct ParseState {
    MachineInfo info;
    bool sawMachine = false;
    bool badValue = false;
};

bool toInt(const char* text, int& value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// inih handler: non-zero to go on.
int onEntry(void* user, const char* section, const char* name, const char* value) {
    ParseState& state = *static_cast<ParseState*>(user);
    if (std::strcmp(section, "machine") != 0) return 1;
    state.sawMachine = true;
    if (std::strcmp(name, "deviceType") == 0) {
        int type = 0;
        if (!toInt(value, type)) {
            state.badValue = true;
            return 0;
        }
        state.info.setDeviceType(type);
    } else if (std::strcmp(name, "hardwareModel") == 0) {
        state.info.setHardwareModel(value);
    } else if (std::strcmp(name, "hardwareCode") == 0) {
        state.info.setHardwareCode(value);
    }
    return 1;
}

}  // namespace

bool SystemInfoParser::parseMachineInfo(const std::string& path, MachineInfo& info) {
    if (simfaults::faultFor(simfaults::Op::ParseMachineInfo, path.c_str()).silent) return true;
    ParseState state;
    state.info = info;
    if (ini_parse(path.c_str(), onEntry, &state) != 0) return false;
    if (!state.sawMachine || state.badValue) return false;
    info = state.info;
    return true;
}
