// The tool's two forms of its results: lines for a porter, JSON for machines.
#ifndef SENSORDLL_COMPLIANCE_OUTPUT_H
#define SENSORDLL_COMPLIANCE_OUTPUT_H

#include <string>

#include "Compliance.h"

namespace compliance {

// "FAIL  files.rename  rename replaces ..." and the indented expected/found/note lines.
std::string outcomeText(const Outcome& outcome);
// "33 passed, 1 failed, 0 warned", after a line saying why the run stopped early.
std::string closingText(const Report& report);
std::string reportJson(const Report& report, const Options& options);

}  // namespace compliance

#endif
