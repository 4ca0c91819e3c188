// The subcommands of sensor-sim. Each returns the process exit code.
#ifndef SENSOR_SIM_COMMANDS_H
#define SENSOR_SIM_COMMANDS_H

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "SimHost.h"

namespace sensorsim {

int runDemo(const HostOptions& options);

struct ServeOptions {
    HostOptions host;
    int port = 8080;  // 0: any free port
    std::string bind = "127.0.0.1";
    bool watch = false;                  // rebuild the style when the root's style documents change
    std::string usersFile;               // name:password lines; required off the loopback
    std::vector<std::string> hostNames;  // names the Host header may carry besides the addresses
    bool discovery = false;              // WS-Discovery on the loopback too (always beyond it)
};
int runServe(const ServeOptions& options);
int runShell(const HostOptions& options, int in, bool interactive);

struct StyleOptions {
    int deviceType = 1;
    int channel = 1;
    std::string detail;
    std::string profileFile;
    std::string outFile;
    std::string dataDir;
};
int runStyle(const StyleOptions& options);

struct InspectOptions {
    std::vector<std::string> files;
    std::vector<std::string> diff;  // two files, or none
    int expect = -1;                // records each parameter file must hold; -1: any
};
int runInspect(const InspectOptions& options);

// export: scheme to file ("" or "-": standard output); import: file into scheme.
struct SchemeFileOptions {
    HostOptions host;
    int scheme = 0;
    std::string file;
};
int runExport(const SchemeFileOptions& options);
int runImport(const SchemeFileOptions& options);

// snapshot: the camera's picture (at a time of day) to a JPEG file.
struct SnapshotOptions {
    HostOptions host;
    std::optional<std::string> at;     // HH:MM of the virtual clock
    std::optional<std::string> width;  // pixels; the height follows the sensor's aspect
    std::optional<std::string> dayNight;  // the state the pipeline reports: 0 day, 1 night
    std::string file;
};
int runSnapshot(const SnapshotOptions& options);

}  // namespace sensorsim

#endif
