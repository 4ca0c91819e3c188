// sensor-sim export / import: one user scheme of a camera root as a text file, and back.
// The library's own output during start-up goes to standard error, so that an export to
// standard output is the text alone.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "OutputCapture.h"

namespace sensorsim {

namespace {

// A started host with the library's start-up output moved to standard error.
std::unique_ptr<SimHost> startHost(HostOptions options, const char* command) {
    if (options.root.dir.empty()) {
        std::cerr << "sensor-sim " << command << ": give the camera root (--root DIR)" << std::endl;
        return nullptr;
    }
    // The root is the camera: what an import stores stays there.
    options.root.keep = true;
    std::string error;
    std::unique_ptr<SimHost> host = SimHost::create(options, error);
    if (!host) {
        std::cerr << "sensor-sim " << command << ": " << error << std::endl;
        return nullptr;
    }
    StdoutCapture capture;
    host->start();
    std::cerr << capture.finish();
    takeCalls();
    return host;
}

}  // namespace

int runExport(const SchemeFileOptions& options) {
    std::unique_ptr<SimHost> host = startHost(options.host, "export");
    if (!host) return 1;
    std::string text;
    StdoutCapture capture;
    const bool exported = host->controller().exportScheme(options.scheme, text);
    std::cerr << capture.finish();
    if (!exported) {
        std::cerr << "sensor-sim export: scheme " << options.scheme << " is not a user scheme (0 to "
                  << host->schemeCount() - 1 << ")" << std::endl;
        return 1;
    }
    if (options.file.empty() || options.file == "-") {
        std::cout << text << std::flush;
        return 0;
    }
    std::ofstream out(options.file, std::ios::binary);
    out << text;
    if (!out.flush()) {
        std::cerr << "sensor-sim export: cannot write " + options.file + ": " + std::strerror(errno) + "\n"
                  << std::flush;
        return 1;
    }
    std::cerr << "scheme " << options.scheme << " written to " << options.file << std::endl;
    return 0;
}

int runImport(const SchemeFileOptions& options) {
    std::ifstream in(options.file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << "sensor-sim import: cannot read " << options.file << std::endl;
        return 1;
    }
    std::unique_ptr<SimHost> host = startHost(options.host, "import");
    if (!host) return 1;
    std::string report;
    StdoutCapture capture;
    const bool imported = host->controller().importScheme(options.scheme, text.str(), report);
    std::cerr << capture.finish();
    std::cout << report << std::flush;
    if (imported) std::cout << "written " << host->paramFile(options.scheme) << std::endl;
    return imported ? 0 : 1;
}

}  // namespace sensorsim
