// Declarations shared by the controller's source files (not exported).
#ifndef SENSOR_CONTROLLER_PRIVATE_H
#define SENSOR_CONTROLLER_PRIVATE_H

#include <stddef.h>

#include <string>

#include <sensordll/ISensorController.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "Mutex.h"

namespace sensorctl {

// The handler of a map row, as the engine calls it: the bridge's plain command or
// one-shot action, a special handler, or none.
enum class HandlerId {
    NONE,
    doIaCmd,
    doIaCmd_User,
    doHwdr,
    doImageAdjust,
    doDIS,
    doIaCmd_PanoTuning,
    doDNThr,
    doDNTime,
    doMirror,
    doBeaway,
};

// One row of the key-command map as the table states it.
struct KeyCmdRow {
    u32 key;
    u32 ia_cmd;
    KeyCmdHandler func;  // the host's view of the handler; null in the rows without one
    HandlerId handler;   // what the engine runs
    const char* key_name;
    const char* func_name;  // "&ISensorController::<handler>" or "NULL"
};

constexpr u32 kKeyCmdRowCount = SENSOR_KEY_CMD_ROWS;
// Room of the first map, the factory buffer and the LPR scratch array.
constexpr u32 kKeyCmdCapacity = 150;
static_assert(kKeyCmdRowCount <= kKeyCmdCapacity, "the map rows fit the first map");

// The rows of the key-command map, in map order.
extern const KeyCmdRow kKeyCmdRows[kKeyCmdRowCount];

// Commands that pass a record to the image-algorithm library instead of one 32-bit
// word, on a set and on a get; every other command takes one word.
struct RecordCommand {
    u32 cmd;
    size_t size;
};
constexpr RecordCommand kRecordCommands[] = {
    {KEY_DTN_THR, sizeof(dn_thr_st)},
    {KEY_NTD_THR, sizeof(dn_thr_st)},
    {KEY_DN_SENSITIVITY, sizeof(dn_thr_st)},
    {KEY_DTN_H, sizeof(dn_time_st)},
    {KEY_DTN_M, sizeof(dn_time_st)},
    {KEY_NTD_H, sizeof(dn_time_st)},
    {KEY_NTD_M, sizeof(dn_time_st)},
    {IA_CMD_CAMERA_VERSION, IA_CAMERA_VERSION_LEN},
    {IA_CMD_SENSOR_CHECK, sizeof(ia_sensor_check_st)},
    {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, sizeof(ia_dynamic_params_cmds_st)},
};

// Bytes of the argument a command takes with an option. A range query always fills the
// attribute record; a correction and a status query work on one word.
constexpr size_t commandArgSize(u32 p_nCmd, u32 p_nOption) {
    if (IA_CMD_OPT_GET_PARAM_RNAGE == p_nOption) return sizeof(ia_dynamic_params_attr_st);
    if (IA_CMD_OPT_SET != p_nOption && IA_CMD_OPT_GET != p_nOption) return sizeof(s32);
    for (const RecordCommand& stRecord : kRecordCommands)
        if (stRecord.cmd == p_nCmd) return stRecord.size;
    return sizeof(s32);
}

// Whether a command may be sent with the address of one host value: a record command
// would read or fill more than that value.
constexpr bool takesOneWord(u32 p_nCmd, u32 p_nOption) {
    return commandArgSize(p_nCmd, p_nOption) == sizeof(s32);
}

// The failure a refused command reports, as the library's own failures do.
constexpr int kRefusedCmd = -1;

// Positions of the time-window settings in every scheme array.
enum WindowPos : u32 { kStartHourPos = 1, kStartMinPos = 2, kEndHourPos = 3, kEndMinPos = 4 };

// Keys the engine takes without a map row: the scheme mode, and the placeholders and
// time window that only the scheme itself reads.
constexpr bool isFixedRouteKey(u32 p_nKey) {
    return KEY_SCHEME_MODE == p_nKey || KEY_EMPTY1 == p_nKey || KEY_EMPTY2 == p_nKey ||
           KEY_SCHEME_START_HOUR == p_nKey || KEY_SCHEME_START_MIN == p_nKey ||
           KEY_SCHEME_END_HOUR == p_nKey || KEY_SCHEME_END_MIN == p_nKey;
}

// Position of the first record with key, or -1.
int findKeyPos(const KeyVal* p_pKeyVal, u32 p_nCount, u32 p_nKey);

// Held while a controller checks the version file, removes or loads parameter files and
// stamps the version: those files are shared by every controller of the process.
Mutex& storageMutex();

// The parameter-file removal command, rooted at the device root and quoted for the shell.
std::string removeParamFilesCommand();

}  // namespace sensorctl

#endif
