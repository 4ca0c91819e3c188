// Entry of the camera's image-algorithm library. The library drives the image
// pipeline; this system talks to it only through ia_ioctrl_v2.
#ifndef PLATFORM_IA_IOCTRL_H
#define PLATFORM_IA_IOCTRL_H

#include <stdint.h>

// Command numbers. Most commands are the command column of the key-command map;
// the enum has a fixed underlying type so that any number may be passed.
enum ia_cmd_e : int32_t {
    IA_CMD_DN_STATE = 153,
    IA_CMD_UI_MIRROR = 2384,
    IA_CMD_WDR_CHANGE_STATE = 2370,
    IA_CMD_PTZ_RUN_STATE = 1632,
    IA_CMD_AF_STATISTIC = 1648,
    IA_CMD_CAMERA_VERSION = 2496,
    IA_CMD_SENSOR_CHECK = 2816,
    IA_CMD_DYNAMIC_PARAMS_CMDS_GET = 4112,
};

// Command options.
enum {
    IA_CMD_OPT_SET = 0,
    IA_CMD_OPT_GET = 1,
    IA_CMD_OPT_GET_PARAM_RNAGE = 2,
    IA_CMD_OPT_CORRECT_PARAM = 3,
    IA_CMD_OPT_GET_EXEC_STATUS = 4,
};

enum { IA_DYNAMIC_CMDS_MAX = 16, IA_DYNAMIC_ITEMS_MAX = 64 };

// Settings whose allowed values depend on the fitted sensor.
struct ia_dynamic_params_cmds_st {
    int32_t cmd_cnt;
    int32_t cmd_list[IA_DYNAMIC_CMDS_MAX];
};
typedef ia_dynamic_params_cmds_st dnaCmdList_st;

// Allowed values of one command.
struct ia_dynamic_params_attr_st {
    int32_t attr_type;  // non-zero: the record carries no value list
    int32_t default_val;
    int32_t reserved[2];
    int32_t items_cnt;
    int32_t item[IA_DYNAMIC_ITEMS_MAX];
};

struct dn_thr_st {
    uint32_t d2n_thr;
    uint32_t n2d_thr;
    uint32_t dn_sensitivity;
};

struct dn_time_st {
    uint32_t d2n_hour;
    uint32_t d2n_min;
    uint32_t n2d_hour;
    uint32_t n2d_min;
};

// Sensor check: three values from the caller, then the result that a get fills.
struct ia_sensor_check_st {
    int32_t param1;
    int32_t param2;
    int32_t param3;
    int32_t result;
};

enum { IA_CAMERA_VERSION_LEN = 50 };

static_assert(sizeof(ia_dynamic_params_cmds_st) == 68, "command list record is 68 bytes");
static_assert(sizeof(ia_dynamic_params_attr_st) == 276, "attribute record is 276 bytes");

extern "C" {
// channel is 0-based. Returns 0 on success, otherwise the library's failure code.
int ia_ioctrl_v2(int channel, ia_cmd_e cmd, int option, void* arg);
}

#endif
