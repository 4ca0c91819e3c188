// The value rules of the settings, read from the dynamic style and the sensor's lists,
// and the check of a host's value against them.

#include "SettingRules.h"

#include <strings.h>

#include <algorithm>

#include "SensorInternal.h"

namespace sensorctl {

using sensorinternal::decimalAttribute;
using tinyxml2::XMLElement;

namespace {

// A flag attribute as the settings page reads it: present and neither "0" nor "false".
bool isFlag(const char* p_szValue) {
    // Any other text sets the flag: "no" counts as set, "False" does not.
    return p_szValue != nullptr && 0 != strcmp(p_szValue, "0") && 0 != strcasecmp(p_szValue, "false");
}

// The most values one rule keeps from a document (its options) or from the sensor.
constexpr u32 kRuleValuesMax = 0xffff;

}  // namespace

// The fields keep the pointers tinyxml2 hands out, without copying the text, so they must not be
// used after the document is changed or destroyed.
SettingAttributes::SettingAttributes(const XMLElement* p_pSetting) {
    // Most names differ from all five in their first character: no comparison call then.
    auto named = [](const char* p_szName, const char* p_szWanted) {
        // An attribute such as "id" is dropped on its first character; "min" and "max" share
        // theirs, so strcmp has to tell them apart.
        return p_szName[0] == p_szWanted[0] && 0 == strcmp(p_szName, p_szWanted);
    };
    for (const tinyxml2::XMLAttribute* pAttr = p_pSetting->FirstAttribute(); pAttr != nullptr;
         pAttr = pAttr->Next()) {
        const char* szName = pAttr->Name();
        if (named(szName, "value"))
            szValue = pAttr->Value();
        else if (named(szName, "min"))
            szMin = pAttr->Value();
        else if (named(szName, "max"))
            szMax = pAttr->Value();
        else if (named(szName, "readonly"))
            szReadOnly = pAttr->Value();
        else if (named(szName, "type"))
            szType = pAttr->Value();
    }
}

// A linear search, because the values stay in the order they were added and are not sorted.
bool RuleValues::contains(s32 p_nValue) const { return std::find(begin(), end(), p_nValue) != end(); }

// Rules refer to their values by offset, so they survive the move to smaller storage. Pointers
// from find, options or sensorValues do not.
void SettingRules::compact() {
    m_vecRules.shrink_to_fit();
    m_vecValues.shrink_to_fit();
}

// Finds the key's rule or appends an empty one, which keeps one rule per key. The reference holds
// only until the next rule is appended, since the vector may then move.
SettingRule& SettingRules::rule(u32 p_nKey) {
    for (SettingRule& stRule : m_vecRules)
        if (stRule.key == p_nKey) return stRule;
    m_vecRules.push_back(SettingRule());
    m_vecRules.back().key = p_nKey;
    return m_vecRules.back();
}

const SettingRule* SettingRules::find(u32 p_nKey) const {
    for (const SettingRule& stRule : m_vecRules)
        if (stRule.key == p_nKey) return &stRule;
    return nullptr;
}

void SettingRules::addSetting(const XMLElement* p_pSetting, u32 p_nKey, const SettingAttributes& p_stAttrs) {
    SettingRule& stRule = rule(p_nKey);
    // A bound that is absent clears only its flag; nMin or nMax may keep an older number, so read
    // them only when the flag is set.
    stRule.bHasMin = nullptr != p_stAttrs.szMin;
    if (stRule.bHasMin) stRule.nMin = sensorinternal::decimalValue(p_stAttrs.szMin);
    stRule.bHasMax = nullptr != p_stAttrs.szMax;
    if (stRule.bHasMax) stRule.nMax = sensorinternal::decimalValue(p_stAttrs.szMax);
    stRule.bReadOnly = isFlag(p_stAttrs.szReadOnly);
    stRule.bAction = nullptr != p_stAttrs.szType && 0 == strcasecmp(p_stAttrs.szType, "button");
    // A setting named again replaces its options.
    stRule.nOptionsAt = static_cast<u32>(m_vecValues.size());
    stRule.nOptions = 0;
    for (const XMLElement* pOption = p_pSetting->FirstChildElement();
         pOption != nullptr && stRule.nOptions < kRuleValuesMax; pOption = pOption->NextSiblingElement()) {
        int32_t nIndex = 0;
        // A skipped child adds nothing to the pool or the count, so the rule's options stay one
        // unbroken run. With 10 values already in the pool, indexes 0, 1 and 4 give nOptionsAt 10
        // and nOptions 3.
        if (!decimalAttribute(pOption, "index", &nIndex)) continue;
        m_vecValues.push_back(nIndex);
        ++stRule.nOptions;
    }
}

void SettingRules::addSensorValues(int p_nCmd, const ia_dynamic_params_attr_st& p_stAttr) {
    const int nCount = sensorinternal::boundedCount(p_stAttr.items_cnt, IA_DYNAMIC_ITEMS_MAX);
    // Returns before rule() is called, so a command without a value list does not create an empty
    // rule.
    if (0 != p_stAttr.attr_type || nCount <= 0) return;
    SettingRule& stRule = rule(static_cast<u32>(p_nCmd));
    stRule.bSensorValues = true;
    // Taken before the insert, so it is the offset of the first new value.
    stRule.nSensorAt = static_cast<u32>(m_vecValues.size());
    stRule.nSensorValues = static_cast<u16>(nCount);
    m_vecValues.insert(m_vecValues.end(), p_stAttr.item, p_stAttr.item + nCount);
}

// Copies the values out of the pool, so the result stays valid when the rules are cleared or
// rebuilt.
SettingLimits SettingRules::limitsOf(const SettingRule& p_stRule) const {
    SettingLimits stLimits;
    stLimits.bHasMin = p_stRule.bHasMin;
    stLimits.nMin = p_stRule.nMin;
    stLimits.bHasMax = p_stRule.bHasMax;
    stLimits.nMax = p_stRule.nMax;
    const RuleValues stOptions = options(p_stRule);
    stLimits.vecOptions.assign(stOptions.begin(), stOptions.end());
    const RuleValues stSensor = sensorValues(p_stRule);
    stLimits.vecSensorValues.assign(stSensor.begin(), stSensor.end());
    // The first match decides: a setting with both a range and options is reported as Options,
    // though its bounds are filled in as well.
    if (p_stRule.bAction)
        stLimits.eKind = SettingKind::Action;
    else if (p_stRule.bReadOnly)
        stLimits.eKind = SettingKind::ReadOnly;
    else if (!stSensor.empty() || !stOptions.empty())
        stLimits.eKind = SettingKind::Options;
    else if (p_stRule.bHasMin || p_stRule.bHasMax)
        stLimits.eKind = SettingKind::Range;
    return stLimits;
}

// Without a rule p_stOut is left as the caller passed it.
bool SettingRules::limits(u32 p_nKey, SettingLimits& p_stOut) const {
    const SettingRule* pRule = find(p_nKey);
    if (nullptr == pRule) return false;
    p_stOut = limitsOf(*pRule);
    return true;
}

// The order of the tests decides which reason a host sees when several apply. Only the kind and
// the limits are written; the verdict's other fields are left to the caller.
void SettingRules::judge(const KeyVal& p_stKeyVal, const KeyStanding& p_stStanding, PairVerdict& p_stOut) const {
    const s32 nValue = p_stKeyVal.value;
    const SettingRule* pRule = find(p_stKeyVal.key);
    VerdictKind& eKind = p_stOut.eKind;
    eKind = VerdictKind::Accepted;
    if (!p_stStanding.bKnown) {
        eKind = VerdictKind::Unknown;
    } else if (!p_stStanding.bHeld) {
        eKind = VerdictKind::NotInStyle;
    } else if (p_stStanding.nStored == nValue) {
        // For a read-only setting stored as 5, a request for 5 ends here, while 6 goes on and is
        // refused as ReadOnly.
        eKind = VerdictKind::Unchanged;
    } else if (nullptr == pRule) {
        // This branch must stay ahead of the ones below, which dereference pRule. A held key
        // without a rule takes any value.
        eKind = VerdictKind::Accepted;
    } else if (pRule->bReadOnly) {
        eKind = VerdictKind::ReadOnly;
    } else if (pRule->bSensorValues && !sensorValues(*pRule).contains(nValue)) {
        // The sensor's list replaces the style's limits: it takes one of its own values.
        eKind = VerdictKind::CorrectedBySensor;
    } else if ((pRule->bHasMin && nValue < pRule->nMin) || (pRule->bHasMax && nValue > pRule->nMax)) {
        // Both bounds are inclusive: with 1 to 10, the value 10 passes this test and 11 fails it.
        eKind = VerdictKind::OutOfRange;
    } else if (!pRule->bSensorValues && !options(*pRule).empty() && !options(*pRule).contains(nValue)) {
        // The style's options count only when the sensor gave no list, and a setting without
        // options is not restricted by them.
        eKind = VerdictKind::NotAnOption;
    }
    // Filled for every kind, accepted ones too; a key without a rule gets default limits.
    p_stOut.stLimits = nullptr != pRule ? limitsOf(*pRule) : SettingLimits();
}

}  // namespace sensorctl
