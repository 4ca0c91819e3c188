// The narrated tour. Every value it prints is read back from the controller, the
// simulated pipeline or the camera root; each step checks its own effect and the
// first failed check ends the tour with "FAILED: ...".

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorDebug.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/sim/SimClock.h>

#include "CameraSession.h"
#include "Commands.h"
#include "Interrupt.h"
#include "KeyNames.h"
#include "ParamFile.h"
#include "StyleReport.h"

namespace sensorsim {

namespace {

// These two are paths as the camera knows them. root().path() turns such a path into the real one
// below the camera root, which readParamFile and readVersionFile need.
const char kConfigDir[] = "/mnt/mtd/code/config_file";
const char kUiStyleFile[] = "/tmp/ui_style.xml";

// Thrown by check() alone and caught in runDemo, where it becomes the "FAILED: ..." line and exit
// code 1.
struct DemoFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the text form that CameraSession::setText parses, so {{7,60},{8,70}} gives
// "(7,60)(8,70)". The steps also compare such texts with each other, which makes the order of the
// pairs part of the result.
std::string pairText(const std::vector<std::pair<int, int>>& pairs) {
    std::string text;
    for (const auto& p : pairs) text += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    return text;
}

// The width holds for one output item and is set twice, while the fill character stays in the
// stream: 7 and 5 give "07:05". CameraSession::clock takes its argument in this form.
std::string clockText(int hour, int minute) {
    std::ostringstream out;
    out << std::setfill('0') << std::setw(2) << hour << ':' << std::setw(2) << minute;
    return out.str();
}

// A path without a slash comes back whole, because npos + 1 wraps to 0.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A daily time window of one scheme. The schedule step expects the start minute to belong to it
// and the end minute not to.
struct Window {
    int startHour, startMin, endHour, endMin;
};

// The steps share one camera and build on each other, so their order matters. firstStart records
// the factory files and values, pairTextSet chooses the new brightness and saturation, flushToDisk
// and dayNightLinked store the values that restart later expects from disk, and factoryReset
// compares with what firstStart recorded. A step drives the camera through the session, then takes
// the pipeline calls it caused with newCalls() and checks them.
class Demo {
public:
    explicit Demo(CameraSession& session) : m_session(session), m_host(session.host()) {}

    void run() {
        // restart must stay behind flushToDisk and dayNightLinked, and factoryReset behind
        // firstStart. An interruption is noticed between two steps, so a step that has begun runs
        // to its end or to a failed check.
        for (void (Demo::*part)() : {&Demo::firstStart, &Demo::pairTextSet, &Demo::unchangedSkipped,
                                     &Demo::flushToDisk, &Demo::dayNightLinked, &Demo::timeSchedule,
                                     &Demo::restart, &Demo::lens, &Demo::uiStyle, &Demo::factoryReset}) {
            if (interrupted()) return;
            // The count runs over the life of the host, so the step is judged by the difference. A
            // step that throws never reaches this comparison and reports its own failure instead.
            const int before = m_host.loggedAssertions();
            (this->*part)();
            // A step that made the library assert did not go as it says, whatever it shows.
            check(m_host.loggedAssertions() == before,
                  "the library reported an assertion in this step (" + std::string(SNS_ERROR_LOG_FILE) + ")");
        }
    }
    // Counts the steps begun, since step() raises the number before it prints the title. When
    // run() returns without throwing, this is also the number completed.
    int steps() const { return m_step; }

private:
    CameraRoot& root() { return m_host.root(); }

    void step(const char* title) { std::cout << "\n== " << ++m_step << ". " << title << " ==" << std::endl; }
    static void check(bool ok, const std::string& what) {
        if (!ok) throw DemoFailure(what);
    }

    // Unwraps a result or ends the tour with the session's message. The reference points into the
    // outcome passed in: for a temporary it holds until the end of the full expression, long
    // enough to copy out a member as currentScheme() does. Whoever uses the value longer must keep
    // the outcome in a variable.
    template <typename T>
    static const T& checked(const Outcome<T>& outcome) {
        check(static_cast<bool>(outcome), outcome ? std::string() : outcome.failure().message);
        return *outcome;
    }
    int currentScheme() { return checked(m_session.scheme(std::nullopt)).scheme; }
    // Keys travel as decimal text because the session takes arguments as a user would type them.
    // The call itself can succeed while the entry has no value, so both are checked.
    int value(int key) {
        const auto outcome = m_session.get({std::to_string(key)});
        const std::vector<KeyValue>& values = checked(outcome);
        check(values[0].value.has_value(),
              "getParameter(" + keyLabel(static_cast<uint32_t>(key)) + ") failed");
        return *values[0].value;
    }
    // The values of keys read through the library's id list, as pair text.
    std::string values(const std::vector<int>& keys) {
        std::vector<std::string> tokens;
        for (int key : keys) tokens.push_back(std::to_string(key));
        std::vector<std::pair<int, int>> pairs;
        // Kept in a variable because the loop below walks a vector inside it; a temporary would be
        // gone before the first pass. Values that cannot be read are left out of the text, so a
        // comparison with the expected text then fails.
        const auto outcome = m_session.get(tokens);
        for (const KeyValue& v : checked(outcome))
            if (v.value) pairs.emplace_back(static_cast<int>(v.key), *v.value);
        return pairText(pairs);
    }
    // Two kinds of failure end the tour here: the session refuses the text, which checked()
    // reports, or the library stops at a pair and returns that key negated, which is the nonzero
    // result.
    void apply(const std::string& text) {
        const int result = checked(m_session.setText(text)).result;
        check(result == 0, "setParameters(\"" + text + "\") returned " + std::to_string(result));
    }
    void applyOne(int key, int v) {
        const int result = checked(m_session.set({{std::to_string(key), std::to_string(v)}})).result;
        check(result == 0, "setParameter(" + keyLabel(static_cast<uint32_t>(key)) + ", " + std::to_string(v) +
                               ") returned " + std::to_string(result));
    }
    // Asks which scheme is current afterwards, so a selection that reports success but leaves
    // another scheme current fails too.
    void selectScheme(int scheme) {
        const int now = checked(m_session.scheme(std::to_string(scheme))).scheme;
        check(now == scheme, "setParamScheme(" + std::to_string(scheme) + ") left scheme " +
                                 std::to_string(now) + " current");
    }
    // 0 is manual, where the steps choose the scheme, and 1 automatic, where the worker does.
    void selectMode(int mode) { checked(m_session.mode(std::to_string(mode))); }
    void flushScheme() { checked(m_session.flush()); }
    // One worker pass; the scheme that is current afterwards.
    int workerPass() { return checked(m_session.pass(std::string("1"))).scheme; }
    void setClock(int hour, int minute) { checked(m_session.clock(clockText(hour, minute))); }
    void setDayNight(int state) { checked(m_session.dayNight(std::to_string(state))); }
    // Pipeline calls since the last look.
    std::vector<iasim::Call> newCalls() {
        std::vector<iasim::Call> calls = m_session.callsSince(m_mark);
        // Moving the mark makes each call appear in one look only. Steps therefore also call
        // newCalls() and drop the result, to keep the calls of their preparation out of the next
        // check.
        m_mark = m_session.cursor();
        return calls;
    }

    static void showCalls(const std::vector<iasim::Call>& calls) {
        if (calls.empty()) std::cout << "  pipeline: no call" << std::endl;
        for (const iasim::Call& call : calls) std::cout << "  pipeline: " << describeCall(call) << std::endl;
    }

    // A command may be sent several times in one operation, and the last value is the one the
    // pipeline is left with. Callers pass -1 as the fallback, which equals none of the values they
    // expect, so a command that was never sent fails their check.
    static int lastSet(const std::vector<iasim::Call>& calls, int cmd, int fallback) {
        int v = fallback;
        for (const auto& set : setCommands(calls))
            if (set.first == cmd) v = set.second;
        return v;
    }

    // Parameter and version files on disk, with sizes; returns the parameter files by name.
    std::map<std::string, ParamFile> showConfigFiles() {
        std::map<std::string, ParamFile> files;
        for (const std::string& name : root().listFiles(kConfigDir)) {
            if (name[0] == '.') continue;
            const std::string device = std::string(kConfigDir) + "/" + name;
            const long long size = root().fileSize(device);
            std::cout << "  " << std::left << std::setw(24) << name << std::right << std::setw(6) << size
                      << " bytes";
            // The version file is printed but kept out of the returned map, so checks that walk
            // the map deal with parameter files alone.
            if (name == baseName(SNS_VERSION_FILE)) {
                std::string error;
                if (auto version = readVersionFile(root().path(device), &error))
                    std::cout << "  version " << *version;
                else
                    std::cout << "  " << error;
            } else {
                files[name] = readParamFile(root().path(device));
                std::cout << "  " << files[name].records.size() << " records";
            }
            std::cout << std::endl;
        }
        return files;
    }

    // Every user scheme has its parameter file, all of one size; returns that record count.
    size_t checkParamFiles(const std::map<std::string, ParamFile>& files) {
        size_t records = 0;
        for (unsigned i = 0; i < m_host.schemeCount(); ++i) {
            const std::string name = baseName(m_host.paramFile(static_cast<int>(i)));
            auto it = files.find(name);
            check(it != files.end(), name + " was not written");
            check(it->second.trailingBytes == 0 && !it->second.records.empty(),
                  name + " holds " + std::to_string(it->second.bytes.size()) + " bytes, not whole records");
            // Scheme 0 sets the record count that the other schemes are measured against, and it
            // is the count returned.
            if (i == 0) records = it->second.records.size();
            check(it->second.records.size() == records,
                  name + " holds another number of records than scheme 0");
        }
        std::string error;
        // check() takes its message by reference, so the text that readVersionFile puts into error
        // is the one reported, in whatever order the two arguments are evaluated.
        check(readVersionFile(root().path(SNS_VERSION_FILE), &error).has_value(), error);
        return records;
    }

    void firstStart() {
        step("first start on a blank camera");
        const MachineInfo& machine = m_host.machine();
        std::cout << "unit: device type " << machine.getDeviceType() << ", " << machine.getHardwareModel()
                  << " " << machine.getHardwareCode() << "; module " << m_host.module().getModuleId() << " "
                  << m_host.module().getDetail() << "; channel " << m_host.channel() << "; sensor profile "
                  << m_host.profileName() << std::endl;
        // Names that begin with a dot do not count against a blank camera, matching
        // showConfigFiles, which skips them.
        for (const std::string& name : root().listFiles(kConfigDir))
            check(name[0] == '.', "the camera is not blank: " + name + " exists");
        std::cout << "before init: no parameter or version file in " << kConfigDir << std::endl;

        // Empties the look before the start, so that the calls counted below are those of init.
        newCalls();
        m_session.start();
        const std::vector<iasim::Call> calls = newCalls();
        std::cout << "init: " << setCommands(calls).size() << " settings applied, " << calls.size()
                  << " pipeline calls; files on disk:" << std::endl;
        // Kept for the rest of the tour: flushToDisk lists its changes against these files, and
        // factoryReset requires the same bytes again.
        m_firstFiles = showConfigFiles();
        const size_t records = checkParamFiles(m_firstFiles);

        const size_t count = m_session.values().size();
        newCalls();  // the value correction of getAllParameters
        const std::string scheme0 = baseName(m_host.paramFile(0));
        const auto schemeMode = valueOf(m_firstFiles[scheme0].records, KEY_SCHEME_MODE);
        std::cout << "current scheme " << currentScheme() << " of " << m_host.schemeCount()
                  << " user schemes, " << count << " settings; " << scheme0 << " holds "
                  << (schemeMode ? describeRecord({KEY_SCHEME_MODE, *schemeMode}) : "no KEY_SCHEME_MODE")
                  << std::endl;
        check(count == records, "getAllParameters reports " + std::to_string(count) +
                                    " settings, the files hold " + std::to_string(records));
        check(currentScheme() == 0,
              "scheme " + std::to_string(currentScheme()) + " is current, not scheme 0");
        // Read after scheme 0 is known to be current, because value() answers for the current
        // scheme. factoryReset expects these two numbers again.
        m_firstBrightness = value(KEY_BRIGHTNESS);
        m_firstSaturation = value(KEY_SATURATION);
    }

    void pairTextSet() {
        step("brightness and saturation as pair text");
        // The new values must differ from the stored ones, since an unchanged value is not sent
        // and the check below would find no call. A stored brightness of 50 gives 60, a stored 60
        // gives 65; saturation works the same way with 70 and 75.
        m_brightness = m_firstBrightness == 60 ? 65 : 60;
        m_saturation = m_firstSaturation == 70 ? 75 : 70;
        m_dayText = pairText({{KEY_BRIGHTNESS, m_brightness}, {KEY_SATURATION, m_saturation}});
        std::cout << "stored: brightness " << m_firstBrightness << ", saturation " << m_firstSaturation
                  << std::endl;
        std::cout << "setParameters(\"" << m_dayText << "\", true)" << std::endl;
        newCalls();
        apply(m_dayText);
        const std::vector<iasim::Call> calls = newCalls();
        showCalls(calls);
        // Compares the whole list, so an extra command, a missing one or another order fails as
        // well as a wrong value.
        check(setCommands(calls) == std::vector<std::pair<int, int>>{{KEY_BRIGHTNESS, m_brightness},
                                                                     {KEY_SATURATION, m_saturation}},
              "the pipeline did not get exactly brightness and saturation");
        // The keys are asked for in the order used in m_dayText, because the two are compared as
        // text.
        const std::string out = values({KEY_BRIGHTNESS, KEY_SATURATION});
        check(out == m_dayText, "getParameters answers \"" + out + "\", not \"" + m_dayText + "\"");
    }

    void unchangedSkipped() {
        step("the same text again");
        std::cout << "setParameters(\"" << m_dayText << "\", true)" << std::endl;
        newCalls();
        apply(m_dayText);
        const std::vector<iasim::Call> calls = newCalls();
        showCalls(calls);
        // Stricter than looking at set commands: a pipeline call of any kind fails the step.
        check(calls.empty(), "unchanged values reached the pipeline");
    }

    void flushToDisk() {
        step("flush to the parameter file");
        flushScheme();
        const std::string name = baseName(m_host.paramFile(0));
        const ParamFile file = readParamFile(root().path(m_host.paramFile(0)));
        std::cout << "flush() -> 0; " << name << ": " << file.bytes.size() << " bytes, "
                  << file.records.size() << " records; changed since the first start:" << std::endl;
        // The difference is taken against the first start, not the last write, so it lists
        // everything this file has gained since then.
        const RecordDiff diff = diffRecords(m_firstFiles[name].records, file.records);
        for (const auto& c : diff.changed)
            std::cout << "  " << keyLabel(c.key) << " " << c.a << " -> " << c.b << std::endl;
        // A record missing from the file yields an empty optional, which equals no number, so it
        // fails here like a wrong value.
        check(valueOf(file.records, KEY_BRIGHTNESS) == m_brightness &&
                  valueOf(file.records, KEY_SATURATION) == m_saturation,
              name + " does not hold the new brightness and saturation");
        check(file.records.size() == m_firstFiles[name].records.size(), name + " changed its size");
    }

    void dayNightLinked() {
        step("day/night-linked selection");
        // 30 and 40 can never equal the day values, which are 60 or 65 and 70 or 75. Each switch
        // between the schemes therefore has to send both settings.
        const std::string nightText = pairText({{KEY_BRIGHTNESS, 30}, {KEY_SATURATION, 40}});
        // Prepared in manual mode so that the worker keeps still meanwhile.
        selectMode(0);
        selectScheme(1);
        apply(nightText);
        // restart() reads these night values back from scheme 1's file, so they must reach the
        // disk in this step.
        flushScheme();
        selectScheme(0);
        selectMode(1);
        std::cout << "scheme 0 (day) holds " << m_dayText << ", scheme 1 (night) holds " << nightText
                  << " (written to " << baseName(m_host.paramFile(1)) << ")" << std::endl;
        applyOne(KEY_SCHEME_MODE, 2);
        std::cout << "setParameter(KEY_SCHEME_MODE, 2) in scheme 0; automatic mode" << std::endl;
        // A pass by day comes first, to show that turning on the linked selection does not by
        // itself move the scheme. The switch below can then be put down to the day/night state.
        check(workerPass() == 0, "the worker left scheme 0 while the pipeline reports day");

        setDayNight(1);
        std::cout << "the pipeline turns to night: day/night state "
                  << iasim::getDayNightState(m_host.iaChannel()) << std::endl;
        // Drops what setDayNight caused, so that the exact comparison below sees the calls of the
        // worker pass alone.
        newCalls();
        const int atNight = workerPass();
        std::vector<iasim::Call> calls = newCalls();
        std::cout << "next worker pass: scheme " << atNight << std::endl;
        showCalls(calls);
        check(atNight == 1, "the worker did not switch to scheme 1 at night");
        check(setCommands(calls) ==
                  std::vector<std::pair<int, int>>{{KEY_BRIGHTNESS, 30}, {KEY_SATURATION, 40}},
              "the switch to scheme 1 did not apply exactly the two values that differ");

        setDayNight(0);
        newCalls();
        const int atDay = workerPass();
        calls = newCalls();
        std::cout << "day again, next worker pass: scheme " << atDay << std::endl;
        showCalls(calls);
        check(atDay == 0, "the worker did not switch back to scheme 0 by day");
        check(setCommands(calls) == std::vector<std::pair<int, int>>{{KEY_BRIGHTNESS, m_brightness},
                                                                     {KEY_SATURATION, m_saturation}},
              "the switch back to scheme 0 did not apply exactly the two values that differ");
    }

    void timeSchedule() {
        step("time-schedule selection");
        const int schemes = static_cast<int>(m_host.schemeCount());
        check(schemes >= 2, "the module keeps fewer than two user schemes");
        // In manual mode the worker does not change the scheme while the loop below selects and
        // edits one after another.
        selectMode(0);
        applyOne(KEY_SCHEME_MODE, 1);
        std::cout << "setParameter(KEY_SCHEME_MODE, 1) in scheme 0; time windows (00:00-00:00 never holds):"
                  << std::endl;
        // Counts down so that scheme 0 is edited last and is the current one when automatic mode
        // begins. Scheme 1 gets 08:00-12:00, scheme 2 gets 18:00-22:00 if the module has it, and
        // the others get the window that never holds.
        for (int i = schemes - 1; i >= 0; --i) {
            Window w{0, 0, 0, 0};
            if (i == 1) w = {8, 0, 12, 0};
            if (i == 2) w = {18, 0, 22, 0};
            selectScheme(i);
            apply(pairText({{KEY_SCHEME_START_HOUR, w.startHour},
                            {KEY_SCHEME_START_MIN, w.startMin},
                            {KEY_SCHEME_END_HOUR, w.endHour},
                            {KEY_SCHEME_END_MIN, w.endMin}}));
            std::cout << "  scheme " << i << ": "
                      << clockText(value(KEY_SCHEME_START_HOUR), value(KEY_SCHEME_START_MIN)) << "-"
                      << clockText(value(KEY_SCHEME_END_HOUR), value(KEY_SCHEME_END_MIN)) << std::endl;
        }
        selectMode(1);
        struct Moment {
            int hour, minute, expected;
        };
        // Each moment names the scheme expected after one worker pass. 08:00 and 11:59 lie in
        // scheme 1's window, while 12:00 is already outside it; outside every window, as at 07:30,
        // scheme 0 is expected.
        std::vector<Moment> moments = {{7, 30, 0}, {8, 0, 1}, {11, 59, 1}, {12, 0, 0}};
        if (schemes > 2) moments.push_back({19, 0, 2});
        moments.push_back({23, 0, 0});
        newCalls();
        for (const Moment& m : moments) {
            setClock(m.hour, m.minute);
            const int scheme = workerPass();
            const std::vector<iasim::Call> calls = newCalls();
            std::cout << "  clock " << clockText(m.hour, m.minute) << ": scheme " << scheme << ", "
                      << setCommands(calls).size() << " values applied" << std::endl;
            check(scheme == m.expected, "at " + clockText(m.hour, m.minute) + " scheme " +
                                            std::to_string(scheme) + " is current, not scheme " +
                                            std::to_string(m.expected));
        }
    }

    void restart() {
        step("restart");
        std::cout << "uinit, a new controller, init" << std::endl;
        newCalls();
        m_session.restart();
        const std::vector<iasim::Call> calls = newCalls();
        // Taken from the commands init sent, not from a read of the scheme, so the check shows
        // that the stored values were applied to the pipeline. The read of the scheme follows
        // separately.
        const int brightness = lastSet(calls, KEY_BRIGHTNESS, -1);
        const int saturation = lastSet(calls, KEY_SATURATION, -1);
        std::cout << "init: scheme " << currentScheme() << " from " << baseName(m_host.paramFile(0)) << ", "
                  << setCommands(calls).size() << " settings applied, among them brightness " << brightness
                  << ", saturation " << saturation << std::endl;
        check(currentScheme() == 0, "scheme 0 is not current after the restart");
        check(brightness == m_brightness && saturation == m_saturation,
              "the restart did not apply the stored brightness and saturation");
        const std::string out = values({KEY_BRIGHTNESS, KEY_SATURATION});
        check(out == m_dayText, "scheme 0 answers \"" + out + "\"");

        // Manual mode keeps the worker from leaving scheme 1 while its values are read. Scheme 0
        // and automatic mode are put back afterwards for the steps that follow.
        selectMode(0);
        selectScheme(1);
        const int nightBrightness = value(KEY_BRIGHTNESS), nightSaturation = value(KEY_SATURATION);
        std::cout << "scheme 1 from " << baseName(m_host.paramFile(1)) << ": brightness " << nightBrightness
                  << ", saturation " << nightSaturation << std::endl;
        check(nightBrightness == 30 && nightSaturation == 40, "scheme 1 lost its stored values");
        selectScheme(0);
        selectMode(1);
        newCalls();
    }

    void lens() {
        step("lens controls");
        std::vector<int> ratios;
        // The positions rise, and the checks below want the ratio to rise strictly with them, from
        // 1000 at 16384 to 16000 at 31424. A ratio of -1, for a position beyond the table, fails
        // one of these checks.
        for (int position : {16384, 20480, 24576, 31424}) {
            const ZoomState zoom = checked(m_session.zoom(std::to_string(position)));
            const int readBack = zoom.position, ratio = zoom.ratio;
            // The ratio is in thousandths, so 1000 prints as "1.000x". The fill is set back to a
            // blank because std::cout keeps it, and the padded file list in factoryReset would
            // otherwise be filled with zeros.
            std::cout << "  setZoomValue(" << position << "): getZoomValue gives position " << readBack
                      << ", ratio " << ratio / 1000 << "." << std::setfill('0') << std::setw(3)
                      << ratio % 1000 << std::setfill(' ') << "x" << std::endl;
            check(readBack == position, "the zoom position reads back as " + std::to_string(readBack));
            check(ratios.empty() || ratio > ratios.back(), "the zoom ratio does not grow with the position");
            ratios.push_back(ratio);
        }
        check(ratios.front() == 1000 && ratios.back() == 16000, "the zoom ratios do not span 1x to 16x");

        const int focus = checked(m_session.focus(std::string("3000")));
        check(focus == 3000, "the focus position reads back as " + std::to_string(focus));
        std::cout << "  setFocusValue(3000): getFocusValue gives " << focus << std::endl;

        newCalls();
        // The value asked for and the iris position the pipeline must be sent: 100 goes out as
        // 256, 5000 unchanged and 30000 as 1048576. The check is on the command sent; the value
        // read back is printed only.
        const struct { int asked, expected; } irises[] = {{100, 256}, {5000, 5000}, {30000, 1048576}};
        for (const auto& iris : irises) {
            const int now = checked(m_session.iris(std::to_string(iris.asked)));
            const std::vector<iasim::Call> calls = newCalls();
            const int sent = lastSet(calls, KEY_IRIS_POSITION, -1);
            std::cout << "  setIrisValue(" << iris.asked << "): exposure mode "
                      << lastSet(calls, KEY_EXPOSE_MODE, -1) << ", iris position " << sent
                      << " sent; getIrisValue gives " << now << std::endl;
            check(sent == iris.expected, "setIrisValue(" + std::to_string(iris.asked) + ") sent " +
                                             std::to_string(sent) + ", not " + std::to_string(iris.expected));
        }
    }

    void uiStyle() {
        step("UI style");
        const std::string style = m_session.style();
        check(root().writeFile(kUiStyleFile, style), "cannot write " + root().path(kUiStyleFile));
        std::cout << "getUIStyleFile(): " << style.size() << " bytes, written to "
                  << root().path(kUiStyleFile) << "; compared with the merged style " << SNS_MERGE_STYLE_FILE
                  << ":" << std::endl;
        std::string error;
        const auto merged = readStyle(root().readFile(SNS_MERGE_STYLE_FILE), error);
        // The message is joined before check() runs, which works because readStyle has filled
        // error in the statement before.
        check(merged.has_value(), "merged style: " + error);
        const auto dynamic = readStyle(style, error);
        check(dynamic.has_value(), "UI style: " + error);
        check(root().fileSize(kUiStyleFile) == static_cast<long long>(style.size()),
              "the style file is incomplete");
        check(!dynamic->tabKeys.empty(), "the UI style has no tab");
        printSensorChanges(std::cout, *merged, *dynamic, compareSettings(*merged, *dynamic));

        // Every option the UI offers for a sensor-dependent setting is one the sensor supports.
        for (const iasim::DynamicCommand& cmd : iasim::getProfile(m_host.iaChannel()).dynamicCommands) {
            // Only commands whose attrType is 0 have their options compared with the sensor's
            // items; the rest are passed over.
            if (cmd.attrType != 0) continue;
            for (const StyleSetting& setting : dynamic->settings) {
                if (setting.id != static_cast<uint32_t>(cmd.cmd)) continue;
                for (const std::string& index : setting.options) {
                    // An option that does not parse as a number counts as unsupported. The test
                    // goes one way: an item of the sensor that the style leaves out is not
                    // reported.
                    const auto number = parseInt(index);
                    const bool supported =
                        number && std::find(cmd.items.begin(), cmd.items.end(), *number) != cmd.items.end();
                    check(supported,
                          keyLabel(setting.id) + " offers option " + index + ", which the sensor lacks");
                }
            }
        }
    }

    void factoryReset() {
        step("factory reset");
        newCalls();
        checked(m_session.reset());
        const std::vector<iasim::Call> calls = newCalls();
        std::cout << "resetParameters(): " << setCommands(calls).size()
                  << " settings applied; files on disk:" << std::endl;
        std::map<std::string, ParamFile> files = showConfigFiles();
        checkParamFiles(files);
        // Comparing bytes also catches leftovers that no step reads back, such as the time
        // windows. A file that has vanished is created empty in the map by operator[] and so
        // differs from the first one.
        for (const auto& first : m_firstFiles)
            check(files[first.first].bytes == first.second.bytes,
                  first.first + " differs from the file the first start wrote");
        std::cout << "every parameter file equals the one the first start wrote" << std::endl;
        const int brightness = value(KEY_BRIGHTNESS), saturation = value(KEY_SATURATION);
        std::cout << "scheme " << currentScheme() << ": brightness " << brightness << ", saturation "
                  << saturation << std::endl;
        check(currentScheme() == 0, "scheme 0 is not current after the reset");
        check(brightness == m_firstBrightness && saturation == m_firstSaturation,
              "brightness and saturation are not the factory values");
    }

    // Both are references to objects of runDemo, which must outlive the tour.
    CameraSession& m_session;
    SimHost& m_host;
    // Journal position up to which newCalls() has already reported.
    uint64_t m_mark = 0;
    int m_step = 0;
    std::map<std::string, ParamFile> m_firstFiles;
    int m_firstBrightness = 0, m_firstSaturation = 0;
    int m_brightness = 0, m_saturation = 0;
    // Brightness, then saturation, as pair text. It is both the input of pairTextSet and the
    // answer expected from scheme 0 until the reset.
    std::string m_dayText;
};

}  // namespace

int runDemo(const HostOptions& options) {
    HostOptions demoOptions = options;
    // Set whatever the caller asked for, because firstStart fails on a camera that already has
    // parameter or version files.
    demoOptions.root.fresh = true;
    std::string error;
    // The exit code if the host cannot be created; create() receives it and may replace the 1.
    int status = 1;
    std::unique_ptr<SimHost> host = SimHost::create(demoOptions, error, status);
    if (!host) {
        std::cerr << "sensor-sim demo: " << error << std::endl;
        return status;
    }
    // The directory outlives the demo if the user asked for that or if it is not a temporary one.
    const bool kept = options.root.keep || !host->root().temporary();
    std::cout << "camera root: " << host->root().dir() << (kept ? " (kept)" : "")
              << "; virtual clock at 12:00" << std::endl;
    // The session refers to the host and the demo to both, so they are declared in this order and
    // destroyed in the reverse one.
    CameraSession session(*host);
    Demo demo(session);
    try {
        demo.run();
    } catch (const DemoFailure& failure) {
        std::cout << "FAILED: " << failure.what() << std::endl;
        return 1;
    }
    // run() returns in the same way after its last step and after an interruption, so the flag is
    // asked again here. An interruption during the last step is also reported as one, and either
    // way the exit code is 0.
    if (interrupted()) {
        std::cout << "\ndemo interrupted after " << demo.steps() << " steps" << std::endl;
        return 0;
    }
    std::cout << "\ndemo passed: " << demo.steps() << " steps" << std::endl;
    return 0;
}

}  // namespace sensorsim
