// Parameter and version files decoded into key names and values, checked for their
// size, and compared.

#include <iomanip>
#include <iostream>

#include <sensordll/SensorTypes.h>

#include "Commands.h"
#include "KeyNames.h"
#include "ParamFile.h"

namespace sensorsim {

namespace {

// Decodes parameter and version files for the inspect command and compares two parameter files.
// runInspect sends every listed file through inspectFile, which uses the name test to pick the
// version reader or the record reader, and then passes the optional pair to diffFiles. Findings go
// to standard output, and the numeric results are merged into one exit code. No state is kept
// between files.
bool isVersionFile(const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string versionName =
        std::string(SNS_VERSION_FILE).substr(std::string(SNS_VERSION_FILE).rfind('/') + 1);
    return name == versionName;
}

// 0 when the file is sound, 1 when it is flagged.
int inspectFile(const std::string& path, int expect) {
    if (isVersionFile(path)) {
        std::string error;
        const auto version = readVersionFile(path, &error);
        if (!version) {
            std::cout << path << ": WRONG: " << error << std::endl;
            return 1;
        }
        std::cout << path << ": version file, version " << *version << std::endl;
        return 0;
    }
    // The records are listed before the size checks run, so a flagged file still shows what could
    // be decoded.
    const ParamFile file = readParamFile(path);
    if (!file.readable) {
        std::cout << path << ": WRONG: cannot read the file" << std::endl;
        return 1;
    }
    std::cout << path << ": " << file.bytes.size() << " bytes, " << file.records.size() << " records"
              << std::endl;
    for (size_t i = 0; i < file.records.size(); ++i)
        std::cout << std::setw(5) << i << "  " << describeRecord(file.records[i]) << std::endl;
    int flagged = 0;
    // A file of 27 bytes, for example, gives three whole records and 3 trailing bytes, and is
    // flagged.
    if (file.trailingBytes != 0) {
        std::cout << path << ": WRONG size: " << file.bytes.size() << " bytes is not a multiple of 8 ("
                  << file.trailingBytes << " bytes after the last record)" << std::endl;
        flagged = 1;
    }
    // A negative expect skips this test. The sign is tested before the cast, since -1 as size_t
    // would be a huge count.
    if (expect >= 0 && file.records.size() != static_cast<size_t>(expect)) {
        std::cout << path << ": WRONG size: " << file.records.size() << " records, expected " << expect
                  << std::endl;
        flagged = 1;
    }
    return flagged;
}

// 0 when the files hold the same settings, 1 when they differ, 2 when one is unreadable.
int diffFiles(const std::string& a, const std::string& b) {
    const ParamFile fa = readParamFile(a), fb = readParamFile(b);
    // Stops at the first unreadable file, A before B, so no comparison is made against missing
    // data.
    for (const ParamFile* f : {&fa, &fb}) {
        if (!f->readable) {
            std::cout << f->path << ": cannot read the file" << std::endl;
            return 2;
        }
    }
    const RecordDiff diff = diffRecords(fa.records, fb.records);
    std::cout << "A " << a << ": " << fa.records.size() << " records\nB " << b << ": " << fb.records.size()
              << " records" << std::endl;
    for (const auto& c : diff.changed)
        std::cout << "  differs: " << keyLabel(c.key) << "  A " << c.a << "  B " << c.b << std::endl;
    for (const Record& r : diff.onlyInA) std::cout << "  only in A: " << describeRecord(r) << std::endl;
    for (const Record& r : diff.onlyInB) std::cout << "  only in B: " << describeRecord(r) << std::endl;
    // Leftover bytes are only mentioned; the result depends on the decoded records alone.
    if (fa.trailingBytes || fb.trailingBytes)
        std::cout << "  (a file is not a whole number of records)" << std::endl;
    std::cout << (diff.empty() ? "same settings" : "the files differ") << std::endl;
    return diff.empty() ? 0 : 1;
}

}  // namespace

int runInspect(const InspectOptions& options) {
    int result = 0;
    for (const std::string& path : options.files) result |= inspectFile(path, options.expect);
    if (!options.diff.empty()) {
        const int diff = diffFiles(options.diff[0], options.diff[1]);
        // The file results are 0 or 1, while the comparison can give 2. Taking the larger lets an
        // unreadable file outrank a flagged one: 1 and 2 give 2.
        result = std::max(result, diff);
    }
    return result;
}

}  // namespace sensorsim
