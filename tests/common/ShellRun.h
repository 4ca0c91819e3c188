// A command run through the shell as the tests run the built tools: its exit status and
// what it printed (standard output; the command redirects standard error where wanted).
// Header-only, so that tests that cannot link the common fixture use it too.
#ifndef TESTS_SHELL_RUN_H
#define TESTS_SHELL_RUN_H

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace sensortest {

struct ShellRun {
    int status = -1;  // the exit status; -1 when it did not exit or did not start
    std::string out;
};

inline ShellRun shellRun(const std::string& p_strCommand) {
    ShellRun run;
    FILE* pipe = popen(p_strCommand.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace sensortest

#endif
