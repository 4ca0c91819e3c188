// System configuration: device type, scheme count, the merged UI style (installed API,
// SensorSysConf.h).
#ifndef SENSOR_SYSCONF_H
#define SENSOR_SYSCONF_H

#include <sensordll/SensorSysConf.h>

#endif
