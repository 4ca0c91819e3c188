// A setting's limits as the controller adapted its style to the sensor, in the terms the
// field table converts by: a slider's range or a list of option indexes.
#ifndef SENSOR_ONVIF_ADAPTED_LIMITS_H
#define SENSOR_ONVIF_ADAPTED_LIMITS_H

#include <sensordll/SensorTypes.h>
#include <sensordll/SensorVerdict.h>

class ISensorController;

namespace sensoronvif {

// The limits of a setting a client may change or press; false for a setting the unit
// lacks or only shows (read-only).
bool hostSettingLimits(ISensorController& p_objController, u32 p_nKey, SettingLimits& p_stLimits);

// Both ends given and in order: a slider.
bool hasRange(const SettingLimits& p_stLimits);

// Inside a slider's range, or else one of the options.
bool allows(const SettingLimits& p_stLimits, int p_nValue);

}  // namespace sensoronvif

#endif
