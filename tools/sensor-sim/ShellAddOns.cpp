// Shell commands over the controller's optional services.

#include "ShellAddOns.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "KeyNames.h"

namespace sensorsim {

// Prints the records in the order the controller delivers them. An empty history is no error; only
// the summary line with a count of 0 appears.
bool shellHistory(ISensorController& controller, const std::vector<std::string>& args, std::string& message) {
    if (!args.empty()) {
        message = "usage: history";
        return false;
    }
    std::vector<SchemeSwitchRecord> history;
    controller.getSwitchHistory(history);
    for (const SchemeSwitchRecord& r : history) {
        char line[96];
        // The size bound makes snprintf cut an overlong reason name instead of writing past the
        // line buffer.
        snprintf(line, sizeof(line), "%04u-%02u-%02u %02u:%02u:%02u  %d -> %d  %s", r.year, r.month, r.day,
                 r.hour, r.minute, r.second, r.nFrom, r.nTo, switchReasonName(r.eReason));
        std::cout << line << std::endl;
    }
    std::cout << history.size() << " switch(es) kept, " << controller.getSwitchesPerHour()
              << " in the last hour" << std::endl;
    return true;
}

// Two arguments set the spans and none asks for them; both ways end in the same printout.
bool shellCalm(ISensorController& controller, const std::vector<std::string>& args, std::string& message) {
    if (args.size() == 2) {
        const auto dwell = parseInt(args[0]);
        const auto hold = parseInt(args[1]);
        // Both values are checked before either is applied, so a bad hold leaves the dwell
        // unchanged too. The span check must precede the casts to u32, which would turn a negative
        // number into a huge one.
        if (!dwell || !hold || !isDayNightCalmSpan(*dwell) || !isDayNightCalmSpan(*hold)) {
            message = "dwell and hold must be whole numbers of seconds from 0 to " +
                      std::to_string(SNS_DAYNIGHT_CALM_MAX);
            return false;
        }
        controller.setDayNightCalm(static_cast<u32>(*dwell), static_cast<u32>(*hold));
    } else if (!args.empty()) {
        message = "usage: calm [DWELL HOLD]";
        return false;
    }
    // Read back from the controller, so the answer shows what it holds and not what was typed.
    u32 dwell = 0;
    u32 hold = 0;
    controller.getDayNightCalm(dwell, hold);
    std::cout << "day/night dwell " << dwell << " s, hold " << hold << " s" << std::endl;
    return true;
}

// Returns true even when values would be refused: the question was answered, so a script does not
// count it as a failed command.
bool shellValidate(ISensorController& controller, const std::vector<std::string>& args,
                   std::string& message) {
    if (args.size() != 1 || args[0].empty() || args[0][0] != '(') {
        message = "usage: validate (K,V)(K,V)...";
        return false;
    }
    std::string report;
    const bool taken = controller.validateParameters(args[0], report);
    std::cout << report << (taken ? "all would be taken" : "some would be refused") << std::endl;
    return true;
}

}  // namespace sensorsim
