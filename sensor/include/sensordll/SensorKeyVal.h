/**
 * @file SensorKeyVal.h
 * @brief Pair text and KeyVal records, and value correction by the image-algorithm library.
 */
#ifndef SENSOR_KEYVAL_H
#define SENSOR_KEYVAL_H

#include <string>

#include <sensordll/SensorTypes.h>

/**
 * @brief Parses pair text "(key,value)(key,value)..." into records.
 * @param p_strText The text.
 * @param[out] p_pKeyVal Records filled in text order.
 * @param p_nCapacity Room of p_pKeyVal in records; groups beyond it are dropped.
 * @param[out] p_nCount Number of records filled.
 */
SENSOR_API void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyVal, u32 p_nCapacity, u32& p_nCount);
/**
 * @brief Appends records to a text as pair text.
 * @param[out] p_strOut Text appended to.
 * @param p_pKeyVal The records.
 * @param p_nCount Their count.
 */
SENSOR_API void keyval_st2str(std::string& p_strOut, const KeyVal* p_pKeyVal, u32 p_nCount);
/**
 * @brief Lets the image-algorithm library correct values to ones the sensor supports.
 * @param p_nChannel_id 0-based channel of the library.
 * @param[in,out] p_pKeyval The records; corrected in place.
 * @param p_nKeyValNum Their count.
 * @return 0 on success, else a failure code.
 */
SENSOR_API int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nKeyValNum);

#endif
