// Pair text <-> KeyVal records, and value correction by the image-algorithm library.
#ifndef SENSOR_KEYVAL_H
#define SENSOR_KEYVAL_H

#include <string>
#include "SensorTypes.h"

SENSOR_API void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyVal, u32 p_nCapacity, u32& p_nCount);
SENSOR_API void keyval_st2str(std::string& p_strOut, const KeyVal* p_pKeyVal, u32 p_nCount);
SENSOR_API int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nKeyValNum);

#endif
