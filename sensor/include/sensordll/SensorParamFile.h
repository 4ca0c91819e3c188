/**
 * @file SensorParamFile.h
 * @brief Whole-file helpers, the parameter files and the version file.
 *
 * A parameter file holds one user scheme: its KeyVal records and nothing else, each
 * record 8 bytes (key, then value, both 32-bit little-endian). The version file holds
 * one 32-bit little-endian number. None of these functions takes a lock or creates a
 * directory.
 */
#ifndef SENSOR_PARAM_FILE_H
#define SENSOR_PARAM_FILE_H

#include <sensordll/SensorTypes.h>

/**
 * @brief Length of a file in bytes.
 * @param file_name Path of the file.
 * @return The length, or -1 when the file cannot be opened.
 */
SENSOR_API INT64 getFileLen(const char* file_name);

/**
 * @brief Reads a whole file into a caller's buffer.
 * @param file_name Path of the file.
 * @param data Buffer of at least @p count bytes.
 * @param count Number of bytes to read.
 * @return The number read, or -1 when the file cannot be opened or is shorter.
 */
SENSOR_API int loadFromFile(const char* file_name, char* data, INT64 count);

/**
 * @brief Replaces a file's content with a caller's buffer.
 * @param file_name Path of the file.
 * @param data The bytes to write.
 * @param file_len Number of bytes to write.
 * @return The number of bytes written, or -1 when the file keeps its previous content
 *         (or, if only the directory could not be synced, may not keep the new one).
 */
SENSOR_API int saveToFile(char* file_name, char* data, INT64 file_len);

/**
 * @brief Loads a parameter file over an array of records, position by position.
 * @param file_name Path of the parameter file.
 * @param p_pKeyVal Target array of @p p_nKeyValNum records.
 * @param p_nKeyValNum Number of records to read.
 * @return SNS_SUCCESS when all records were read; SNS_ERR_NO_FILE when there is no such
 *         file, SNS_ERR_NOT_READ when it exists but could not be read (a symbolic link is
 *         never followed), SNS_ERR_FILE_SIZE when it holds fewer records. Each is also
 *         reported in the log; records the file did not supply keep their values.
 */
SENSOR_API int keyValFromFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum);

/**
 * @brief Writes an array of records as a parameter file.
 * @param file_name Path of the parameter file.
 * @param p_pKeyVal Source array of @p p_nKeyValSum records.
 * @param p_nKeyValSum Number of records to write.
 * @return SNS_SUCCESS once the whole file is on the device; SNS_ERR_NOT_STORED when it
 *         is not (the previous file then stays whole), also reported in the log.
 */
SENSOR_API int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum);

/**
 * @brief Reads the version file.
 * @param[out] p_pnVersion The version read; not to be used when the result is -1.
 * @return 0 when all four bytes were read, -1 otherwise (a symbolic link is never followed).
 */
SENSOR_API int getVersion(u32* p_pnVersion);

/**
 * @brief Writes the version file.
 * @param p_nVersion The version to store.
 * @return 0 when the whole version is on the device, -1 otherwise.
 */
SENSOR_API int setVersion(u32 p_nVersion);

#endif
