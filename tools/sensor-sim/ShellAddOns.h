// Shell commands over the controller's optional services: the switch history, calm
// day/night and value checks (change events come through the camera session).
#ifndef SENSOR_SIM_SHELL_ADD_ONS_H
#define SENSOR_SIM_SHELL_ADD_ONS_H

#include <iosfwd>
#include <string>
#include <vector>

#include <sensordll/ISensorController.h>

namespace sensorsim {

// Each prints its answer; false (with message set) for bad arguments.
bool shellHistory(ISensorController& controller, const std::vector<std::string>& args, std::string& message);
bool shellCalm(ISensorController& controller, const std::vector<std::string>& args, std::string& message);
bool shellValidate(ISensorController& controller, const std::vector<std::string>& args, std::string& message);

}  // namespace sensorsim

#endif
