// System configuration: device type, scheme count, the merged UI style.
#ifndef SENSOR_SYSCONF_H
#define SENSOR_SYSCONF_H

#include <sensordll/SensorTypes.h>
#include <sensordll/platform/ModuleConfigure.h>

SENSOR_API int initSysConf(int p_nChannelId, const ModuleConfigure& p_objModuleConfigure, SysConfig* p_stSysConf);
// Releases what the record owns; a second call releases nothing twice.
SENSOR_API void uinitSysConf(SysConfig* p_stSysConf);

#endif
