// sy_system: /bin/sh -c in a child process of its own process group, so that a command
// that outlives its time limit is killed together with everything it started.

#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sensordll/platform/KvTime.h>

namespace {

// Exit status of a finished child, -1 when a signal ended it.
int statusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Reaps pid; false when it has not finished yet.
bool reap(pid_t pid, int& result, bool block) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid) {
            result = statusOf(status);
            return true;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        result = -1;  // already reaped elsewhere (a SIGCHLD handler of the host)
        return true;
    }
}

}  // namespace

int sy_system(const char* command, int timeoutSeconds) {
    if (command == nullptr) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the parent has threads.
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Also from the parent, so that a kill right after fork reaches the group.
    ::setpgid(pid, pid);

    int result = -1;
    if (timeoutSeconds <= 0) {
        reap(pid, result, true);
        return result;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    auto pause = std::chrono::microseconds(200);
    while (!reap(pid, result, false)) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(-pid, SIGKILL);
            reap(pid, result, true);
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    return result;
}
