/**
 * @file
 * @brief Entry of the camera's image-algorithm library, which drives the image pipeline.
 *
 * The library talks to the pipeline only through ia_ioctrl_v2(); the records here are the
 * arguments of its commands. The camera provides the implementation; on a PC the stand-in
 * (libiasim) does.
 */
#ifndef PLATFORM_IA_IOCTRL_H
#define PLATFORM_IA_IOCTRL_H

#include <stdint.h>

/// Command numbers. Most commands are the command column of the key-command map; the
/// enum has a fixed underlying type so that any number may be passed.
enum ia_cmd_e : int32_t {
    IA_CMD_DN_STATE = 153,                  ///< day/night state: 0 day, 1 night
    IA_CMD_UI_MIRROR = 2384,                ///< mirror and corridor mode
    IA_CMD_WDR_CHANGE_STATE = 2370,         ///< told to the video module around a WDR mode change
    IA_CMD_PTZ_RUN_STATE = 1632,            ///< whether the pan-tilt unit moves
    IA_CMD_AF_STATISTIC = 1648,             ///< the focus statistic
    IA_CMD_CAMERA_VERSION = 2496,           ///< version text, IA_CAMERA_VERSION_LEN bytes
    IA_CMD_SENSOR_CHECK = 2816,             ///< sensor check (ia_sensor_check_st)
    IA_CMD_DYNAMIC_PARAMS_CMDS_GET = 4112,  ///< the dynamic commands (ia_dynamic_params_cmds_st)
};

/// Command options.
enum {
    IA_CMD_OPT_SET = 0,              ///< set the value
    IA_CMD_OPT_GET = 1,              ///< get the value
    IA_CMD_OPT_GET_PARAM_RNAGE = 2,  ///< get the supported values (ia_dynamic_params_attr_st)
    IA_CMD_OPT_CORRECT_PARAM = 3,    ///< correct the value in place to one the sensor supports
    IA_CMD_OPT_GET_EXEC_STATUS = 4,  ///< get whether the last set has been carried out
};

/// Capacities of the dynamic-command records.
enum {
    IA_DYNAMIC_CMDS_MAX = 16,   ///< commands in ia_dynamic_params_cmds_st
    IA_DYNAMIC_ITEMS_MAX = 64,  ///< supported values in ia_dynamic_params_attr_st
};

/// Settings whose allowed values depend on the fitted sensor.
struct ia_dynamic_params_cmds_st {
    int32_t cmd_cnt;                        ///< number of commands listed
    int32_t cmd_list[IA_DYNAMIC_CMDS_MAX];  ///< the commands (setting ids)
};
/// The dynamic command list by its other name.
typedef ia_dynamic_params_cmds_st dnaCmdList_st;

/// Allowed values of one command.
struct ia_dynamic_params_attr_st {
    int32_t attr_type;                     ///< non-zero: the record carries no value list
    int32_t default_val;                   ///< the command's default
    int32_t reserved[2];                   ///< unused
    int32_t items_cnt;                     ///< number of supported values
    int32_t item[IA_DYNAMIC_ITEMS_MAX];    ///< the supported values
};

/// Day/night thresholds.
struct dn_thr_st {
    uint32_t d2n_thr;         ///< day-to-night threshold
    uint32_t n2d_thr;         ///< night-to-day threshold
    uint32_t dn_sensitivity;  ///< switching sensitivity
};

/// Day/night switching times.
struct dn_time_st {
    uint32_t d2n_hour;  ///< hour of the switch to night
    uint32_t d2n_min;   ///< minute of the switch to night
    uint32_t n2d_hour;  ///< hour of the switch to day
    uint32_t n2d_min;   ///< minute of the switch to day
};

/// Sensor check: three values from the caller, then the result that a get fills.
struct ia_sensor_check_st {
    int32_t param1;  ///< first value of the caller
    int32_t param2;  ///< second value of the caller
    int32_t param3;  ///< third value of the caller
    int32_t result;  ///< the check's result
};

/// Length of the camera version text (IA_CMD_CAMERA_VERSION).
enum { IA_CAMERA_VERSION_LEN = 50 };

static_assert(sizeof(ia_dynamic_params_cmds_st) == 68, "command list record is 68 bytes");
static_assert(sizeof(ia_dynamic_params_attr_st) == 276, "attribute record is 276 bytes");

extern "C" {
/**
 * @brief Sends one command to the image pipeline.
 * @param channel The pipeline's channel, 0-based.
 * @param cmd The command.
 * @param option One of the command options (IA_CMD_OPT_SET, ...).
 * @param arg The command's value or record, read or filled as the option says.
 * @return 0 on success, otherwise the library's failure code.
 */
int ia_ioctrl_v2(int channel, ia_cmd_e cmd, int option, void* arg);
}

#endif
