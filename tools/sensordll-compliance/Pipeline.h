// What the pipeline checks share: the dynamic command list, ranges, the commands the unit
// offers and values to set them to.
#ifndef SENSORDLL_COMPLIANCE_PIPELINE_H
#define SENSORDLL_COMPLIANCE_PIPELINE_H

#include <vector>

#include <sensordll/platform/ia_ioctrl.h>

#include "Context.h"

namespace compliance {

// The commands the pipeline lists; false with failure set when the list cannot be had.
bool dynamicCommands(Context& c, std::vector<int>& cmds, Result& failure);
// The range query of one command; its result.
int rangeOf(Context& c, int cmd, ia_dynamic_params_attr_st& attr);
// The supported values of a listed command with a value list (empty otherwise).
std::vector<int> supportedValues(Context& c, int cmd);

struct Offered {
    int key;
    int cmd;
};
// The plain commands of the settings the unit offers (the current scheme's keys), not
// read-only, without the motorised lens group; false with failure set without a controller.
bool offeredCommands(Context& c, std::vector<Offered>& offered, Result& failure);
// Values other than current that the setting may take: the sensor's, the style's options,
// or steps within the style's limits.
std::vector<int> otherValues(Context& c, Session& session, int key, int current);
// The session or the failure that there is none.
Session* sessionOr(Context& c, Result& failure);

}  // namespace compliance

#endif
