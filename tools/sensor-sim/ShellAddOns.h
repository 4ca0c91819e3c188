// Shell commands over the controller's optional services: change events, the switch
// history, calm day/night and value checks.
#ifndef SENSOR_SIM_SHELL_ADD_ONS_H
#define SENSOR_SIM_SHELL_ADD_ONS_H

#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "ISensorController.h"

namespace sensorsim {

// Collects the controller's events while on; the shell prints them after each command.
class ShellEvents {
public:
    ~ShellEvents();
    void on(ISensorController& controller);
    void off();
    bool isOn() const { return m_controller != nullptr; }
    // Waits for the events of the last command and prints them as "  event: ..." lines.
    void show(std::ostream& out);

private:
    ISensorController* m_controller = nullptr;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Each prints its answer; false (with message set) for bad arguments.
bool shellHistory(ISensorController& controller, const std::vector<std::string>& args, std::string& message);
bool shellCalm(ISensorController& controller, const std::vector<std::string>& args, std::string& message);
bool shellValidate(ISensorController& controller, const std::vector<std::string>& args, std::string& message);

}  // namespace sensorsim

#endif
