// Interactive shell over one running controller. Every argument is checked strictly
// before anything reaches the library: a bad command or value is answered with
// "error: ..." and the shell reads on.

#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "Commands.h"
#include "KeyNames.h"
#include "SensorKeyVal.h"
#include "SensorLog.h"
#include "SensorTypes.h"
#include "ShellAddOns.h"
#include "SimClock.h"
#include "StyleReport.h"

namespace sensorsim {

namespace {

using Args = std::vector<std::string>;

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Strict pair text: one or more (KEY,VALUE) groups of decimal numbers, nothing else.
bool splitPairText(const std::string& text, std::vector<std::pair<std::string, std::string>>& groups) {
    size_t pos = 0;
    auto number = [&](char end, std::string& out) {
        const size_t stop = text.find(end, pos);
        if (stop == std::string::npos) return false;
        out = text.substr(pos, stop - pos);
        pos = stop + 1;
        return parseInteger(out, INT64_MIN, INT64_MAX).has_value();
    };
    while (pos < text.size()) {
        std::pair<std::string, std::string> group;
        if (text[pos++] != '(' || !number(',', group.first) || !number(')', group.second)) return false;
        groups.push_back(group);
    }
    return !groups.empty();
}

std::string ratioText(int ratio) {
    std::ostringstream out;
    out << ratio / 1000 << '.' << std::setfill('0') << std::setw(3) << ratio % 1000 << 'x';
    return out.str();
}

std::string clockNow() {
    const long long s = simclock::secondsOfDay();
    std::ostringstream out;
    out << std::setfill('0') << std::setw(2) << s / 3600 << ':' << std::setw(2) << s / 60 % 60 << ':'
        << std::setw(2) << s % 60;
    return out.str();
}

class Shell {
public:
    Shell(SimHost& host, std::istream& in, bool interactive)
        : m_host(host), m_in(in), m_interactive(interactive) {}

    int run() {
        std::cout << "sensor-sim shell on " << m_host.root().dir() << ": channel " << m_host.channel()
                  << ", module " << m_host.module().getModuleId() << " " << m_host.module().getDetail()
                  << ", sensor " << m_host.profileName() << "; type help" << std::endl;
        std::string line;
        while (!m_quit) {
            if (m_interactive) std::cout << "sensor-sim> " << std::flush;
            if (!std::getline(m_in, line)) break;
            const Args words = splitWords(line);
            if (words.empty() || words[0][0] == '#') continue;
            if (!execute(words)) ++m_failures;
            showTrace();
            m_events.show(std::cout);
        }
        if (m_interactive) {
            std::cout << std::endl;
            return 0;
        }
        if (m_failures > 0) std::cout << m_failures << " command(s) failed" << std::endl;
        return m_failures > 0 ? 1 : 0;
    }

private:
    struct Command {
        const char* name;
        const char* usage;
        const char* help;
        bool (Shell::*fn)(const Args&);
    };

    static const std::vector<Command>& commands() {
        static const std::vector<Command> table = {
            {"set", "set KEY VALUE | set (K,V)(K,V)...", "apply and store values in the current scheme",
             &Shell::cmdSet},
            {"get", "get KEY | get K,K,...", "values of the current scheme (others from the pipeline)",
             &Shell::cmdGet},
            {"all", "all", "every value of the current scheme", &Shell::cmdAll},
            {"scheme", "scheme [N]", "current scheme, or switch to scheme N", &Shell::cmdScheme},
            {"mode", "mode [0|1]", "scheme selection: 0 manual, 1 automatic", &Shell::cmdMode},
            {"flush", "flush", "write the current scheme to its parameter file", &Shell::cmdFlush},
            {"restore", "restore KEY", "apply the stored value of KEY again", &Shell::cmdRestore},
            {"reload", "reload", "back to the current scheme's parameter file", &Shell::cmdReload},
            {"reset", "reset", "factory reset", &Shell::cmdReset},
            {"style", "style FILE", "write the UI style to FILE and summarise it", &Shell::cmdStyle},
            {"range", "range CMD", "default and supported values of a range command", &Shell::cmdRange},
            {"zoom", "zoom [POS]", "zoom position and ratio, or move the zoom", &Shell::cmdZoom},
            {"focus", "focus [POS]", "focus position, or move the focus", &Shell::cmdFocus},
            {"iris", "iris [VALUE]", "iris position, or set it", &Shell::cmdIris},
            {"shutter", "shutter [up|down|INDEX]", "position on the shutter ladder, or step it",
             &Shell::cmdShutter},
            {"ir", "ir [0|1]", "infrared light switch", &Shell::cmdIr},
            {"white", "white [0|1]", "white light switch", &Shell::cmdWhite},
            {"daynight", "daynight [0|1]", "day/night state the pipeline reports (1 night)",
             &Shell::cmdDayNight},
            {"clock", "clock HH:MM", "set the virtual time of day", &Shell::cmdClock},
            {"pass", "pass [N]", "advance N virtual seconds (worker passes), default 1", &Shell::cmdPass},
            {"trace", "trace on|off", "print the pipeline calls of every command", &Shell::cmdTrace},
            {"debug", "debug [LEVEL]", "library debug level (writes the switch file)", &Shell::cmdDebug},
            {"keys", "keys", "key names and numbers", &Shell::cmdKeys},
            {"events", "events on|off", "print the controller's change events after each command",
             &Shell::cmdEvents},
            {"history", "history", "the latest scheme switches and the switches of the last hour",
             &Shell::cmdHistory},
            {"calm", "calm [DWELL HOLD]", "day/night dwell and hold in seconds", &Shell::cmdCalm},
            {"validate", "validate (K,V)...", "what setting the pairs would do, without applying them",
             &Shell::cmdValidate},
            {"help", "help", "this list", &Shell::cmdHelp},
            {"quit", "quit", "leave the shell (also exit, or end of input)", &Shell::cmdQuit},
            {"exit", nullptr, nullptr, &Shell::cmdQuit},
        };
        return table;
    }

    bool execute(const Args& words) {
        for (const Command& command : commands()) {
            if (words[0] != command.name) continue;
            m_usage = command.usage ? command.usage : command.name;
            return (this->*command.fn)(Args(words.begin() + 1, words.end()));
        }
        return fail("unknown command '" + words[0] + "' (try help)");
    }

    static bool fail(const std::string& message) {
        std::cout << "error: " << message << std::endl;
        return false;
    }
    bool usage() const { return fail("usage: " + m_usage); }
    bool arity(const Args& args, size_t lo, size_t hi) const {
        return args.size() >= lo && args.size() <= hi;
    }

    ISensorController& ctl() { return m_host.controller(); }
    int currentScheme() {
        int scheme = -1;
        ctl().getParamScheme(scheme);
        return scheme;
    }
    int factoryIndex() const { return static_cast<int>(m_host.schemeCount()); }

    // A key the map knows, given by name or number.
    static const KeyInfo* mapKey(const std::string& token) {
        const KeyInfo* key = resolveKey(token);
        if (key == nullptr) fail("unknown key '" + token + "' (see keys)");
        return key;
    }
    // Any key number to read: a name of the map, or a number the pipeline may know.
    static std::optional<int> readKey(const std::string& token) {
        if (auto number = parseInt(token, 0)) return number;
        if (const KeyInfo* key = findKeyByName(token)) return static_cast<int>(key->key);
        fail("unknown key '" + token + "' (see keys)");
        return std::nullopt;
    }
    static std::optional<int> number(const std::string& text, const char* what, int lo, int hi) {
        auto value = parseInt(text, lo, hi);
        if (!value)
            fail(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                 std::to_string(hi) + ", not '" + text + "'");
        return value;
    }

    void showValue(int key) {
        int v = 0;
        if (ctl().getParameter(key, v))
            std::cout << keyLabel(static_cast<uint32_t>(key)) << " = " << v << std::endl;
        else
            std::cout << keyLabel(static_cast<uint32_t>(key)) << ": not readable" << std::endl;
    }

    void showTrace() {
        const std::vector<iasim::Call> calls = takeCalls();
        const std::vector<HostVideoModule::Note> notes = m_host.video().takeNotes();
        if (!m_trace) return;
        for (const iasim::Call& call : calls) std::cout << "  pipeline: " << describeCall(call) << std::endl;
        for (const auto& note : notes)
            std::cout << "  video: ch" << note.channel << " " << keyLabel(static_cast<uint32_t>(note.key))
                      << " " << note.value << std::endl;
    }

    bool reportApply(int result) {
        if (currentScheme() == factoryIndex())
            std::cout << "note: the factory set is current; values reach the pipeline but are not stored"
                      << std::endl;
        if (result == 0) return true;
        return fail("the pipeline refused " + keyLabel(static_cast<uint32_t>(-result)) + " (result " +
                    std::to_string(result) + "); the values before it were applied");
    }

    bool cmdSet(const Args& args) {
        if (args.size() == 1 && args[0][0] == '(') {
            std::vector<std::pair<std::string, std::string>> groups;
            if (!splitPairText(args[0], groups))
                return fail("pair text must be groups (KEY,VALUE) with no blanks");
            std::vector<int> keys;
            for (const auto& group : groups) {
                const KeyInfo* key = mapKey(group.first);
                if (!key) return false;
                if (!number(group.second, "a value", INT32_MIN, INT32_MAX)) return false;
                keys.push_back(static_cast<int>(key->key));
            }
            const bool ok = reportApply(ctl().setParameters(args[0], true));
            for (int key : keys) showValue(key);
            return ok;
        }
        if (!arity(args, 2, 2)) return usage();
        const KeyInfo* key = mapKey(args[0]);
        if (!key) return false;
        const auto v = number(args[1], "a value", INT32_MIN, INT32_MAX);
        if (!v) return false;
        const bool ok = reportApply(ctl().setParameter(static_cast<int>(key->key), *v, true));
        showValue(static_cast<int>(key->key));
        return ok;
    }

    bool cmdGet(const Args& args) {
        if (args.empty()) return usage();
        std::string joined;
        for (const std::string& arg : args) joined += (joined.empty() ? "" : ",") + arg;
        if (joined.size() >= 2 && joined.front() == '(' && joined.back() == ')')
            joined = joined.substr(1, joined.size() - 2);
        std::vector<int> keys;
        std::stringstream fields(joined);
        for (std::string field; std::getline(fields, field, ',');) {
            const auto key = readKey(field);
            if (!key) return false;
            keys.push_back(*key);
        }
        if (keys.empty() || joined.back() == ',') return usage();
        if (keys.size() == 1) {
            showValue(keys[0]);
            return true;
        }
        std::string ids = "(", out;
        for (size_t i = 0; i < keys.size(); ++i) ids += (i ? "," : "") + std::to_string(keys[i]);
        ids += ")";
        if (!ctl().getParameters(ids, out)) return fail("getParameters(\"" + ids + "\") failed");
        std::vector<KeyVal> values(keys.size());
        u32 count = 0;
        keyval_str2st(out, values.data(), static_cast<u32>(values.size()), count);
        for (u32 i = 0; i < count; ++i)
            std::cout << keyLabel(values[i].key) << " = " << values[i].value << std::endl;
        if (count != keys.size()) std::cout << keys.size() - count << " key(s) not readable" << std::endl;
        return true;
    }

    bool cmdAll(const Args& args) {
        if (!args.empty()) return usage();
        std::string out;
        ctl().getAllParameters(out);
        std::vector<KeyVal> values(4096);
        u32 count = 0;
        keyval_str2st(out, values.data(), static_cast<u32>(values.size()), count);
        std::cout << "scheme " << currentScheme() << ": " << count << " settings" << std::endl;
        for (u32 i = 0; i < count; ++i)
            std::cout << "  " << keyLabel(values[i].key) << " = " << values[i].value << std::endl;
        return true;
    }

    bool cmdScheme(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto scheme = number(args[0], "the scheme", 0, factoryIndex());
            if (!scheme) return false;
            ctl().setParamScheme(*scheme);
        }
        int mode = 0;
        ctl().getParamMode(mode);
        std::cout << "scheme " << currentScheme() << " (user schemes 0-" << factoryIndex() - 1
                  << ", factory set " << factoryIndex() << "), " << (mode ? "automatic" : "manual")
                  << " selection" << std::endl;
        return true;
    }

    bool cmdMode(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto mode = number(args[0], "the mode", 0, 1);
            if (!mode) return false;
            ctl().setParamMode(*mode);
        }
        int mode = 0;
        ctl().getParamMode(mode);
        std::cout << "mode " << mode << " (" << (mode ? "automatic" : "manual") << " selection)" << std::endl;
        return true;
    }

    bool cmdFlush(const Args& args) {
        if (!args.empty()) return usage();
        const int result = ctl().flush();
        const int scheme = currentScheme();
        switch (result) {
            case 0:
                if (scheme < 0 || scheme >= factoryIndex()) {
                    std::cout << "nothing written: no user scheme is current" << std::endl;
                } else {
                    const std::string file = m_host.paramFile(scheme);
                    std::cout << "written " << file << " (" << m_host.root().fileSize(file) << " bytes)"
                              << std::endl;
                }
                return true;
            case 505:
                return fail("flush refused (505): the scheme's time window starts after 24:00");
            case 506:
                return fail("flush refused (506): the scheme's time window ends after 24:00");
            case 507:
                return fail("flush refused (507): the scheme's time window does not start before it ends");
            default:
                return fail("flush returned " + std::to_string(result));
        }
    }

    bool cmdRestore(const Args& args) {
        if (!arity(args, 1, 1)) return usage();
        const KeyInfo* key = mapKey(args[0]);
        if (!key) return false;
        const int result = ctl().restore(static_cast<int>(key->key));
        if (result == -1) return fail(keyLabel(key->key) + " is not in the current scheme");
        if (result != 0) return reportApply(result);
        showValue(static_cast<int>(key->key));
        return true;
    }

    bool cmdReload(const Args& args) {
        if (!args.empty()) return usage();
        if (!ctl().resetToLastParameters()) return fail("the reload stopped at a value the pipeline refused");
        std::cout << "scheme " << currentScheme() << " reloaded from its parameter file" << std::endl;
        return true;
    }

    bool cmdReset(const Args& args) {
        if (!args.empty()) return usage();
        ctl().resetParameters();
        std::cout << "factory reset: scheme " << currentScheme() << " current; parameter files:" << std::endl;
        for (int i = 0; i < factoryIndex(); ++i)
            std::cout << "  " << m_host.paramFile(i) << " " << m_host.root().fileSize(m_host.paramFile(i))
                      << " bytes" << std::endl;
        return true;
    }

    bool cmdStyle(const Args& args) {
        if (!arity(args, 1, 1)) return usage();
        const std::string style = ctl().getUIStyleFile();
        std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
        if (!(out << style) || !out.flush()) return fail("cannot write " + args[0]);
        std::cout << "UI style: " << style.size() << " bytes written to " << args[0] << std::endl;
        std::string error;
        const auto merged = readStyle(m_host.root().readFile(SNS_MERGE_STYLE_FILE), error);
        if (!merged) return fail("merged style " + std::string(SNS_MERGE_STYLE_FILE) + ": " + error);
        const auto dynamic = readStyle(style, error);
        if (!dynamic) return fail("UI style: " + error);
        printSensorChanges(std::cout, *merged, *dynamic, compareSettings(*merged, *dynamic));
        return true;
    }

    bool cmdRange(const Args& args) {
        if (!arity(args, 1, 1)) return usage();
        const auto cmd = readKey(args[0]);
        if (!cmd) return false;
        int def = 0;
        std::string range;
        if (!ctl().getSensorParamRange(*cmd, def, range))
            return fail(keyLabel(static_cast<uint32_t>(*cmd)) + " is not a range command the sensor lists");
        if (range.empty())
            std::cout << keyLabel(static_cast<uint32_t>(*cmd)) << ": no value list" << std::endl;
        else
            std::cout << keyLabel(static_cast<uint32_t>(*cmd)) << ": default " << def << ", values " << range
                      << std::endl;
        return true;
    }

    bool cmdZoom(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto position = number(args[0], "the zoom position", 0, INT32_MAX);
            if (!position) return false;
            if (!ctl().setZoomValue(*position)) return fail("setZoomValue refused");
        }
        int position = 0, ratio = -1;
        if (!ctl().getZoomValue(position, ratio)) return fail("getZoomValue failed");
        std::cout << "zoom position " << position << ", ratio "
                  << (ratio < 0 ? std::string("beyond the ratio table") : ratioText(ratio)) << std::endl;
        return true;
    }

    bool cmdFocus(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto position = number(args[0], "the focus position", 0, INT32_MAX);
            if (!position) return false;
            if (!ctl().setFocusValue(*position)) return fail("setFocusValue refused");
        }
        int position = 0;
        if (!ctl().getFocusValue(position)) return fail("getFocusValue failed");
        std::cout << "focus position " << position << std::endl;
        return true;
    }

    bool cmdIris(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto value = number(args[0], "the iris value", INT32_MIN, INT32_MAX);
            if (!value) return false;
            if (!ctl().setIrisValue(*value)) return fail("setIrisValue refused");
        }
        int position = 0;
        if (!ctl().getIrisValue(position)) return fail("getIrisValue failed");
        std::cout << "iris position " << position << std::endl;
        return true;
    }

    bool cmdShutter(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            bool ok;
            if (args[0] == "up") {
                ok = ctl().shutterUp();
            } else if (args[0] == "down") {
                ok = ctl().shutterDown();
            } else {
                const auto index = number(args[0], "the shutter index (or up, down)", 0, 29);
                if (!index) return false;
                ok = ctl().setShutterValue(*index);
            }
            if (!ok) return fail("the shutter did not move (value off the ladder, or index past its end)");
        }
        int index = -1, def = 0;
        std::string ladder;
        ctl().getSensorParamRange(KEY_MAX_SHUTTER, def, ladder);
        if (!ctl().getShutterValue(index))
            return fail("the current shutter value is not on the ladder " + ladder);
        std::cout << "shutter index " << index << " on the ladder " << ladder << std::endl;
        return true;
    }

    // Both lights are shown: switching one on switches the other off.
    bool light(const Args& args, bool (ISensorController::*set)(int), const char* name) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto on = number(args[0], "the switch", 0, 1);
            if (!on) return false;
            if (!(ctl().*set)(*on)) return fail(std::string("the ") + name + " switch was refused");
        }
        int ir = -1, white = -1;
        ctl().getIRSwitch(ir);
        ctl().getWhiteSwitch(white);
        std::cout << "infrared " << ir << ", white light " << white << std::endl;
        return true;
    }
    bool cmdIr(const Args& args) { return light(args, &ISensorController::setIRSwitch, "infrared"); }
    bool cmdWhite(const Args& args) { return light(args, &ISensorController::setWhiteSwitch, "white light"); }

    bool cmdDayNight(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto state = number(args[0], "the day/night state", 0, 1);
            if (!state) return false;
            iasim::setDayNightState(m_host.iaChannel(), *state);
        }
        int state = -1;
        ctl().getDNState(state);
        std::cout << "the pipeline reports " << (state ? "night" : "day") << " (" << state
                  << "); the worker looks at the next pass" << std::endl;
        return true;
    }

    bool cmdClock(const Args& args) {
        const size_t colon = args.size() == 1 ? args[0].find(':') : std::string::npos;
        if (colon == std::string::npos || args[0].size() - colon != 3) return usage();
        const auto hour = number(args[0].substr(0, colon), "the hour", 0, 23);
        if (!hour) return false;
        const auto minute = number(args[0].substr(colon + 1), "the minute", 0, 59);
        if (!minute) return false;
        simclock::setTimeOfDay(*hour, *minute);
        std::cout << "clock " << clockNow() << "; the worker looks at the next pass" << std::endl;
        return true;
    }

    bool cmdPass(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        int seconds = 1;
        if (args.size() == 1) {
            const auto n = number(args[0], "the number of seconds", 1, 3600);
            if (!n) return false;
            seconds = *n;
        }
        if (!m_host.pass(seconds)) return fail("a worker pass did not finish");
        std::cout << seconds << " second(s) passed; clock " << clockNow() << ", scheme " << currentScheme()
                  << std::endl;
        return true;
    }

    bool cmdTrace(const Args& args) {
        if (!arity(args, 1, 1) || (args[0] != "on" && args[0] != "off")) return usage();
        m_trace = args[0] == "on";
        std::cout << "trace " << args[0] << std::endl;
        return true;
    }

    bool cmdEvents(const Args& args) {
        if (!arity(args, 1, 1) || (args[0] != "on" && args[0] != "off")) return usage();
        if (args[0] == "on")
            m_events.on(ctl());
        else
            m_events.off();
        std::cout << "events " << args[0] << std::endl;
        return true;
    }
    bool addOn(bool (*fn)(ISensorController&, const Args&, std::string&), const Args& args) {
        std::string message;
        return fn(ctl(), args, message) || fail(message);
    }
    bool cmdHistory(const Args& args) { return addOn(&shellHistory, args); }
    bool cmdCalm(const Args& args) { return addOn(&shellCalm, args); }
    bool cmdValidate(const Args& args) { return addOn(&shellValidate, args); }

    bool cmdDebug(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        if (args.size() == 1) {
            const auto level = number(args[0], "the debug level", -1, 9);
            if (!level) return false;
            if (!m_host.writeDebugLevel(*level)) return fail("cannot write the debug switch file");
        }
        updateDebugLevel();
        std::cout << "debug level " << g_nDebugLevel << " (" << SNS_DEBUG_SWITCH_FILE << ")" << std::endl;
        return true;
    }

    bool cmdKeys(const Args& args) {
        if (!args.empty()) return usage();
        for (const KeyInfo& key : keyTable())
            std::cout << std::left << std::setw(32) << key.name << std::right << std::setw(6) << key.key
                      << std::endl;
        return true;
    }

    bool cmdHelp(const Args&) {
        for (const Command& command : commands())
            if (command.usage)
                std::cout << std::left << std::setw(36) << command.usage << command.help << std::endl;
        std::cout << std::right << "keys are names (brightness, KEY_BRIGHTNESS) or numbers (34)" << std::endl;
        return true;
    }

    bool cmdQuit(const Args&) {
        m_quit = true;
        return true;
    }

    SimHost& m_host;
    std::istream& m_in;
    bool m_interactive;
    bool m_trace = false;
    ShellEvents m_events;
    bool m_quit = false;
    int m_failures = 0;
    std::string m_usage;
};

}  // namespace

int runShell(const HostOptions& options, std::istream& in, bool interactive) {
    std::string error;
    std::unique_ptr<SimHost> host = SimHost::create(options, error);
    if (!host) {
        std::cerr << "sensor-sim shell: " << error << std::endl;
        return 1;
    }
    host->start();
    takeCalls();
    return Shell(*host, in, interactive).run();
}

}  // namespace sensorsim
