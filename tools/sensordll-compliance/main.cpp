// sensordll-compliance --root DIR: does this camera's platform do what libsensordll
// relies on? Exit status 0 when no check failed, 1 when one did, 2 for a command line
// that cannot run.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <filesystem>

#include <sensordll/SensorVersion.h>

#include "Compliance.h"
#include "Output.h"

namespace {

std::atomic<bool> g_bInterrupted{false};

void onInterrupt(int) { g_bInterrupted = true; }

}  // namespace

int main(int argc, char** argv) {
    compliance::Options options;
    bool json = false;
    bool list = false;
    CLI::App app{
        "Checks that the camera platform this program is linked with (framework services, image "
        "pipeline, video module) does what libsensordll relies on. Uses only the camera root it is "
        "given, leaves it as it found it and writes nothing outside it.",
        "sensordll-compliance"};
    app.add_option("--root", options.root,
                   "the camera root: / on a camera, a copy of its file system on a PC");
    app.add_option("--channel", options.channel, "the video channel (1-based)")->check(CLI::Range(1, 2));
    app.add_option("--only", options.only, "run only these checks (ids from --list)");
    app.add_flag("--keep-going", options.keepGoing, "go on after a failed check");
    app.add_flag("--json", json, "the results as JSON");
    app.add_flag("--list", list, "list the checks and exit");
    app.set_version_flag("--version", std::string("sensordll-compliance ") + SENSORDLL_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);  // prints the help, or what is wrong
        return code == 0 ? 0 : 2;
    }

    if (list) {
        for (const compliance::Check& check : compliance::allChecks())
            printf("%-18s%s\n", check.id, check.name);
        return 0;
    }
    for (const std::string& id : options.only) {
        if (compliance::findCheck(id) == nullptr) {
            fprintf(stderr, "sensordll-compliance: no check '%s' (see --list)\n", id.c_str());
            return 2;
        }
    }
    struct stat st;
    if (options.root.empty() || ::stat(options.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "sensordll-compliance: --root names no directory%s%s\n",
                options.root.empty() ? "" : ": ", options.root.c_str());
        return 2;
    }
    options.root = std::filesystem::canonical(options.root).string();
    if (options.root == "/") options.root.clear();  // device paths are absolute already

    // The library writes to standard output while a controller runs; the checks send it to
    // a file then, so the results go to a copy of the descriptor taken now.
    FILE* out = fdopen(::dup(STDOUT_FILENO), "w");
    if (out == nullptr) return 2;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    options.stopRequested = [] { return g_bInterrupted.load(); };

    if (!json) {
        fprintf(out, "sensordll-compliance %s on camera root %s, channel %d\n", SENSORDLL_VERSION,
                options.root.empty() ? "/" : options.root.c_str(), options.channel);
        fflush(out);
    }
    const compliance::Report report = compliance::run(options, [&](const compliance::Outcome& outcome) {
        if (json) return;
        fputs(compliance::outcomeText(outcome).c_str(), out);
        fflush(out);
    });
    fputs(json ? compliance::reportJson(report, options).c_str() : compliance::closingText(report).c_str(),
          out);
    fclose(out);
    return report.failed == 0 && !report.interrupted ? 0 : 1;
}
