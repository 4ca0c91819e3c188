/**
 * @file SensorDebug.h
 * @brief The debug switch: how much the library logs, and whether a failed check aborts.
 *
 * Every log statement of the library first takes the debug switch file as it is now, so
 * a change shows at the very next statement. The file holds up to two lines: the debug
 * level (a decimal number; an empty line is level 1, text that is no number level 0),
 * and whether a failed assertion aborts the process (a number other than 0). Without the
 * file the level is 1 and nothing aborts.
 *
 * | level | lines printed |
 * |---|---|
 * | below 0 | none |
 * | 0 to 3 | assertions |
 * | 4, 5 | and warnings |
 * | 6 | and errors and debug lines |
 * | 7 and above | and info lines |
 *
 * Assertions and warnings are also appended to the error log.
 */
#ifndef SENSOR_DEBUG_H
#define SENSOR_DEBUG_H

#include <sensordll/SensorExport.h>

/// The debug switch file.
#define SNS_DEBUG_SWITCH_FILE "/mnt/mtd/sign/Debug.sign"
/// The error log that assertions and warnings are appended to (its size is capped).
#define SNS_ERROR_LOG_FILE "/mnt/mtd/log/SensorError.log"

/// The debug level of the switch file as last read (1 until then). Process-wide.
SENSOR_API extern int g_nDebugLevel;
/// Whether a failed assertion aborts the process, as last read (false until then).
SENSOR_API extern bool g_bEnAssert;

/**
 * @brief Takes the debug switch file into g_nDebugLevel and g_bEnAssert.
 *
 * Every log statement calls it first. The file is read only when it may have changed
 * since the last read; a file that exists but cannot be opened leaves both as they were.
 * Safe on any thread.
 */
SENSOR_API void updateDebugLevel();

#endif
