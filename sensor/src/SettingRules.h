// What the library knows at start-up about the values each setting may take: the
// style's limits and options and the values the sensor listed for its dynamic commands.
// Used to judge a host's values without asking the pipeline. Not exported.
#ifndef SENSOR_SETTING_RULES_H
#define SENSOR_SETTING_RULES_H

#include <tinyxml2.h>

#include <vector>

#include "SensorTypes.h"
#include "ia_ioctrl.h"

namespace sensorinternal {
struct MergedStyle;
}

namespace sensorctl {

struct SettingRule {
    u32 key = 0;
    bool bHasMin = false;
    bool bHasMax = false;
    s32 nMin = 0;
    s32 nMax = 0;
    std::vector<s32> vecOptions;       // the style's option indexes, in style order
    bool bSensorValues = false;        // a dynamic command with a value list
    std::vector<s32> vecSensorValues;  // what the sensor supports
};

class SettingRules {
public:
    void clear() { m_vecRules.clear(); }
    // The limits and options of every setting with an id at or below root.
    void addStyle(const tinyxml2::XMLElement* p_pRoot);
    // The sensor's list for a dynamic command (ignored without one).
    void addSensorValues(int p_nCmd, const ia_dynamic_params_attr_st& p_stAttr);
    // The rule of a key, or null.
    const SettingRule* find(u32 p_nKey) const;
    // The supported value the sensor would correct p_nValue to: the nearest, the lower
    // of two equally near.
    static s32 nearest(const std::vector<s32>& p_vecValues, s32 p_nValue);

private:
    SettingRule& rule(u32 p_nKey);
    std::vector<SettingRule> m_vecRules;
};

// getFctData that also fills rules (may be null) from the dynamic style it builds, and
// works on the merged style's document instead of parsing p_szStyle when p_pMerged holds it.
int factoryData(int p_channelID, const char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                bool p_bShowWDRFalg, u32 p_nCapacity, SettingRules* p_pRules,
                sensorinternal::MergedStyle* p_pMerged);

}  // namespace sensorctl

#endif
