/*
 * Turns the controller's setting limits into yes or no answers: whether a client may use the
 * setting, whether it is a slider, and whether a value fits.
 */
#include "AdaptedLimits.h"

#include <algorithm>

#include <sensordll/ISensorController.h>

namespace sensoronvif {

bool hostSettingLimits(ISensorController& p_objController, u32 p_nKey, SettingLimits& p_stLimits) {
    SettingLimits limits;
    if (!p_objController.getSettingLimits(static_cast<int>(p_nKey), limits) ||
        limits.eKind == SettingKind::ReadOnly)
        return false;
    // Assigned only on success, so the caller's limits keep their old content when this returns
    // false.
    p_stLimits = std::move(limits);
    return true;
}

bool hasRange(const SettingLimits& p_stLimits) {
    return p_stLimits.bHasMin && p_stLimits.bHasMax && p_stLimits.nMin <= p_stLimits.nMax;
}

bool allows(const SettingLimits& p_stLimits, int p_nValue) {
    // A range wins over options.
    if (hasRange(p_stLimits)) return p_nValue >= p_stLimits.nMin && p_nValue <= p_stLimits.nMax;
    const std::vector<s32>& options = p_stLimits.vecOptions;
    return std::find(options.begin(), options.end(), p_nValue) != options.end();
}

}  // namespace sensoronvif
