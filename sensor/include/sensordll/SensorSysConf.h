/**
 * @file SensorSysConf.h
 * @brief The system configuration of a controller, and the fields of the module's detail text.
 *
 * The detail text of the module configuration is a run of groups "(name=value)", for
 * example "(max_scheme=4)(isInfrared=1)". A field is found by a plain substring search
 * for its name, then the first "=" after it and the first ")" after that: a name that is
 * the tail of a longer one, or that occurs inside a value, matches too. A value holds at
 * most 9 characters; a longer one is cut.
 */
#ifndef SENSOR_SYSCONF_PUBLIC_H
#define SENSOR_SYSCONF_PUBLIC_H

#include <sensordll/SensorTypes.h>
#include <sensordll/platform/ModuleConfigure.h>

/**
 * @brief Reads one numeric field of a detail text.
 * @param szDetail The detail text.
 * @param szField The field's name.
 * @param[out] p_pnVal The value, converted as a decimal number (leading blanks, a sign,
 *             digits up to the first other character; no digits give 0). Left alone when
 *             the field is not found.
 * @return 0 when the field was found, -1 when not.
 */
SENSOR_API int getDetailFieldTou32(const char* szDetail, const char* szField, u32* p_pnVal);

/**
 * @brief Copies one field's text out of a detail text.
 * @param szDetail The detail text.
 * @param szField The field's name.
 * @param[out] szVal A buffer of at least 10 bytes: the value (at most 9 characters),
 *             NUL-terminated. Left alone when the field is not found.
 * @return 0 when the field was found, -1 when not.
 */
SENSOR_API int getDetailFieldToStr(const char* szDetail, const char* szField, char* szVal);

/**
 * @brief Fills a system configuration for a channel of the camera module.
 *
 * Clears the record, copies the module id, the parameters text and the detail text
 * (each cut to its field), takes the number of user schemes from the detail field
 * "max_scheme" (4 without one; at most 32), reads the device type from the machine
 * information file, chooses the style and style diversity documents for the device type
 * and channel, and merges the diversity into the style (mergeStyle()). The record then
 * owns the merged style text (SysConfig::szUIStyle); the language table stays empty.
 * Each failure on the way is reported as an assertion, and the steps after it still run.
 *
 * @param p_nChannelId The channel, 1-based (channel 2 of a thermal unit is the thermal one).
 * @param p_objModuleConfigure The host's module configuration.
 * @param[out] p_stSysConf The record; what it owned before is not released
 *             (uinitSysConf() first).
 * @return SNS_SUCCESS.
 */
SENSOR_API int initSysConf(int p_nChannelId, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf);

/**
 * @brief Releases what a system configuration owns: its language table with its texts,
 *        and the merged style text.
 *
 * Pointers and counts are reset, so a second call releases nothing twice.
 * @param p_stSysConf The record; null does nothing.
 */
SENSOR_API void uinitSysConf(SysConfig* p_stSysConf);

#endif
