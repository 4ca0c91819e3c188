// Detail fields, style merging, dynamic style and factory defaults: exported for the
// camera's own tools, but not part of the installed API (they expose TinyXML-2 and the
// style internals). The file helpers are public, in SensorParamFile.h.
#ifndef SENSOR_FILE_H
#define SENSOR_FILE_H

#include <tinyxml2.h>

#include <string>

#include <sensordll/SensorParamFile.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/platform/ia_ioctrl.h>

SENSOR_API int getDetailFieldTou32(const char* szDetail, const char* szField, u32* p_pnVal);
// szVal: a zero-filled buffer of at least 10 bytes; at most 9 characters are copied.
SENSOR_API int getDetailFieldToStr(const char* szDetail, const char* szField, char* szVal);

SENSOR_API int mergeStyle(ModuleConfig* p_stModuleConfig, char** ui_style, const char* ui_styleDiversity);
SENSOR_API int updateStyleTab(tinyxml2::XMLDocument* doc_style, const char* operation, const char* tab_key,
                              const tinyxml2::XMLElement* new_tab);

SENSOR_API int getDnaStyle(int p_channelID, const char* szStyle, std::string& strDnaStyle, bool p_bShowWDRFalg);
SENSOR_API int doDnaStyle(tinyxml2::XMLElement* node, int cmd, const ia_dynamic_params_attr_st* attr);
SENSOR_API int getDnaValbyCmdId(tinyxml2::XMLElement* node, int cmd, int& value);
SENSOR_API int getNodebyCmdId(tinyxml2::XMLElement* node, int cmd, tinyxml2::XMLElement*& found);
SENSOR_API int DeleteNode(tinyxml2::XMLElement* root, tinyxml2::XMLElement* node);
SENSOR_API int ModifyNodebyCmdId(tinyxml2::XMLElement* node, int cmd);

// p_nCapacity: room of p_pKeyVal in records; an overflow is reported, never written.
SENSOR_API int getFctData(int p_channelID, const char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                          bool p_bShowWDRFalg, u32 p_nCapacity);
SENSOR_API int style2KeyVal(const tinyxml2::XMLElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                            u32 p_nCapacity);

#endif
