// What the library knows at start-up about the values each setting may take: the
// style's limits, options and read-only marks and the values the sensor listed for its
// dynamic commands, and the one check of a host's value against them. Not exported.
#ifndef SENSOR_SETTING_RULES_H
#define SENSOR_SETTING_RULES_H

#include <tinyxml2.h>

#include <string>
#include <vector>

#include <sensordll/SensorTypes.h>
#include <sensordll/SensorVerdict.h>
#include <sensordll/platform/ia_ioctrl.h>

namespace sensorinternal {
struct MergedStyle;
}

namespace sensorctl {

// Values of a rule, held in the rules' one pool.
struct RuleValues {
    const s32* pFirst = nullptr;
    u32 nCount = 0;
    const s32* begin() const { return pFirst; }
    const s32* end() const { return pFirst + nCount; }
    bool empty() const { return 0 == nCount; }
    bool contains(s32 p_nValue) const;
};

// One setting's limits. Its values are a range of the rules' pool: a rule per setting
// and a value per option take 28 and 4 bytes, in two allocations for all.
struct SettingRule {
    u32 key = 0;
    s32 nMin = 0;
    s32 nMax = 0;
    u32 nOptionsAt = 0;  // the style's option indexes, in style order
    u32 nSensorAt = 0;   // what the sensor supports
    u16 nOptions = 0;
    u16 nSensorValues = 0;
    bool bHasMin = false;
    bool bHasMax = false;
    bool bReadOnly = false;      // shown to the user, not changed by the host
    bool bAction = false;        // a button: a one-shot command
    bool bSensorValues = false;  // a dynamic command with a value list
};

// Where a key stands in the controller asked to take a value for it.
struct KeyStanding {
    bool bKnown = false;  // the engine has a route for the key
    bool bHeld = false;   // the scheme holds the key
    s32 nStored = 0;      // its value there
};

// The attributes of a setting that the value rules and the factory set read, taken in one
// pass over its attributes (an element names each at most once); null where absent.
struct SettingAttributes {
    explicit SettingAttributes(const tinyxml2::XMLElement* p_pSetting);
    const char* szValue = nullptr;
    const char* szMin = nullptr;
    const char* szMax = nullptr;
    const char* szReadOnly = nullptr;
    const char* szType = nullptr;
};

class SettingRules {
public:
    void clear() {
        m_vecRules.clear();
        m_vecValues.clear();
    }
    // The limits and options of one setting of the style, the element with id p_nKey.
    void addSetting(const tinyxml2::XMLElement* p_pSetting, u32 p_nKey, const SettingAttributes& p_stAttrs);
    // The sensor's list for a dynamic command (ignored without one).
    void addSensorValues(int p_nCmd, const ia_dynamic_params_attr_st& p_stAttr);
    // Once every rule is in: the storage shrinks to what the rules hold.
    void compact();
    // The rule of a key, or null.
    const SettingRule* find(u32 p_nKey) const;
    RuleValues options(const SettingRule& p_stRule) const {
        return values(p_stRule.nOptionsAt, p_stRule.nOptions);
    }
    RuleValues sensorValues(const SettingRule& p_stRule) const {
        return values(p_stRule.nSensorAt, p_stRule.nSensorValues);
    }
    // Heap bytes the rules take (for the benchmark's payload).
    size_t bytes() const {
        return m_vecRules.capacity() * sizeof(SettingRule) + m_vecValues.capacity() * sizeof(s32);
    }
    // The limits of a key as hosts read them; false without a rule.
    bool limits(u32 p_nKey, SettingLimits& p_stOut) const;
    // The one check of a host's value against the limits: whether the style lets a host
    // write it, and whether the sensor lists it. A value equal to the stored one is
    // unchanged whatever the limits say: writing it changes nothing. Fills the verdict's
    // kind (Accepted, Unchanged, CorrectedBySensor or a refusal) and its limits.
    void judge(const KeyVal& p_stKeyVal, const KeyStanding& p_stStanding, PairVerdict& p_stOut) const;

private:
    SettingRule& rule(u32 p_nKey);
    SettingLimits limitsOf(const SettingRule& p_stRule) const;
    RuleValues values(u32 p_nAt, u32 p_nCount) const {
        return RuleValues{m_vecValues.data() + p_nAt, p_nCount};
    }
    std::vector<SettingRule> m_vecRules;
    std::vector<s32> m_vecValues;
};

// getFctData that also fills rules (may be null) from the dynamic style it builds, and
// works on the merged style's document instead of parsing p_szStyle when p_pMerged holds it.
int factoryData(int p_channelID, const char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                bool p_bShowWDRFalg, u32 p_nCapacity, SettingRules* p_pRules,
                sensorinternal::MergedStyle* p_pMerged);

}  // namespace sensorctl

#endif
