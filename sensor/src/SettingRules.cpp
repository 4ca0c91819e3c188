// The value rules of the settings, read from the dynamic style and the sensor's lists.

#include "SettingRules.h"

#include <stdlib.h>

#include "SensorInternal.h"

namespace sensorctl {

using sensorinternal::decimalAttribute;
using sensorinternal::Walk;
using tinyxml2::XMLElement;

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

void SettingRules::addStyle(const XMLElement* p_pRoot) {
    sensorinternal::walkElements(p_pRoot, [this](const XMLElement* pElement) {
        int32_t nId = 0;
        if (!decimalAttribute(pElement, "id", &nId)) return Walk::Descend;
        SettingRule& stRule = rule(static_cast<u32>(nId));
        stRule.bHasMin = decimalAttribute(pElement, "min", &stRule.nMin);
        stRule.bHasMax = decimalAttribute(pElement, "max", &stRule.nMax);
        stRule.vecOptions.clear();
        for (const XMLElement* pOption = pElement->FirstChildElement(); pOption != nullptr;
             pOption = pOption->NextSiblingElement()) {
            int32_t nIndex = 0;
            if (decimalAttribute(pOption, "index", &nIndex)) stRule.vecOptions.push_back(nIndex);
        }
        return Walk::Descend;
    });
}

void SettingRules::addSensorValues(int p_nCmd, const ia_dynamic_params_attr_st& p_stAttr) {
    const int nCount = sensorinternal::boundedCount(p_stAttr.items_cnt, IA_DYNAMIC_ITEMS_MAX);
    if (0 != p_stAttr.attr_type || nCount <= 0) return;
    SettingRule& stRule = rule(static_cast<u32>(p_nCmd));
    stRule.bSensorValues = true;
    stRule.vecSensorValues.assign(p_stAttr.item, p_stAttr.item + nCount);
}

s32 SettingRules::nearest(const std::vector<s32>& p_vecValues, s32 p_nValue) {
    s32 nBest = p_vecValues.empty() ? p_nValue : p_vecValues.front();
    long long nBestDistance = -1;
    for (s32 nItem : p_vecValues) {
        const long long nDistance = llabs(static_cast<long long>(nItem) - p_nValue);
        if (nBestDistance < 0 || nDistance < nBestDistance || (nDistance == nBestDistance && nItem < nBest)) {
            nBest = nItem;
            nBestDistance = nDistance;
        }
    }
    return nBest;
}

}  // namespace sensorctl
