// Declarations shared by the controller's source files (not exported).
#ifndef SENSOR_CONTROLLER_PRIVATE_H
#define SENSOR_CONTROLLER_PRIVATE_H

#include <string>

#include "ISensorController.h"
#include "SensorTypes.h"

namespace sensorctl {

// One row of the key-command map as the table states it.
struct KeyCmdRow {
    u32 key;
    u32 ia_cmd;
    KeyCmdHandler func;  // null in the rows without a handler
    const char* key_name;
    const char* func_name;  // "&ISensorController::<handler>" or "NULL"
};

constexpr u32 kKeyCmdRowCount = SENSOR_KEY_CMD_ROWS;
// Room of the first map, the factory buffer and the LPR scratch array.
constexpr u32 kKeyCmdCapacity = 150;
static_assert(kKeyCmdRowCount <= kKeyCmdCapacity, "the map rows fit the first map");

// The rows of the key-command map, in map order.
extern const KeyCmdRow kKeyCmdRows[kKeyCmdRowCount];

// Positions of the time-window settings in every scheme array.
enum WindowPos : u32 { kStartHourPos = 1, kStartMinPos = 2, kEndHourPos = 3, kEndMinPos = 4 };

// Position of the first record with key, or -1.
int findKeyPos(const KeyVal* p_pKeyVal, u32 p_nCount, u32 p_nKey);

// The parameter-file removal command, rooted at the device root and quoted for the shell.
std::string removeParamFilesCommand();

// Counts scheme applications in flight, from the point where a switch body begins
// (after its busy-flag claim, before the engine lock). Tests read the peak: a claim
// that lets two switches through shows as a peak above one.
class SwitchProbe {
public:
    SwitchProbe();
    ~SwitchProbe();
    SwitchProbe(const SwitchProbe&) = delete;
    SwitchProbe& operator=(const SwitchProbe&) = delete;

    static int peak();
    static void resetPeak();
};

}  // namespace sensorctl

#endif
