// The video-stream module and the library end to end: a controller started on a copy of
// the camera root, with the values the pipeline holds read back.
#include <sys/stat.h>

#include <algorithm>

#include <sensordll/SensorParamFile.h>
#include <sensordll/platform/KvTime.h>

#include "Checks.h"
#include "KeyTable.h"
#include "Pipeline.h"

namespace compliance {
namespace {

// Size in bytes, or -1 when the file cannot be examined, so a caller can tell a missing file from
// an empty one.
long long fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The failure for assertions the library reported, or false when there were none.
bool assertionsIn(Session& session, const std::string& during, Result& failure) {
    // Taking the assertions also uses them up: a second call in the same check sees just the ones
    // reported since. Failure is written only when there is something to report.
    const std::vector<std::string> conditions = session.takeAssertions();
    if (conditions.empty()) return false;
    // Only the first condition is quoted, the rest are counted: three conditions end in "(and 2
    // more)".
    std::string found = "the library asserted " + conditions.front();
    if (conditions.size() > 1) found += " (and " + std::to_string(conditions.size() - 1) + " more)";
    failure = fail("no assertion from the library " + during, found,
                   "its assertion lines name the platform call that misbehaved");
    return true;
}

// A plain setting of the current scheme with at least `count` other values, brightness
// first when the unit offers it; false when there is none.
bool pickSetting(Context& c, Session& session, size_t count, Offered& picked, std::vector<int>& values) {
    std::vector<Offered> offered;
    Result ignored;
    // The reason in ignored is dropped on purpose of the return type: callers see false and answer
    // ok with a note that there is no plain setting.
    if (!offeredCommands(c, offered, ignored)) return false;
    // The partition is stable, so the settings after brightness keep the order in which they were
    // offered.
    std::stable_partition(offered.begin(), offered.end(),
                          [](const Offered& o) { return o.key == KEY_BRIGHTNESS; });
    for (const Offered& o : offered) {
        int stored = 0;
        // Remembered before any check can change the command, so that the context can set it back
        // at its end. Settings passed over below are remembered too.
        c.remember(o.cmd);
        if (!session.controller().getParameter(o.key, stored)) continue;
        values = otherValues(c, session, o.key, stored);
        // Until this holds, values is overwritten for each candidate, so after a false return it
        // may hold a list that is too short. Callers read values and picked only after true.
        if (values.size() >= count) {
            picked = o;
            return true;
        }
    }
    return false;
}

// The number of the scheme the controller works on now. It starts from -1, which matches no scheme
// the checks wait for, in case the controller leaves it unset.
int currentScheme(Session& session) {
    int scheme = -1;
    session.controller().getParamScheme(scheme);
    return scheme;
}

// The value a parameter file holds for a key; false when it holds none.
bool storedInFile(Session& session, int scheme, int key, int& value) {
    // Two paths are in use: the library gets the device path, while the size is taken from the
    // host path in the copy.
    std::string name = session.schemeDevicePath(scheme);  // the library resolves it in the copy
    const long long size = fileSize(session.path(name.c_str()));
    // Covers the missing file (-1) and the empty one (0), so the buffer below has a size that
    // makes sense.
    if (size <= 0) return false;
    // The buffer is sized by the file itself, in whole records; bytes that do not fill a record at
    // the end are not counted.
    std::vector<KeyVal> records(static_cast<size_t>(size) / sizeof(KeyVal));
    if (keyValFromFile(&name[0], records.data(), static_cast<u32>(records.size())) != SNS_SUCCESS)
        return false;
    // The first record with the key wins. When no record has it, value keeps what the caller put
    // there, and callers rely on that for their messages and fallbacks.
    for (const KeyVal& r : records)
        if (static_cast<int>(r.key) == key) {
            value = r.value;
            return true;
        }
    return false;
}

}  // namespace

// Asks the video module directly, through the probe, so it needs no controller and works even when
// a session cannot be started.
Result checkStreams(Context& c) {
    std::vector<AVStreamParam> streams;
    c.video().getStreamParams(streams);
    // Tested first because the loop would pass an empty list without a word and the summary reads
    // the first record.
    if (streams.empty())
        return fail(
            "one record per configured stream (the library turns wide dynamic range off for 50 and 60 "
            "frames per second)",
            "no record");
    for (const AVStreamParam& s : streams)
        if (s.getFrameRate() <= 0 || s.getVideoHeight() <= 0)
            return fail("a frame rate and a picture height above 0 in every record",
                        std::to_string(s.getFrameRate()) + " frames per second, " +
                            std::to_string(s.getVideoHeight()) + " lines");
    return ok(std::to_string(streams.size()) + " streams, the first " +
              std::to_string(streams.front().getFrameRate()) + " fps with " +
              std::to_string(streams.front().getVideoHeight()) + " lines");
}

// Changes the mirror mode once, collects what the library tells the video module about it, and
// sets the mode back before judging anything. Every return after the change therefore leaves the
// controller at the mode it had.
Result checkNotifications(Context& c) {
    Result failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    if (c.video().streamQueries() == 0) return fail("the stream query at start-up", "none");
    ISensorController& ctrl = session->controller();
    int mirror = 0;
    int corridor = 0;
    ctrl.getMirrorValue(mirror);
    ctrl.getBeaway(corridor);
    // The value has to differ from the current one, so that there is a real change to notify: mode
    // 0 goes to 3, and mode 2, for example, goes to 0.
    const int wanted = mirror == 0 ? 3 : 0;  // 3 is never swapped by the corridor mode
    // Discards notes from start-up and from earlier checks; those taken after the call belong to
    // the call.
    c.video().takeNotes();
    const int r = ctrl.setParameter(KEY_MIRROR, wanted, true);
    // Taken before the mode is set back, as that second change notifies the module too and its
    // note would mix with the one under test.
    const std::vector<ProbeVideoModule::Note> notes = c.video().takeNotes();
    ctrl.setParameter(KEY_MIRROR, mirror, true);
    // The notes of setting the mode back are thrown away, so a later check does not find them.
    c.video().takeNotes();
    // A thermal device is expected to notify on channel 1 whatever channel the tool was given;
    // other devices use the tool's channel.
    const int expectedChannel =
        c.unit().machine.getDeviceType() == DeviceType::THERMAL_DEVICE ? 1 : c.channel();
    // Notes with other keys may stand before or after this one and are passed over; the first
    // mirror note is judged.
    const auto note = std::find_if(notes.begin(), notes.end(),
                                   [](const ProbeVideoModule::Note& n) { return n.key == IA_CMD_UI_MIRROR; });
    if (note == notes.end())
        return fail("the mirror mode (2384) notified to the video module", "no notification");
    if (note->channel != expectedChannel || note->value != wanted)
        return fail(
            "the mirror mode " + std::to_string(wanted) + " on channel " + std::to_string(expectedChannel),
            "value " + std::to_string(note->value) + " on channel " + std::to_string(note->channel));
    // The note also carries the module's answer, so a refusal is told apart from a wrong channel
    // or value, which was ruled out just above.
    if (note->result != 0)
        return fail(
            "the video module answers 0 to the mirror mode on channel " + std::to_string(expectedChannel),
            "it answered " + std::to_string(note->result),
            "the library logs an assertion for every notification it refuses");
    // Looked at before the return value, since an assertion names the cause more closely than a
    // bare number.
    if (assertionsIn(*session, "while it set the mirror mode", failure)) return failure;
    if (r != 0)
        return fail("setParameter(KEY_MIRROR, " + std::to_string(wanted) + ") returns 0", std::to_string(r));
    return ok("mirror mode on channel " + std::to_string(expectedChannel) + ", answered 0");
}

// Starting the session is itself the step under test; what follows looks at the traces it left:
// the status, the assertions, one parameter file per scheme and the version.
Result checkStart(Context& c) {
    Result failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    if (session->controller().getSensorStatus() != 1)
        return fail("getSensorStatus() 1 after init()",
                    std::to_string(session->controller().getSensorStatus()));
    if (assertionsIn(*session, "at start-up", failure)) return failure;
    // A parameter file holds one record per setting, so its size follows from the number of
    // settings: with 40 settings it is 40 times the size of a KeyVal. The current scheme's count
    // serves for all schemes.
    const long long expected = static_cast<long long>(session->currentScheme().size() * sizeof(KeyVal));
    for (int scheme = 0; scheme < session->schemeCount(); ++scheme) {
        const long long size = fileSize(session->path(session->schemeDevicePath(scheme).c_str()));
        // A missing file comes back as -1, which never equals the expected size, so it fails here
        // as well and is reported as "none".
        if (size != expected)
            return fail("a parameter file of " + std::to_string(expected) + " bytes for scheme " +
                            std::to_string(scheme),
                        size < 0 ? "none" : std::to_string(size) + " bytes");
    }
    u32 version = 0;
    if (getVersion(&version) != 0) return fail("the version file written", "getVersion() fails");
    return ok(std::to_string(session->schemeCount()) + " parameter files of " + std::to_string(expected) +
              " bytes, version " + std::to_string(version));
}

// Follows one setting all the way: through setParameter() into the pipeline and the scheme, then
// through flush() into the parameter file. Each station is read back by its own path, so the
// failure tells where the value got lost.
Result checkApplyStore(Context& c) {
    Result failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    Offered setting;
    std::vector<int> values;
    if (!pickSetting(c, *session, 1, setting, values)) return ok("no plain setting to change");
    ISensorController& ctrl = session->controller();
    const std::string name = describeKey(setting.key);
    const int value = values.front();
    const int r = ctrl.setParameter(setting.key, value, true);
    if (r != 0)
        return fail("setParameter(" + name + ", " + std::to_string(value) + ") returns 0", std::to_string(r));
    int inPipeline = 0;
    iaGet(c, setting.cmd, inPipeline);
    int read = 0;
    ctrl.getParameter(setting.key, read);
    // The pipeline is asked past the controller, by its command, and the scheme through the
    // controller; both must agree with the value set.
    if (inPipeline != value || read != value)
        return fail(name + " " + std::to_string(value) + " in the pipeline and from getParameter()",
                    std::to_string(inPipeline) + " in the pipeline, " + std::to_string(read) +
                        " from getParameter()");
    // The file is read next, so the scheme has to be written out first.
    const int flushed = ctrl.flush();
    if (flushed != 0) return fail("flush() returns 0", std::to_string(flushed));
    int stored = 0;
    const int scheme = currentScheme(*session);
    // When the file has no record of the key, stored is still 0 and the message shows that 0.
    if (!storedInFile(*session, scheme, setting.key, stored) || stored != value)
        return fail("the parameter file of scheme " + std::to_string(scheme) + " holds " + name + " " +
                        std::to_string(value),
                    "it holds " + std::to_string(stored));
    if (assertionsIn(*session, "while applying and storing", failure)) return failure;
    return ok(name + " " + std::to_string(value) + " applied, read back and stored in scheme " +
              std::to_string(scheme));
}

// Gives schemes 0 and 1 different values of one setting, puts the controller on the wrong scheme
// and waits for the worker to correct it. Readings are gathered first, the controller is set back,
// and only then are they judged.
Result checkDayNightSwitch(Context& c) {
    Result failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    if (session->schemeCount() < 2) return ok("one user scheme: nothing to switch");
    Offered setting;
    std::vector<int> values;
    if (!pickSetting(c, *session, 2, setting, values))
        return ok("no plain setting to tell the schemes apart");
    ISensorController& ctrl = session->controller();
    // Scheme 0 and 1 hold different values of the setting, then the day/night rule decides.
    ctrl.setParamMode(0);
    // The scheme is chosen before the value is set because setParameter() works on the current
    // scheme. Scheme 0 gets values[0] and scheme 1 gets values[1].
    for (int scheme = 0; scheme < 2; ++scheme) {
        ctrl.setParamScheme(scheme);
        ctrl.setParameter(setting.key, values[scheme], true);
    }
    ctrl.setParamScheme(0);
    ctrl.setParameter(KEY_SCHEME_MODE, 2, true);
    int state = 0;
    const int r = iaGet(c, IA_CMD_DN_STATE, state);
    // Any state other than 0 calls for scheme 1, and state 0 for scheme 0.
    const int wanted = state != 0 ? 1 : 0;
    // Without the wrong scheme in place the wait could end at once, with no switch made by the
    // worker. With state 0 the wanted scheme is 0, so 1 is set here.
    ctrl.setParamScheme(1 - wanted);  // a host's choice that the next pass undoes
    ctrl.setParamMode(1);
    const long long begin = KvMonotonicTime::getMicroseconds();
    // Polls about every 100 ms and gives up after 5,000,000 us, which is 5 s. The time is measured
    // on the monotonic clock, so setting the date meanwhile does not change the limit.
    while (currentScheme(*session) != wanted && KvMonotonicTime::getMicroseconds() - begin < 5000000)
        c.pause(100);
    // Read again because the loop ends both on success and on timeout.
    const int reached = currentScheme(*session);
    const long long took = KvMonotonicTime::getMicroseconds() - begin;
    int inPipeline = 0;
    // Has to be read before the clean-up, which selects scheme 0 and may change the value in the
    // pipeline.
    iaGet(c, setting.cmd, inPipeline);
    // The mode goes first, so that the automatic choice is off before scheme 0 is selected. The
    // clean-up comes before the first return below, so failures go through it too.
    ctrl.setParamMode(0);
    ctrl.setParamScheme(0);
    ctrl.setParameter(KEY_SCHEME_MODE, 0, true);
    // A failed query comes first: without a valid state the wanted scheme means nothing.
    if (r != 0) return fail("the day/night state answers 0", std::to_string(r));
    if (reached != wanted)
        return fail("the worker switches to scheme " + std::to_string(wanted) +
                        " within 5 s of the day/night state " + std::to_string(state),
                    "scheme " + std::to_string(reached) + " after " + std::to_string(took / 1000) + " ms",
                    "the worker's pass: a one-second wait on the platform's clock, then the state query");
    // Reaching the scheme number is not enough; the value stored for that scheme above must have
    // been applied too.
    if (inPipeline != values[wanted])
        return fail(describeKey(setting.key) + " " + std::to_string(values[wanted]) + " of scheme " +
                        std::to_string(wanted) + " in the pipeline after the switch",
                    std::to_string(inPipeline));
    if (assertionsIn(*session, "while switching", failure)) return failure;
    return ok("scheme " + std::to_string(wanted) + " for day/night state " + std::to_string(state) +
              " after " + std::to_string(took / 1000) + " ms, its values in the pipeline");
}

// Two ways back are tried in turn: restore() brings the scheme's value back into the pipeline, and
// resetToLastParameters() brings the file's value back into both the scheme and the pipeline.
Result checkRestore(Context& c) {
    Result failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    Offered setting;
    std::vector<int> values;
    if (!pickSetting(c, *session, 2, setting, values)) return ok("no plain setting to restore");
    ISensorController& ctrl = session->controller();
    const std::string name = describeKey(setting.key);
    int stored = 0;
    ctrl.getParameter(setting.key, stored);
    // Written straight to the pipeline, past the controller, so the scheme still holds the stored
    // value for restore() to bring back.
    iaSet(c, setting.cmd, values[0]);  // the pipeline moved away from the scheme
    const int restored = ctrl.restore(setting.key);
    int inPipeline = 0;
    iaGet(c, setting.cmd, inPipeline);
    if (restored != 0 || inPipeline != stored)
        return fail(
            "restore(" + name + ") returns 0 and the pipeline holds the stored " + std::to_string(stored),
            "restore() " + std::to_string(restored) + ", the pipeline " + std::to_string(inPipeline));
    // Writes the scheme out, so that the file has a known state for the second half.
    ctrl.flush();
    // Starts as the scheme's value, which stays in force when the file gives no record for the
    // key.
    int inFile = stored;
    storedInFile(*session, currentScheme(*session), setting.key, inFile);
    // The new value must differ from the file's, or the reload would have nothing to undo. With 50
    // in the file and the values 50 and 51, the second one is taken.
    const int changed = values[0] != inFile ? values[0] : values[1];
    ctrl.setParameter(setting.key, changed, true);
    // No flush() stands between the change and this call: the file must still hold the old value
    // for the reload to bring back.
    const bool reloaded = ctrl.resetToLastParameters();
    iaGet(c, setting.cmd, inPipeline);
    int read = 0;
    ctrl.getParameter(setting.key, read);
    if (!reloaded || inPipeline != inFile || read != inFile)
        return fail("resetToLastParameters() puts " + name + " " + std::to_string(inFile) +
                        " of the parameter file back in the pipeline and the scheme",
                    std::string(reloaded ? "" : "it returned false, ") + "the pipeline " +
                        std::to_string(inPipeline) + ", the scheme " + std::to_string(read));
    if (assertionsIn(*session, "while restoring", failure)) return failure;
    return ok(name + " restored and reloaded");
}

// Moves a setting away from its factory value, in the file as well, then expects the reset to
// bring the factory value into the pipeline, the scheme and a newly written file.
Result checkFactoryReset(Context& c) {
    Result failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    Offered setting;
    std::vector<int> values;
    if (!pickSetting(c, *session, 1, setting, values)) return ok("no plain setting to reset");
    const auto found = session->style().find(setting.key);
    // The style document is the only source for the expected value; without one there the reset
    // cannot be judged.
    if (found == session->style().end() || !found->second.hasValue)
        return ok("no factory value in the style");
    const int factory = found->second.value;
    ISensorController& ctrl = session->controller();
    // Prefers a value that differs from the factory one: with factory 50 and the values 50 and 60
    // it takes 60. If the only value on offer is the factory one, that is used, and the check then
    // shows no more than that the reset keeps it.
    int other = values.front() != factory ? values.front() : (values.size() > 1 ? values[1] : factory);
    ctrl.setParameter(setting.key, other, true);
    // Puts the changed value into the file too, so that the factory value found there later must
    // come from the reset.
    ctrl.flush();
    if (!ctrl.resetParameters()) return fail("resetParameters() returns true", "false");
    if (ctrl.getSensorStatus() != 1) return fail("the controller started again after the reset", "status 0");
    int inPipeline = 0;
    iaGet(c, setting.cmd, inPipeline);
    int read = 0;
    ctrl.getParameter(setting.key, read);
    if (inPipeline != factory || read != factory)
        return fail(
            describeKey(setting.key) + " at its factory value " + std::to_string(factory) +
                " after the reset",
            std::to_string(inPipeline) + " in the pipeline, " + std::to_string(read) + " in the scheme",
            "the reset removes the parameter files with a shell command and starts the worker again");
    // Starts as the changed value, which is what the message shows when the file has no record of
    // the key.
    int inFile = other;
    if (!storedInFile(*session, currentScheme(*session), setting.key, inFile) || inFile != factory)
        return fail("the parameter file written anew with the factory value " + std::to_string(factory),
                    "it holds " + std::to_string(inFile));
    if (assertionsIn(*session, "during the factory reset", failure)) return failure;
    return ok("worker stopped and started, " + describeKey(setting.key) + " back at " +
              std::to_string(factory));
}

}  // namespace compliance
