#include "Output.h"

#include <nlohmann/json.hpp>

#include <sensordll/SensorVersion.h>

namespace compliance {
namespace {

const int kIdWidth = 18;

std::string detailLine(const char* label, const std::string& text) {
    return text.empty() ? std::string() : std::string("      ") + label + text + "\n";
}

}  // namespace

std::string outcomeText(const Outcome& outcome) {
    std::string id = outcome.check->id;
    if (id.size() < kIdWidth) id.resize(kIdWidth, ' ');
    std::string word = statusWord(outcome.result.status);
    word.resize(6, ' ');
    std::string text = word + id + outcome.check->name + "\n";
    const Result& r = outcome.result;
    if (r.status == Status::Fail) {
        text += detailLine("expected: ", r.expected);
        text += detailLine("found:    ", r.found);
        text += detailLine("why:      ", r.note);
    } else {
        text += detailLine("", r.note);
    }
    return text;
}

std::string closingText(const Report& report) {
    std::string text;
    if (report.stopped) text += "stopped after the first failure (--keep-going runs every check)\n";
    if (report.interrupted) text += "interrupted\n";
    return text + std::to_string(report.passed) + " passed, " + std::to_string(report.failed) + " failed, " +
           std::to_string(report.warned) + " warned\n";
}

std::string reportJson(const Report& report, const Options& options) {
    nlohmann::json checks = nlohmann::json::array();
    for (const Outcome& o : report.outcomes) {
        nlohmann::json entry = {
            {"id", o.check->id}, {"name", o.check->name}, {"result", statusWord(o.result.status)}};
        if (!o.result.expected.empty()) entry["expected"] = o.result.expected;
        if (!o.result.found.empty()) entry["found"] = o.result.found;
        if (!o.result.note.empty()) entry["note"] = o.result.note;
        checks.push_back(entry);
    }
    const nlohmann::json doc = {{"tool", "sensordll-compliance"},
                                {"version", SENSORDLL_VERSION},
                                {"root", options.root.empty() ? std::string("/") : options.root},
                                {"channel", options.channel},
                                {"checks", checks},
                                {"passed", report.passed},
                                {"failed", report.failed},
                                {"warned", report.warned},
                                {"stopped", report.stopped},
                                {"interrupted", report.interrupted}};
    // Texts from the platform may hold any byte: replaced, never a reason to fail.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace compliance
