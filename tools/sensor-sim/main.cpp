// sensor-sim: a host program that drives the sensor library on the simulated pipeline.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include <sensordll/SensorVersion.h>

#include "Commands.h"
#include "Interrupt.h"
#include "PlainOutput.h"

namespace {

using sensorsim::HostOptions;

// Exit status for a command line that cannot be used. It differs from 1, which inspect and import
// give for a negative result and serve gives when it was built without a server.
constexpr int kUsageError = 2;

// rootRequired: the command reads or stores a scheme of the camera root it is given, so a
// temporary one would make no sense.
void addCameraOptions(CLI::App* command, HostOptions& options, bool rootRequired = false) {
    // The two branches differ in more than the required mark: --keep exists only where a temporary
    // root can arise, so export and import reject it as an unknown option.
    if (rootRequired) {
        command
            ->add_option("--root", options.root.dir,
                         "camera root directory (required): a new or empty one is populated from the sample "
                         "documents, a camera root is used as it is; it is never removed")
            ->required();
    } else {
        command->add_option("--root", options.root.dir,
                            "camera root directory (default: a new temporary one, removed at the end); a new or "
                            "empty one is populated from the sample documents, a camera root is used as it is; "
                            "a directory you name is never removed");
        command->add_flag("--keep", options.root.keep, "keep the temporary camera root afterwards");
    }
    // Only the text is stored here. It becomes a file path in resolveProfile after parsing,
    // because --data may follow --profile on the command line and the names are looked up in that
    // directory.
    command->add_option("--profile", options.profileFile,
                        "sensor profile of the simulated pipeline: a name of data/profiles (fixed-lens, "
                        "motor-zoom, thermal) or a profile file");
    // The range check runs while parsing: channel 3 raises a ParseError, and run then returns 2
    // before any command starts. capture_default_str copies the present value into the help text,
    // so a default has to be in the structure before this function is called.
    command->add_option("--channel", options.channel, "video channel (2: thermal channel)")
        ->check(CLI::Range(1, 2))
        ->capture_default_str();
    command
        ->add_option("--device-type", options.deviceType,
                     "device type written into the root's machine information")
        ->check(CLI::IsMember(sensorsim::deviceTypes()));
    command->add_option("--detail", options.detail, "module detail text, e.g. (max_scheme=4)(lens=F2.8)");
    command->add_option("--machine", options.machineFile, "machine information file to use")
        ->check(CLI::ExistingFile);
    // Only negative numbers can be refused here. How many modules fit the unit is not known until
    // moduleConfig.xml has been read.
    command
        ->add_option("--module", options.module,
                     "module of moduleConfig.xml, counted from 0 among those that fit the unit")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    command->add_option("--debug", options.debugLevel, "write the debug switch file with this level")
        ->check(CLI::Range(-1, 9));
    // The directory check applies to a value typed by the user; the default put into dataDir by
    // run is shown in the help but not checked by the parser.
    command
        ->add_option("--data", options.root.dataDir, "directory of the sample documents (rootfs/, profiles/)")
        ->capture_default_str()
        ->check(CLI::ExistingDirectory);
}

// A profile name becomes the file of data/profiles.
bool resolveProfile(std::string& profile, const std::string& dataDir) {
    // Empty means that --profile was not given. That counts as success and the text stays empty,
    // so the command can tell it from a named profile.
    if (profile.empty()) return true;
    std::string error;
    // The qualified name picks the three-argument function of sensorsim, not this wrapper. An
    // empty result is its failure signal, with the reason in error.
    const std::string file = sensorsim::resolveProfile(profile, dataDir, error);
    if (file.empty()) {
        std::cerr << "--profile: " << error << std::endl;
        return false;
    }
    // Replaced in place and only on success, so the run functions receive a path where the user
    // may have typed a bare name such as thermal.
    profile = file;
    return true;
}

// Binds one option structure to each subcommand, parses, then hands the structure of the chosen
// subcommand to its run function. CLI11 keeps references to these locals and writes through them
// in parse, so they must be declared in this scope and not moved to a shorter one.
int run(int argc, char** argv) {
    CLI::App app{
        "Drives the image-sensor library on a simulated camera: image pipeline, virtual clock, "
        "camera file system."};
    // Exactly one subcommand must be given. The dispatch at the end depends on it: whatever
    // matches none of its tests can only be inspect.
    app.require_subcommand(1);
    // A flag callback, so that it answers before the subcommand requirement is checked.
    app.add_flag_callback(
        "--version",
        [] {
            std::cout << "sensor-sim " SENSORDLL_VERSION " (libsensordll " SENSORDLL_VERSION ")" << std::endl;
            // Success is a ParseError with code 0, so it leaves parse through the catch block
            // below and run returns 0 without starting a command.
            throw CLI::Success();
        },
        "print the version and exit");

    HostOptions demo;
    // Set before addCameraOptions, which captures the directory as the default shown in the help.
    // The same order holds for the other subcommands with a --data option.
    demo.root.dataDir = sensorsim::defaultDataDir();
    CLI::App* demoCommand = app.add_subcommand(
        "demo", "narrated tour on a blank camera; exits 0 only when every step did what it says");
    addCameraOptions(demoCommand, demo);

    HostOptions shell;
    shell.root.dataDir = sensorsim::defaultDataDir();
    CLI::App* shellCommand =
        app.add_subcommand("shell", "interactive shell (commands from standard input; type help)");
    addCameraOptions(shellCommand, shell);

    sensorsim::ServeOptions serve;
    serve.host.root.dataDir = sensorsim::defaultDataDir();
    CLI::App* serveCommand =
        app.add_subcommand("serve", "the image-settings page and its JSON API on a local HTTP server");
    addCameraOptions(serveCommand, serve.host);
    // Port 0 lies within the range on purpose of the help text: it asks for a free port and is not
    // a sign that the option is missing.
    serveCommand->add_option("--port", serve.port, "TCP port (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    serveCommand
        ->add_option("--bind", serve.bind,
                     "address or host name to listen on (0.0.0.0: every IPv4 interface, :: every IPv6 one; "
                     "beyond the loopback only with --users)")
        ->capture_default_str();
    serveCommand->add_option("--users", serve.usersFile,
                             "file of name:password lines, readable by you only: every request must sign in");
    serveCommand->add_option(
        "--host-name", serve.hostNames,
        "a name of this machine that browsers may use besides its addresses (repeatable)");
    serveCommand->add_flag("--discovery", serve.discovery,
                           "answer WS-Discovery probes (ONVIF) also when listening on the loopback only; "
                           "beyond it they are answered anyway");
    serveCommand->add_flag(
        "--watch", serve.watch,
        "rebuild the style (uinit and init) when the root's style or diversity documents change");

    // This command has no --root, so it does not use addCameraOptions. That is also why
    // --device-type is required here, while the camera commands leave it optional.
    sensorsim::StyleOptions style;
    style.dataDir = sensorsim::defaultDataDir();
    CLI::App* styleCommand =
        app.add_subcommand("style", "merged style, dynamic style and factory set for a device family");
    styleCommand->add_option("--device-type", style.deviceType, "device type of the machine information")
        ->required()
        ->check(CLI::IsMember(sensorsim::deviceTypes()));
    styleCommand->add_option("--channel", style.channel, "video channel (2: thermal channel)")
        ->check(CLI::Range(1, 2))
        ->capture_default_str();
    styleCommand->add_option("--detail", style.detail, "module detail text, e.g. (max_scheme=4)(lens=F2.8)");
    styleCommand->add_option("--profile", style.profileFile,
                             "sensor profile: a name of data/profiles or a profile file");
    styleCommand->add_option("--out", style.outFile, "write the styles and the factory set to this file");
    styleCommand->add_option("--data", style.dataDir, "directory of the sample documents (rootfs/)")
        ->capture_default_str()
        ->check(CLI::ExistingDirectory);

    // Neither FILE nor --diff is marked as required, because either one is enough. The parser
    // cannot express that here, so the test for both being empty stands at the end of run.
    sensorsim::InspectOptions inspect;
    CLI::App* inspectCommand = app.add_subcommand(
        "inspect", "decode parameter files and the version file; exit 1 when a file is flagged or differs");
    // Every path must name an existing file already at parse time, so a mistyped name gives status
    // 2 and not the 1 that reports a flagged file.
    inspectCommand->add_option("files", inspect.files, "parameter files (sensor*.cfg) or snsversion.cfg")
        ->check(CLI::ExistingFile);
    inspectCommand->add_option("--expect", inspect.expect, "records each parameter file must hold")
        ->check(CLI::NonNegativeNumber);
    // Takes exactly two paths; --diff with a single file is a parse error, so runInspect sees
    // either none or a pair.
    inspectCommand->add_option("--diff", inspect.diff, "compare two parameter files A B")
        ->expected(2)
        ->check(CLI::ExistingFile);

    sensorsim::SchemeFileOptions exportOptions;
    exportOptions.host.root.dataDir = sensorsim::defaultDataDir();
    CLI::App* exportCommand = app.add_subcommand(
        "export", "one user scheme of a camera root as a text (to FILE or standard output)");
    // The last argument makes --root required, as the scheme has to come from a root that exists
    // beyond this run.
    addCameraOptions(exportCommand, exportOptions.host, true);
    exportCommand->add_option("--scheme", exportOptions.scheme, "user scheme")->capture_default_str();
    exportCommand->add_option("file", exportOptions.file, "output file (default: standard output)");

    sensorsim::SchemeFileOptions importOptions;
    importOptions.host.root.dataDir = sensorsim::defaultDataDir();
    CLI::App* importCommand = app.add_subcommand(
        "import",
        "check an exported scheme and store it in a user scheme of a camera root; exit 1 when refused");
    addCameraOptions(importCommand, importOptions.host, true);
    importCommand->add_option("--scheme", importOptions.scheme, "user scheme")->capture_default_str();
    // Export shares this structure but may leave the file empty to mean standard output. Import
    // has no such fallback, so its file is required and must exist.
    importCommand->add_option("file", importOptions.file, "exported scheme")
        ->required()
        ->check(CLI::ExistingFile);

    sensorsim::SnapshotOptions snapshot;
    snapshot.host.root.dataDir = sensorsim::defaultDataDir();
    CLI::App* snapshotCommand = app.add_subcommand(
        "snapshot", "the picture the camera's settings make, as a JPEG file (the pipeline's rendered frame)");
    addCameraOptions(snapshotCommand, snapshot.host);
    snapshotCommand->add_option("--at", snapshot.at,
                                "virtual clock HH:MM (default 12:00)");
    // Unlike --channel or --port, this option has no validator: a width of 100 parses and reaches
    // runSnapshot as given.
    snapshotCommand->add_option("--width", snapshot.width,
                                "frame width in pixels, 160 to 1920 (default 1280); the height follows the "
                                "sensor's aspect");
    snapshotCommand->add_option("--daynight", snapshot.dayNight,
                                "the day/night state the pipeline reports (0 day, 1 night), before the pass");
    snapshotCommand->add_option("file", snapshot.file, "output JPEG file")->required();

    // CLI11 reports a misspelt subcommand only as a missing one; name it.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string name = argv[1];
        bool known = false;
        // The empty filter makes CLI11 return all registered subcommands. Called without an
        // argument, get_subcommands would list only parsed ones, and there are none before parse.
        for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == name;
        if (!known) {
            // The names in this message are written by hand, whereas the test above uses the
            // registered ones. A new subcommand has to be added here too.
            std::cerr << "unknown subcommand '" << name
                      << "' (demo, shell, serve, style, inspect, export, import, snapshot; see --help)"
                      << std::endl;
            return kUsageError;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);  // prints help, or the message
        // Help and version arrive as exceptions with code 0. CLI11's various nonzero codes, for a
        // missing option or a failed validator alike, are folded into the one usage status.
        return code == 0 ? 0 : kUsageError;
    }

    if (demoCommand->parsed())
        return resolveProfile(demo.profileFile, demo.root.dataDir) ? sensorsim::runDemo(demo) : kUsageError;
    if (shellCommand->parsed()) {
        if (!resolveProfile(shell.profileFile, shell.root.dataDir)) return kUsageError;
        // isatty gives 1 only for a terminal; a pipe, a file or an error gives 0. The shell is
        // thus told whether a person is typing or a script is being read.
        const int status = sensorsim::runShell(shell, STDIN_FILENO, isatty(STDIN_FILENO) == 1);
        // Once an interrupt was seen, the shell's own status is dropped, so leaving it with Ctrl-C
        // counts as a normal end.
        return sensorsim::interrupted() ? 0 : status;
    }
    if (serveCommand->parsed()) {
#ifdef SENSOR_SIM_SERVE
        if (!resolveProfile(serve.host.profileFile, serve.host.root.dataDir)) return kUsageError;
        return sensorsim::runServe(serve);
#else
        // The subcommand and its options are registered in either build, so the help stays the
        // same and the user gets this reason. The status is 1 because the command line itself was
        // valid.
        std::cerr << "sensor-sim serve: this build has no HTTP server (libmicrohttpd was not found)"
                  << std::endl;
        return 1;
#endif
    }
    if (styleCommand->parsed())
        return resolveProfile(style.profileFile, style.dataDir) ? sensorsim::runStyle(style) : kUsageError;
    if (exportCommand->parsed())
        return resolveProfile(exportOptions.host.profileFile, exportOptions.host.root.dataDir)
                   ? sensorsim::runExport(exportOptions)
                   : kUsageError;
    if (importCommand->parsed())
        return resolveProfile(importOptions.host.profileFile, importOptions.host.root.dataDir)
                   ? sensorsim::runImport(importOptions)
                   : kUsageError;
    if (snapshotCommand->parsed())
        return resolveProfile(snapshot.host.profileFile, snapshot.host.root.dataDir)
                   ? sensorsim::runSnapshot(snapshot)
                   : kUsageError;
    // Reached only for inspect, since the other subcommands have returned above. Giving --expect
    // alone also ends here, because it names no file to decode.
    if (inspect.files.empty() && inspect.diff.empty()) {
        std::cerr << "inspect: give FILE... or --diff A B\n" << inspectCommand->help();
        return kUsageError;
    }
    return sensorsim::runInspect(inspect);
}

}  // namespace

int main(int argc, char** argv) {
    sensorsim::watchInterrupts();  // before any thread starts
    // A named object, so that it lives until run has returned; an unnamed temporary would be
    // destroyed at the semicolon. run returns its statuses and does not call exit, which lets this
    // destructor run.
    sensorsim::PlainOutput plain;
    return run(argc, argv);
}
