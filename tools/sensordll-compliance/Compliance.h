// sensordll-compliance: checks that a camera platform (the host framework services, the
// image pipeline behind ia_ioctrl_v2 and the host's video-stream module) does what
// libsensordll relies on. The checks use only the platform declarations and the
// library's public API, so they run on whatever platform the program links.
#ifndef SENSORDLL_COMPLIANCE_H
#define SENSORDLL_COMPLIANCE_H

#include <functional>
#include <string>
#include <vector>

class VideoStreamModule;

namespace compliance {

enum class Status { Ok, Fail, Warn };

// What one check found. A failure says what the library expects and what happened.
struct Result {
    Status status = Status::Ok;
    std::string expected;
    std::string found;
    std::string note;  // what was checked, or why a warning
};

Result ok(std::string note = std::string());
Result fail(std::string expected, std::string found, std::string note = std::string());
Result warn(std::string note);

class Context;

struct Check {
    const char* id;
    const char* name;
    Result (*run)(Context& context);
};

// Every check, in the order they run.
const std::vector<Check>& allChecks();
// nullptr for an unknown id.
const Check* findCheck(const std::string& id);

struct Options {
    std::string root;               // the camera root: "/" on a camera, a copy of its file system on a PC
    int channel = 1;                // the video channel (1-based)
    std::vector<std::string> only;  // check ids; empty: all
    bool keepGoing = false;         // go on after a failed check
    // The host's video-stream module; nullptr: the tool's own (one 25 fps 1080-line
    // stream, every notification taken).
    const VideoStreamModule* videoModule = nullptr;
    // Called after every pause of the checks (tests let a virtual clock's workers settle).
    std::function<void()> afterPause;
    // Asked between checks: true ends the run there (an interrupt).
    std::function<bool()> stopRequested;
};

struct Outcome {
    const Check* check = nullptr;
    Result result;
};

struct Report {
    std::vector<Outcome> outcomes;
    bool stopped = false;      // a failure ended the run before every check had run
    bool interrupted = false;  // stopRequested ended it
    int passed = 0;
    int failed = 0;
    int warned = 0;
};

// Runs the checks; onOutcome sees each result as it comes.
Report run(const Options& options, const std::function<void(const Outcome&)>& onOutcome = {});

const char* statusWord(Status status);

}  // namespace compliance

#endif
