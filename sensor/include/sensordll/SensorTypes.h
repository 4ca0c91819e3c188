/**
 * @file SensorTypes.h
 * @brief Types shared by the sensor library and its host.
 */
#ifndef SENSOR_TYPES_H
#define SENSOR_TYPES_H

#include <stdint.h>

#include <sensordll/SensorExport.h>
#include <sensordll/SensorKeyTable.h>
#include <sensordll/platform/KvTypes.h>

/// Result of a successful operation.
#define SNS_SUCCESS 0
// Results of the file functions, passed on by flush (apart from its window codes 505-507).
/// The data did not reach the file: nothing or not all of it; the previous file stays whole.
#define SNS_ERR_NOT_STORED (-10)
/// The file exists but could not be read (a symbolic link counts as one).
#define SNS_ERR_NOT_READ (-11)
/// There is no such file.
#define SNS_ERR_NO_FILE (-12)
/// The file was read but holds fewer records than asked for.
#define SNS_ERR_FILE_SIZE (-13)
/// Refused: made from a host callback (video notification, pipeline call) of the
/// controller's own work, which the call would have to wait for or tear down.
#define SNS_ERR_REENTERED (-14)
/// Refused by the limits: a check-then-set found a refused pair and set nothing.
#define SNS_ERR_REFUSED (-15)

/// One setting. Arrays of KeyVal are the unit of application, storage and transfer.
struct KeyVal {
    u32 key;    ///< key number (SensorKey)
    s32 value;  ///< value
};
static_assert(sizeof(KeyVal) == 8, "a parameter-file record is 8 bytes");

/// Key numbers of the key-command map (SensorKeyTable.h).
enum SensorKey : u32 {
/// Expands one row of the key table into its enumerator.
#define SENSOR_KEY_ENUM(name, key, cmd, handler) name = key,
    SENSOR_KEY_CMD_TABLE(SENSOR_KEY_ENUM)
#undef SENSOR_KEY_ENUM
};

class ISensorController;
/// Common handler signature: command, option, value (or command record).
typedef int (ISensorController::*KeyCmdHandler)(u32 p_nKey, u32 p_nDir, void* p_pVal);

/// One row of the key-command map.
struct keycmd {
    u32 key;             ///< key number
    u32 ia_cmd;          ///< image-algorithm command handed to the handler
    KeyCmdHandler func;  ///< handler; null in the rows without one
    char key_name[32];   ///< the key's name, e.g. "KEY_BRIGHTNESS"
    char func_name[64];  ///< the handler's name, or "NULL"
};

/// Copy of the host's module configuration.
struct ModuleConfig {
    s32 nModuleId;           ///< module id
    char szReserved1[32];    ///< unused
    char szReserved2[10];    ///< unused
    char szParameters[256];  ///< parameters text, NUL-terminated
    char szDetail[512];      ///< detail text "(name=value)...", NUL-terminated
};

/// One language of the UI.
struct LanguageConfig {
    s32 nLanguageId;       ///< language id
    char szReserved[32];   ///< unused
    char* szLanguageFile;  ///< language-file text
    char* szCommonFile;    ///< common-file text
};

/// System configuration of one controller.
struct SysConfig {
    ModuleConfig moduleConfig;  ///< copy of the module configuration
    u32 nSchemeSum;             ///< number of user schemes
    u32 nLanguageSum;           ///< records in pLanguage
    LanguageConfig* pLanguage;  ///< the UI language table
    char* szUIStyle;            ///< merged style text, owned
    u32 nDeviceType;            ///< device type of the machine information
};

// Device paths.
/// Parameter file of a user scheme (%d: the scheme index).
#define SNS_PARAM_FILE_FMT "/mnt/mtd/code/config_file/sensor%d.cfg"
/// Parameter file of a user scheme of the thermal channel.
#define SNS_THERMAL_PARAM_FILE_FMT "/mnt/mtd/code/config_file/sensor-thermal%d.cfg"
/// Version file: the parameter-file layout the stored files were written with.
#define SNS_VERSION_FILE "/mnt/mtd/code/config_file/snsversion.cfg"
/// Machine information: device type, hardware model and code.
#define SNS_MACHINE_INFO_FILE "/mnt/mtd/code/factory_setting/machineinfo.ini"
/// Module configuration, read again at a factory reset.
#define SNS_MODULE_CONFIG_FILE "/hd1/moduleConfig/moduleConfig.xml"
/// The merged style, written at every start.
#define SNS_MERGE_STYLE_FILE "/tmp/merge_style.xml"
/// Directory of the style and style diversity documents.
#define SNS_STYLE_DIR "/hd1/moduleConfig/sensorConfig/"
/// Removes every parameter file of every channel (version change, factory reset).
#define SNS_REMOVE_PARAM_FILES_CMD "rm -rf /mnt/mtd/code/config*/sensor*"

#endif
