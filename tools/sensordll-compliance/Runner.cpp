/*
 * Runs the selected checks in turn on one shared Context, tallying each result into the Report and
 * passing it to the callback before the next check starts.
 */
#include <algorithm>

#include "Compliance.h"
#include "Context.h"

namespace compliance {

const char* statusWord(Status status) {
    switch (status) {
        case Status::Ok:
            return "OK";
        case Status::Fail:
            return "FAIL";
        case Status::Warn:
            return "WARN";
    }
    return "?";
}

Report run(const Options& options, const std::function<void(const Outcome&)>& onOutcome) {
    Report report;
    Context context(options);
    std::vector<const Check*> selected;
    // Checks run in allChecks() order, so a repeated id in options.only still runs its check once.
    for (const Check& check : allChecks())
        if (options.only.empty() ||
            std::find(options.only.begin(), options.only.end(), check.id) != options.only.end())
            selected.push_back(&check);
    for (size_t i = 0; i < selected.size(); ++i) {
        // Polled only between checks: a check already running finishes and its outcome is kept.
        if (options.stopRequested && options.stopRequested()) {
            report.interrupted = true;
            break;
        }
        context.beginCheck();
        Outcome outcome{selected[i], selected[i]->run(context)};
        switch (outcome.result.status) {
            case Status::Ok:
                ++report.passed;
                break;
            case Status::Fail:
                ++report.failed;
                break;
            case Status::Warn:
                ++report.warned;
                break;
        }
        report.outcomes.push_back(outcome);
        if (onOutcome) onOutcome(outcome);
        // The last condition sets stopped only when checks remain: of three, a failure at i = 1
        // stops (2 < 3), one at i = 2 does not.
        if (outcome.result.status == Status::Fail && !options.keepGoing && i + 1 < selected.size()) {
            report.stopped = true;
            break;
        }
    }
    return report;
}

}  // namespace compliance
