// The table of checks: id, one-line name, function. The order is the order they run in:
// the pipeline and end-to-end checks start a controller, which needs the unit's
// configuration and the framework services before it.
#include "Checks.h"

namespace compliance {

// Hands out one shared table by reference. Callers may keep pointers to its rows, as findCheck
// does, because the vector is const and never grows or moves.
const std::vector<Check>& allChecks() {
    // Built on the first call, which the language makes safe for several threads, so no other
    // static object has to be initialised before it. Each row fills a Check in field order: id,
    // name, function. The ids must be unique, since findCheck stops at the first match. Renaming
    // unit.module also means changing the text in Context::session that sends the user to that
    // row.
    static const std::vector<Check> checks = {
        {"unit.machine", "machine information parses, device type known", checkMachineInfo},
        {"unit.module", "module configuration fits the unit, detail fields parse", checkModuleConfig},
        {"files.write-read", "file service writes, reads back, sizes and truncates", checkFileWriteRead},
        {"files.errors", "file service refuses missing and unreadable files with their error codes",
         checkFileErrors},
        {"files.lines", "line reader gives lines without line ends, empty at the end", checkFileLines},
        {"files.rename", "rename replaces an existing file in one step", checkFileRename},
        {"files.sync", "file and directory sync succeed", checkFileSync},
        {"files.space", "parameter directory: free space and write access", checkFileSpace},
        {"files.logger", "logger appends to its file", checkLogger},
        {"time.device", "time of day and date are valid", checkDeviceTime},
        {"time.monotonic", "monotonic clock never goes back", checkMonotonicClock},
        {"time.wait", "waits last their span (the worker's one-second pass)", checkWait},
        {"shell.command", "shell command runs to its end and gives its exit status", checkShellCommand},
        {"threads.worker", "worker thread starts, repeats its body, stops, starts again", checkThread},
        {"threads.lock", "mutex excludes another thread", checkLock},
        {"threads.refcount", "reference-count registry counts per pointer", checkRefCount},
        {"text.split", "text split keeps every piece in order", checkSplit},
        {"ia.commands", "pipeline lists its dynamic commands", checkCommandList},
        {"ia.ranges", "reported ranges are consistent with themselves and the style", checkRanges},
        {"ia.read", "every offered command answers a read", checkReads},
        {"ia.set", "a set within the range is taken and reads back", checkSets},
        {"ia.correct", "corrections rewrite unsupported values to supported ones", checkCorrection},
        {"ia.out-of-range", "unsupported values are corrected or refused, never stored", checkOutOfRange},
        {"ia.unlisted", "commands outside the dynamic list report no range", checkUnlisted},
        {"ia.lens", "lens, exposure and version commands", checkLens},
        {"ia.daynight", "day/night state answers", checkDayNightState},
        {"ia.status", "execution status and sensor check answer", checkStatusQueries},
        {"video.streams", "video module reports its streams", checkStreams},
        {"video.notify", "notifications reach the video module on the expected channel", checkNotifications},
        {"e2e.start", "controller starts: files written, no assertion", checkStart},
        {"e2e.apply-store", "a setting is applied, read back from the pipeline and stored", checkApplyStore},
        {"e2e.daynight", "the worker switches schemes by the day/night state", checkDayNightSwitch},
        {"e2e.restore", "restore and reload put the stored values back in the pipeline", checkRestore},
        {"e2e.reset", "factory reset restarts the controller on factory values", checkFactoryReset},
    };
    // The order of the rows is part of the result; sorting them by id, for example, would put the
    // e2e rows ahead of the unit rows they depend on.
    return checks;
}

// Matches the whole id by content and case: "ia.set" finds its row, while "ia" or "IA.set" finds
// none. A linear search is enough for a table of this size.
const Check* findCheck(const std::string& id) {
    for (const Check& check : allChecks())
        if (id == check.id) return &check;
    // An empty id also ends here, as no row has one, so callers must test the pointer before they
    // use run.
    return nullptr;
}

}  // namespace compliance
