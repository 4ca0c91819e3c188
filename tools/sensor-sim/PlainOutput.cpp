/*
 * Puts a pipe in place of a standard output that is not a terminal, and has a thread copy the pipe
 * to the real output without colour sequences. The constructor sets up the pipe and thread; the
 * destructor restores the descriptor, which ends the thread, and waits for it.
 */
#include "PlainOutput.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace sensorsim {

// The caller keeps state between calls: a chunk ending in "\033[3" followed by one starting with
// "1mred" gives just "red".
std::string stripColour(const std::string& text, int& state) {
    // state: 0 plain text, 1 after ESC, 2 inside ESC [ ... up to the final byte
    std::string out;
    for (char c : text) {
        if (state == 0) {
            if (c == '\033')
                state = 1;
            else
                out += c;
        } else if (state == 1) {
            // An ESC without a bracket is dropped, but the character after it is kept.
            state = c == '[' ? 2 : 0;
            if (state == 0) out += c;
        } else if (c >= 0x40 && c <= 0x7e) {
            state = 0;
        }
    }
    return out;
}

PlainOutput::PlainOutput() {
    if (isatty(STDOUT_FILENO)) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    if (m_saved < 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
        close(fds[0]);
        close(fds[1]);
        if (m_saved >= 0) close(m_saved);
        m_saved = -1;
        return;
    }
    close(fds[1]);
    // Programs started later must not inherit the pipe's read end or the saved output.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(m_saved, F_SETFD, FD_CLOEXEC);
    m_thread = std::thread([this, in = fds[0]] {
        // Signals are for the threads that act on them, never for this one.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        pump(in, m_saved);
    });
}

PlainOutput::~PlainOutput() {
    if (m_saved < 0) return;
    // Buffered text has to enter the pipe before the descriptor is switched back, or it would pass
    // by the filter.
    std::cout.flush();
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);  // closes the pipe's last writer: the pump sees its end
    m_thread.join();
    close(m_saved);
}

void PlainOutput::pump(int in, int out) {
    char buffer[4096];
    int state = 0;
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::string plain = stripColour(std::string(buffer, static_cast<size_t>(n)), state);
        for (size_t done = 0; done < plain.size();) {
            const ssize_t w = write(out, plain.data() + done, plain.size() - done);
            if (w < 0 && errno == EINTR) continue;
            // A failed write drops the rest of this chunk, but reading goes on, so that a full
            // pipe does not block the program.
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
    }
    close(in);
}

}  // namespace sensorsim
