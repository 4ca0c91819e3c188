// Style preview for style authors: the merged style, the dynamic style and the factory
// set that the library makes for one device family, channel and module detail text.
//
// What the diversity rules changed is found by running the same system configuration
// a second time on a root whose diversity documents hold no rule: that gives the style
// document exactly as the library chose and loaded it.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <sensordll/SensorDebug.h>
#include <sensordll/SensorStyle.h>
#include <sensordll/SensorSysConf.h>

#include "Commands.h"
#include "KeyNames.h"
#include "OutputCapture.h"
#include "StyleReport.h"

namespace sensorsim {

namespace {

// chosenDocument tries these in order, so if two documents have the same content the earlier one
// is named.
const char* const kStyleDocuments[] = {
    SNS_STYLE_DIR "style/Style.xml",
    SNS_STYLE_DIR "style/Style_dome.xml",
    SNS_STYLE_DIR "style/Style_Thermal.xml",
};
// runStyle overwrites each of these on the second root, so whichever one the library picks there
// holds no rule.
const char* const kDiversityDocuments[] = {
    SNS_STYLE_DIR "styleDiversity/StyleDiversity.xml",
    SNS_STYLE_DIR "styleDiversity/StyleDiversity_dome.xml",
    SNS_STYLE_DIR "styleDiversity/StyleDiversity_Thermal.xml",
};
// Room for the factory set; the library reports a longer set instead of writing past it.
const u32 kFactoryCapacity = 4096;

// The results of one configure call, copied out of the library's structures. dynamic and factory
// stay empty when the call was made without the dynamic part.
struct StyleRun {
    std::string merged;
    std::string dynamic;
    std::vector<KeyVal> factory;
    std::string output;  // what the library printed
};

// The unit's machine information with another device type.
bool writeMachineInfo(const CameraRoot& root, int deviceType) {
    // The model and code already on the root are read first, because the text written below
    // carries them over; the device type is the one value that is replaced.
    MachineInfo sample;
    SystemInfoParser::parseMachineInfo(root.path(SNS_MACHINE_INFO_FILE), sample);
    std::ostringstream ini;
    ini << "[machine]\ndeviceType=" << deviceType << "\nhardwareModel=" << sample.getHardwareModel()
        << "\nhardwareCode=" << sample.getHardwareCode() << "\n";
    return root.writeFile(SNS_MACHINE_INFO_FILE, ini.str());
}

// Runs one full cycle of the library's configuration on the given root: activate it, initialise,
// copy the results, uninitialise. Activation comes first so that the library works on this root
// and not on the one used by the previous call.
StyleRun configure(const CameraRoot& root, const StyleOptions& options, bool withDynamic) {
    ModuleConfigure module;
    module.setDetail(options.detail);
    root.activate();
    StyleRun run;
    SysConfig config{};
    StdoutCapture capture;
    initSysConf(options.channel, module, &config);
    // A null style leaves merged empty; assigning a null pointer to a std::string would be
    // undefined. The copy is made before uinitSysConf, as are the two calls below that take the
    // same pointer.
    if (config.szUIStyle) run.merged = config.szUIStyle;
    if (withDynamic) {
        getDnaStyle(options.channel, config.szUIStyle, run.dynamic, true);
        // The vector is grown first because the library writes straight into its storage, then cut
        // to the number reported. With 120 settings it goes from 4096 entries to 120.
        run.factory.resize(kFactoryCapacity);
        u32 count = 0;
        getFctData(options.channel, config.szUIStyle, run.factory.data(), &count, true, kFactoryCapacity);
        run.factory.resize(count);
    }
    uinitSysConf(&config);
    // Finished after uinitSysConf, so that lines printed while uninitialising are part of the
    // output and of the assertion count.
    run.output = capture.finish();
    return run;
}

// Finds the source document by content, since the configuration does not name it. loaded has to
// come from the run without diversity rules: a style changed by a rule would match no document.
// Comparing canonical forms ignores layout, and the test for empty keeps a style that does not
// parse from matching a document that does not parse either.
std::string chosenDocument(const CameraRoot& root, const std::string& loaded) {
    const std::string canonical = canonicalXml(loaded);
    for (const char* document : kStyleDocuments)
        if (!canonical.empty() && canonicalXml(root.readFile(document)) == canonical) return document;
    return "(none of the style documents; see the library output)";
}

void printTabChanges(std::ostream& out, const TabChanges& changes) {
    out << "diversity rules:";
    if (changes.empty()) out << " no tab changed";
    out << "\n";
    for (const std::string& key : changes.removed) out << "  tab removed: " << key << "\n";
    for (const std::string& key : changes.added) out << "  tab added: " << key << "\n";
    for (const std::string& key : changes.replaced) out << "  tab replaced: " << key << "\n";
}

// setw holds for one output only, while left and right persist on the stream, so the alignment is
// set anew for the key and the value on each row.
void printFactorySet(std::ostream& out, const std::vector<KeyVal>& factory) {
    out << "== factory set: " << factory.size() << " settings ==\n";
    for (const KeyVal& kv : factory)
        out << "  " << std::left << std::setw(40) << keyLabel(kv.key) << std::right << std::setw(8)
            << kv.value << "\n";
}

}  // namespace

// Prepares two roots that differ only in their diversity documents, configures the library on
// each, then prints the comparison, the styles and the library's output. Failures in preparation
// return at once; assertions and styles that do not parse are reported after the printing, so that
// the author still sees what was produced.
int runStyle(const StyleOptions& options) {
    if (options.channel < 1 || options.channel > iasim::kChannelCount) {
        std::cerr << "sensor-sim style: channel " << options.channel << " is not 1 or 2" << std::endl;
        return 1;
    }
    std::string error;
    iasim::SensorProfile profile = iasim::defaultProfile();
    if (!options.profileFile.empty() && !iasim::loadProfileFile(options.profileFile, profile, error)) {
        std::cerr << "sensor-sim style: " << options.profileFile << ": " << error << std::endl;
        return 1;
    }
    RootOptions rootOptions;
    rootOptions.dataDir = options.dataDir;
    // The second root is created only if the first succeeded, so error still holds the reason for
    // the first failure.
    std::unique_ptr<CameraRoot> root = CameraRoot::create(rootOptions, error);
    std::unique_ptr<CameraRoot> plain = root ? CameraRoot::create(rootOptions, error) : nullptr;
    if (!root || !plain) {
        std::cerr << "sensor-sim style: " << error << std::endl;
        return 1;
    }
    bool written =
        writeMachineInfo(*root, options.deviceType) && writeMachineInfo(*plain, options.deviceType);
    // The write stands to the left of &&, so every document is attempted even after one has
    // failed, and a single failure keeps written false.
    for (const char* document : kDiversityDocuments)
        written = plain->writeFile(document, "<noRules/>\n") && written;
    if (!written) {
        std::cerr << "sensor-sim style: cannot prepare the camera roots" << std::endl;
        return 1;
    }
    iasim::reset();
    // Options count channels from 1 and the simulated pipeline from 0, so channel 2 sets index 1.
    // The profile is set once, ahead of both runs, so that a difference between them comes from
    // the rules and not from the sensor.
    iasim::setProfile(options.channel - 1, profile);

    // Only the merged style of this run is used, so the dynamic style and factory set are not
    // asked for.
    const StyleRun before = configure(*plain, options, false);
    const StyleRun run = configure(*root, options, true);

    std::cout << "device type " << options.deviceType << ", channel " << options.channel << ", detail \""
              << options.detail << "\", sensor " << profile.name << "\n";
    std::cout << "style document: " << chosenDocument(*root, before.merged) << "\n";
    // Each style is read only if the one before it parsed. error therefore keeps the first reason,
    // and a filled dynamicStyle implies that the other two are filled as well, which the
    // dereferences below rely on.
    const auto beforeStyle = readStyle(before.merged, error);
    const auto mergedStyle = beforeStyle ? readStyle(run.merged, error) : std::nullopt;
    const auto dynamicStyle = mergedStyle ? readStyle(run.dynamic, error) : std::nullopt;
    if (dynamicStyle) {
        printTabChanges(std::cout, compareTabs(*beforeStyle, *mergedStyle));
        std::cout << "sensor adaptation:\n";
        printSensorChanges(std::cout, *mergedStyle, *dynamicStyle,
                           compareSettings(*mergedStyle, *dynamicStyle));
    } else {
        std::cout << "the styles cannot be compared: " << error << "\n";
    }

    // One write, so that what the tool pumps to standard output cannot land inside it.
    const auto cannotWrite = [&options] {
        std::cerr << "sensor-sim style: cannot write " + options.outFile + ": " + std::strerror(errno) + "\n"
                  << std::flush;
        return 1;
    };
    std::ofstream file;
    if (!options.outFile.empty()) {
        file.open(options.outFile, std::ios::binary | std::ios::trunc);
        if (!file) return cannotWrite();
    }
    // The styles and the factory set go to the file when one is named. The comparison above and
    // the library output below go to standard output in either case.
    std::ostream& out = options.outFile.empty() ? std::cout : file;
    out << "== merged style ==\n" << run.merged << "\n== dynamic style ==\n" << run.dynamic << "\n";
    printFactorySet(out, run.factory);
    if (!options.outFile.empty()) {
        // Flushing brings out errors that buffering would hide until the file is closed, before
        // success is announced.
        if (!file.flush()) return cannotWrite();
        std::cout << "merged style, dynamic style and factory set written to " << options.outFile << "\n";
    }

    const std::vector<std::string> lines = plainLines(run.output);
    std::cout << "== library output: " << lines.size() << " lines ==\n";
    for (const std::string& line : lines) std::cout << line << "\n";
    // An assertion fails the command even when all styles were made; an output file already
    // written is kept.
    const int assertions = assertionCount(run.output);
    if (assertions > 0) {
        std::cout << "FAILED: " << assertions << " assertion(s) reported by the library" << std::endl;
        return 1;
    }
    if (!dynamicStyle) {
        std::cout << "FAILED: the styles do not parse" << std::endl;
        return 1;
    }
    std::cout << std::flush;
    return 0;
}

}  // namespace sensorsim
