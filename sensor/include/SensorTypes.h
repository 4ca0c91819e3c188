// Types shared by the sensor library and its host.
#ifndef SENSOR_TYPES_H
#define SENSOR_TYPES_H

#include <stdint.h>
#include "SensorExport.h"
#include "SensorKeyTable.h"
#include "framework/KvTypes.h"

#define SNS_SUCCESS 0

// One setting. Arrays of KeyVal are the unit of application, storage and transfer.
struct KeyVal {
    u32 key;
    s32 value;
};
static_assert(sizeof(KeyVal) == 8, "a parameter-file record is 8 bytes");

// Key numbers of the key-command map.
enum SensorKey : u32 {
#define SENSOR_KEY_ENUM(name, key, cmd, handler) name = key,
    SENSOR_KEY_CMD_TABLE(SENSOR_KEY_ENUM)
#undef SENSOR_KEY_ENUM
};

class ISensorController;
// Common handler signature: command, option, value (or command record).
typedef int (ISensorController::*KeyCmdHandler)(u32 p_nKey, u32 p_nDir, void* p_pVal);

// One row of the key-command map.
struct keycmd {
    u32 key;
    u32 ia_cmd;
    KeyCmdHandler func;  // null in the rows without a handler
    char key_name[32];
    char func_name[64];
};

// Copy of the host's module configuration.
struct ModuleConfig {
    s32 nModuleId;
    char szReserved1[32];
    char szReserved2[10];
    char szParameters[256];
    char szDetail[512];
};

struct LanguageConfig {
    s32 nLanguageId;
    char szReserved[32];
    char* szLanguageFile;
    char* szCommonFile;
};

// System configuration of one controller.
struct SysConfig {
    ModuleConfig moduleConfig;
    u32 nSchemeSum;
    u32 nLanguageSum;
    LanguageConfig* pLanguage;
    char* szUIStyle;  // merged style text, owned
    u32 nDeviceType;
};

// Device paths.
#define SNS_PARAM_FILE_FMT "/mnt/mtd/code/config_file/sensor%d.cfg"
#define SNS_THERMAL_PARAM_FILE_FMT "/mnt/mtd/code/config_file/sensor-thermal%d.cfg"
#define SNS_VERSION_FILE "/mnt/mtd/code/config_file/snsversion.cfg"
#define SNS_MACHINE_INFO_FILE "/mnt/mtd/code/factory_setting/machineinfo.ini"
#define SNS_MODULE_CONFIG_FILE "/hd1/moduleConfig/moduleConfig.xml"
#define SNS_MERGE_STYLE_FILE "/tmp/merge_style.xml"
#define SNS_STYLE_DIR "/hd1/moduleConfig/sensorConfig/"
#define SNS_REMOVE_PARAM_FILES_CMD "rm -rf /mnt/mtd/code/config*/sensor*"

#endif
