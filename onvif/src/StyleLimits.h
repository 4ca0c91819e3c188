// What the adapted style document of a controller allows for each key: a slider's
// range or a list of option indexes. Actions (buttons) are kept as keys without values.
#ifndef SENSOR_ONVIF_STYLE_LIMITS_H
#define SENSOR_ONVIF_STYLE_LIMITS_H

#include <map>
#include <string>
#include <vector>

#include <sensordll/SensorTypes.h>

class ISensorController;

namespace sensoronvif {

struct KeyLimits {
    bool slider = false;  // min and max given
    int min = 0;
    int max = 0;
    std::vector<int> options;  // option indexes, in document order
    bool allows(int p_nValue) const;
};

struct StyleLimits {
    std::map<u32, KeyLimits> keys;
    const KeyLimits* find(u32 p_nKey) const;
    bool has(u32 p_nKey) const { return keys.count(p_nKey) != 0; }
};

StyleLimits parseStyleLimits(const std::string& p_strStyle);
StyleLimits styleLimitsOf(ISensorController& p_objController);

// The current scheme's values, key to value.
std::map<u32, int> currentValues(ISensorController& p_objController);

}  // namespace sensoronvif

#endif
