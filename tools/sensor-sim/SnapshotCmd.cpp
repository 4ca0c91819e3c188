// sensor-sim snapshot: the picture a camera's settings make, as a JPEG file, for scripts.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "CameraSession.h"
#include "Commands.h"

namespace sensorsim {

namespace {

// Returned when --at, --daynight or --width is refused; a failed pass or an unwritable file gives
// 1, and a failed create supplies its own status.
constexpr int kUsageError = 2;

// Seconds are cut off, not rounded: 45296 gives 45296 / 3600 = 12 and 754 % 60 = 34, so "12:34".
// The hour wraps at 24, so 86400 gives "00:00".
std::string clockText(long long secondsOfDay) {
    char text[8];
    snprintf(text, sizeof text, "%02lld:%02lld", secondsOfDay / 3600 % 24, secondsOfDay / 60 % 60);
    return text;
}

}  // namespace

int runSnapshot(const SnapshotOptions& options) {
    std::string error;
    int status = 1;
    std::unique_ptr<SimHost> host = SimHost::create(options.host, error, status);
    if (!host) {
        std::cerr << "sensor-sim snapshot: " << error << std::endl;
        return status;
    }
    // Declared after host, so it is destroyed before the host it was built on.
    CameraSession session(*host);
    session.start(true);
    Outcome<CameraState> state = session.state();
    // Startup lines go to standard error, which leaves standard output with just the summary line.
    // A failed state prints nothing here and does not end the command.
    for (const std::string& line : state ? state->startOutput : std::vector<std::string>())
        std::cerr << line << std::endl;
    if (options.at) {
        const Outcome<ClockState> clock = session.clock(*options.at);
        if (!clock) {
            std::cerr << "sensor-sim snapshot: --at: " << clock.failure().message << std::endl;
            return kUsageError;
        }
    }
    if (options.dayNight) {
        const Outcome<int> reported = session.dayNight(options.dayNight);
        if (!reported) {
            std::cerr << "sensor-sim snapshot: --daynight: " << reported.failure().message << std::endl;
            return kUsageError;
        }
    }
    if (options.at || options.dayNight) {
        // The worker's next pass selects the scheme for that time and state, as a running
        // camera's would.
        const Outcome<ClockState> passed = session.pass(std::nullopt);
        if (!passed) {
            std::cerr << "sensor-sim snapshot: " << passed.failure().message << std::endl;
            return 1;
        }
    }
    const Outcome<Picture> picture = session.snapshot(options.width);
    if (!picture) {
        std::cerr << "sensor-sim snapshot: --width: " << picture.failure().message << std::endl;
        return kUsageError;
    }
    // Binary mode keeps the JPEG bytes as they are. The open needs no check of its own: a failed
    // open leaves the stream in a failed state, the write then does nothing, and the test after
    // flush reports it.
    std::ofstream out(options.file, std::ios::binary);
    out << picture->jpeg;
    if (!out.flush()) {
        std::cerr << "sensor-sim snapshot: cannot write " << options.file << ": " << std::strerror(errno)
                  << std::endl;
        return 1;
    }
    // Read again because the first state was taken before the clock, the day/night setting and the
    // pass were applied. If it fails, the summary falls back to 00:00, scheme -1 and day; the
    // picture is already written, so the status stays 0.
    state = session.state();
    std::cout << options.file << ": " << picture->width << "x" << picture->height << " JPEG, "
              << picture->jpeg.size() << " bytes; clock " << clockText(state ? state->clock.secondsOfDay : 0)
              << ", scheme " << (state ? state->scheme.scheme : -1) << ", "
              << (state && state->dayNight != 0 ? "night" : "day") << std::endl;
    return 0;
}

}  // namespace sensorsim
