/**
 * @file SensorKeyTable.h
 * @brief The key-command map: every key the controller knows, its image-algorithm
 * command and its handler, in map order.
 *
 * The one place these rows are written; the key enum, the map and the tools all expand
 * it as X(name, key, ia_cmd, handler), where handler NONE marks a row without a handler.
 */
#ifndef SENSOR_KEY_TABLE_H
#define SENSOR_KEY_TABLE_H

/// The rows, each expanded through X(name, key, ia_cmd, handler).
#define SENSOR_KEY_CMD_TABLE(X) \
    X(KEY_BRIGHTNESS, 34, 34, doIaCmd) \
    X(KEY_SATURATION, 2337, 2337, doIaCmd) \
    X(KEY_CONTRAST, 2353, 2353, doIaCmd) \
    X(KEY_SHARPNESS, 2321, 2321, doIaCmd) \
    X(KEY_METER_AREA, 96, 96, doIaCmd) \
    X(KEY_EXPOSE_MODE, 16, 16, doIaCmd) \
    X(KEY_MAX_SHUTTER, 49, 49, doIaCmd) \
    X(KEY_FIX_SHUTTER, 50, 50, doIaCmd) \
    X(KEY_MAX_GAIN, 65, 65, doIaCmd) \
    X(KEY_FIX_GAIN, 66, 66, doIaCmd) \
    X(KEY_IRIS_SWITCH, 80, 80, doIaCmd) \
    X(KEY_IRIS_SPEED, 81, 81, doIaCmd) \
    X(KEY_IRIS_POSITION, 82, 82, doIaCmd) \
    X(KEY_IRIS_SIZE, 83, 85, doIaCmd) \
    X(KEY_IRIS_UP, 17, 83, doIaCmd_User) \
    X(KEY_IRIS_DOWN, 18, 84, doIaCmd_User) \
    X(KEY_WB_MODE, 768, 768, doIaCmd) \
    X(KEY_R_GAIN, 770, 770, doIaCmd) \
    X(KEY_B_GAIN, 771, 771, doIaCmd) \
    X(KEY_DN_MODE, 144, 144, doIaCmd) \
    X(KEY_DELAY, 147, 147, doIaCmd) \
    X(KEY_IR_SWITCH, 160, 160, doIaCmd) \
    X(KEY_IR_MODE, 161, 161, doIaCmd) \
    X(KEY_IR_AUTO_STRG_NEAR, 162, 162, doIaCmd) \
    X(KEY_IR_MANUAL_STRG_NEAR, 163, 163, doIaCmd) \
    X(KEY_IR_AUTO_STRG_MEDIUM, 164, 164, doIaCmd) \
    X(KEY_IR_MANUAL_STRG_MEDIUM, 165, 165, doIaCmd) \
    X(KEY_IR_AUTO_STRG_FAR, 166, 166, doIaCmd) \
    X(KEY_IR_MANUAL_STRG_FAR, 167, 167, doIaCmd) \
    X(KEY_WHITE_SWITCH, 170, 168, doIaCmd) \
    X(KEY_WHITE_MODE, 171, 169, doIaCmd) \
    X(KEY_WHITE_MANUAL_STRG, 172, 170, doIaCmd) \
    X(KEY_WHITE_MANUAL_STRG_MEDIUM, 173, 171, doIaCmd) \
    X(KEY_WHITE_MANUAL_STRG_FAR, 174, 172, doIaCmd) \
    X(KEY_2D_NR_SWITCH, 2304, 2304, doIaCmd) \
    X(KEY_2D_NR_MODE, 2305, 2305, doIaCmd) \
    X(KEY_2D_NR_STRG_A, 2306, 2306, doIaCmd) \
    X(KEY_2D_NR_STRG_M, 2307, 2307, doIaCmd) \
    X(KEY_3D_NR_SWITCH, 2308, 2308, doIaCmd) \
    X(KEY_3D_NR_MODE, 2309, 2309, doIaCmd) \
    X(KEY_3D_NR_STRG_A, 2312, 2312, doIaCmd) \
    X(KEY_3D_NR_STRG_M, 2313, 2313, doIaCmd) \
    X(KEY_WDR_MODE, 2368, 2368, doHwdr) \
    X(KEY_WDR_STRG, 2369, 2369, doIaCmd) \
    X(KEY_HLC_SWITCH, 112, 112, doIaCmd) \
    X(KEY_HLC_STRG, 113, 113, doIaCmd) \
    X(KEY_BLC_SWITCH, 128, 128, doIaCmd) \
    X(KEY_BLC_MODE, 129, 129, doIaCmd) \
    X(KEY_BLC_STRG, 130, 130, doIaCmd) \
    X(KEY_ANTI_SHAKE_SWITCH, 2416, 2416, doDIS) \
    X(KEY_ANTI_SHAKE_STRG, 2417, 2417, doIaCmd) \
    X(KEY_DEFLG_SWITCH, 2400, 2400, doIaCmd) \
    X(KEY_DEFLG_STRG, 2401, 2401, doIaCmd) \
    X(KEY_IN_OUT_SIDE, 176, 176, doIaCmd) \
    X(KEY_MIRROR, 2384, 2384, doMirror) \
    X(KEY_BEAWAY, 2385, 2385, doBeaway) \
    X(KEY_DTN_THR, 145, 145, doDNThr) \
    X(KEY_NTD_THR, 146, 146, doDNThr) \
    X(KEY_DN_SENSITIVITY, 154, 154, doDNThr) \
    X(KEY_DTN_H, 149, 149, doDNTime) \
    X(KEY_DTN_M, 150, 150, doDNTime) \
    X(KEY_NTD_H, 151, 151, doDNTime) \
    X(KEY_NTD_M, 152, 152, doDNTime) \
    X(KEY_AUTO_FOCUS_MODE, 1536, 1536, doIaCmd) \
    X(KEY_AUTO_FOCUS_NEAR_LIMIT, 1537, 1537, doIaCmd) \
    X(KEY_AUTO_FOCUS_SENSITIVITY, 1538, 1538, doIaCmd) \
    X(KEY_AUTO_FOCUS_ONCE, 1539, 1539, doIaCmd_User) \
    X(KEY_LENS_RESET, 1616, 1616, doIaCmd_User) \
    X(KEY_ZOOM_OUT, 1570, 1570, doIaCmd_User) \
    X(KEY_ZOOM_IN, 1569, 1569, doIaCmd_User) \
    X(KEY_FOCUS_NEAR, 1553, 1553, doIaCmd_User) \
    X(KEY_FOCUS_FAR, 1554, 1554, doIaCmd_User) \
    X(KEY_DIGITAL_ZOOM, 1584, 1584, doIaCmd) \
    X(KEY_MZOOM_SPEED, 1571, 1571, doIaCmd) \
    X(KEY_SCHEME_MODE, 8000, 0, NONE) \
    X(KEY_SCHEME_START_HOUR, 8001, 0, NONE) \
    X(KEY_SCHEME_START_MIN, 8002, 0, NONE) \
    X(KEY_SCHEME_END_HOUR, 8003, 0, NONE) \
    X(KEY_SCHEME_END_MIN, 8004, 0, NONE) \
    X(KEY_EMPTY1, 10, 0, NONE) \
    X(KEY_EMPTY2, 11, 0, NONE) \
    X(KEY_MF_POSITION, 1552, 1552, doIaCmd) \
    X(KEY_MZ_POSITION, 1568, 1568, doIaCmd) \
    X(KEY_CAP_OFF_ADJ_DIRECTION, 2432, 2432, doImageAdjust) \
    X(KEY_CAP_OFF_ADJ_STEP, 2433, 2433, doIaCmd) \
    X(KEY_CAP_OFF_ADJ_H_MIN, 2434, 2434, doIaCmd) \
    X(KEY_CAP_OFF_ADJ_H_MAX, 2435, 2435, doIaCmd) \
    X(KEY_CAP_OFF_ADJ_H_CUR, 2436, 2436, doImageAdjust) \
    X(KEY_CAP_OFF_ADJ_V_MIN, 2437, 2437, doIaCmd) \
    X(KEY_CAP_OFF_ADJ_V_MAX, 2438, 2438, doIaCmd) \
    X(KEY_CAP_OFF_ADJ_V_CUR, 2439, 2439, doImageAdjust) \
    X(KEY_SENSOR_FPS, 2497, 2464, doIaCmd_User) \
    X(KEY_FREEZE, 2512, 2512, doIaCmd) \
    X(KEY_GAMMA, 2528, 2528, doIaCmd) \
    X(KEY_DN_AF_MODE, 2560, 2560, doIaCmd) \
    X(KEY_NONE_COLOR_MODE, 8201, 8201, doIaCmd) \
    X(KEY_DVE_MODE, 8202, 8202, doIaCmd) \
    X(KEY_AUTO_TIME, 8203, 8203, doIaCmd) \
    X(KEY_AUTO_TEMPR, 8209, 8209, doIaCmd) \
    X(KEY_CONTROL_FFC_MODE, 8204, 8204, doIaCmd) \
    X(KEY_IMAGES_ADJUST, 8205, 8205, doIaCmd) \
    X(KEY_IMAGES_REGULATE, 8206, 8206, doIaCmd) \
    X(KEY_FOCUS_SPEED_LEVEL, 8207, 8207, doIaCmd) \
    X(KEY_DVE_TYPE, 8208, 8208, doIaCmd) \
    X(KEY_SHUTTER_ADJUST, 8211, 8211, doIaCmd) \
    X(KEY_BACKGROUND_ADJUST, 8212, 8212, doIaCmd_User) \
    X(KEY_TEMPERATURE_STRIP_SWITCH, 8217, 8217, doIaCmd) \
    X(IA_CMD_UI_SHUTTER_RESET, 8231, 8231, doIaCmd_User) \
    X(KEY_PANO_STITCH_DIST, 9000, 9000, doIaCmd_PanoTuning) \
    X(KEY_PANO_SAVE, 9001, 9001, doIaCmd_PanoTuning) \
    X(KEY_PANO_RESET, 9002, 9002, doIaCmd_PanoTuning) \
    X(KEY_PANO_PREVIEW, 9003, 9003, doIaCmd_PanoTuning) \
    X(KEY_PANO_ADJUST_EN, 9004, 9004, doIaCmd_PanoTuning) \
    X(KEY_PANO_ID, 9005, 9005, doIaCmd_PanoTuning) \
    X(KEY_PANO_ADJUST_EN_1, 9101, 9101, doIaCmd_PanoTuning) \
    X(KEY_PANO_YAW_1, 9102, 9102, doIaCmd_PanoTuning) \
    X(KEY_PANO_PITCH_1, 9103, 9103, doIaCmd_PanoTuning) \
    X(KEY_PANO_ROLL_1, 9104, 9104, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETX_1, 9105, 9105, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETY_1, 9106, 9106, doIaCmd_PanoTuning) \
    X(KEY_PANO_ADJUST_EN_2, 9201, 9201, doIaCmd_PanoTuning) \
    X(KEY_PANO_YAW_2, 9202, 9202, doIaCmd_PanoTuning) \
    X(KEY_PANO_PITCH_2, 9203, 9203, doIaCmd_PanoTuning) \
    X(KEY_PANO_ROLL_2, 9204, 9204, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETX_2, 9205, 9205, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETY_2, 9206, 9206, doIaCmd_PanoTuning) \
    X(KEY_PANO_ADJUST_EN_3, 9301, 9301, doIaCmd_PanoTuning) \
    X(KEY_PANO_YAW_3, 9302, 9302, doIaCmd_PanoTuning) \
    X(KEY_PANO_PITCH_3, 9303, 9303, doIaCmd_PanoTuning) \
    X(KEY_PANO_ROLL_3, 9304, 9304, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETX_3, 9305, 9305, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETY_3, 9306, 9306, doIaCmd_PanoTuning) \
    X(KEY_PANO_ADJUST_EN_4, 9401, 9401, doIaCmd_PanoTuning) \
    X(KEY_PANO_YAW_4, 9402, 9402, doIaCmd_PanoTuning) \
    X(KEY_PANO_PITCH_4, 9403, 9403, doIaCmd_PanoTuning) \
    X(KEY_PANO_ROLL_4, 9404, 9404, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETX_4, 9405, 9405, doIaCmd_PanoTuning) \
    X(KEY_PANO_OFFSETY_4, 9406, 9406, doIaCmd_PanoTuning)

/// Number of rows of the key-command map.
#define SENSOR_KEY_CMD_ROWS 138

#endif
