// The style, system-configuration and detail-field functions are installed API
// (SensorStyle.h, SensorSysConf.h); the file helpers are in SensorParamFile.h.
#ifndef SENSOR_FILE_H
#define SENSOR_FILE_H

#include <sensordll/SensorParamFile.h>
#include <sensordll/SensorStyle.h>
#include <sensordll/SensorSysConf.h>

#endif
