// Interactive shell over one running controller. Every argument is checked strictly
// before anything reaches the library: a bad command or value is answered with
// "error: ..." and the shell reads on.

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorDebug.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/sim/SimClock.h>

#include "CameraSession.h"
#include "Commands.h"
#include "Interrupt.h"
#include "KeyNames.h"
#include "ShellAddOns.h"
#include "StyleReport.h"

namespace sensorsim {

namespace {

using Args = std::vector<std::string>;

// Extraction with >> skips runs of whitespace, so no word is ever empty and a blank line gives an
// empty list. That is why callers may look at word[0] without a length check. There is no quoting:
// a value or file name with a space in it arrives as two words.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The ratio is in thousandths: 1050 gives 1050 / 1000 = 1 and 1050 % 1000 = 50, padded to
// "1.050x". Without the fill it would read "1.50x". cmdZoom handles negative ratios itself and
// never passes them here.
std::string ratioText(int ratio) {
    std::ostringstream out;
    out << ratio / 1000 << '.' << std::setfill('0') << std::setw(3) << ratio % 1000 << 'x';
    return out.str();
}

// Takes seconds of the day: 3725 gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so
// "01:02:05". The hours are not wrapped at 24. setw holds for one output only and is repeated per
// field, while the fill character stays set.
std::string clockText(long long s) {
    std::ostringstream out;
    out << std::setfill('0') << std::setw(2) << s / 3600 << ':' << std::setw(2) << s / 60 % 60 << ':'
        << std::setw(2) << s % 60;
    return out.str();
}

// Lines of the shell's input; a read ends early when the program is interrupted.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}

    // Returns one line without its newline, or nullopt at the end of input or on an interrupt.
    // Lines already buffered are handed out before the descriptor is touched again, so a chunk
    // holding several commands is served one call at a time.
    std::optional<std::string> next() {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                // Drops the newline too; otherwise the next search would find it at position 0 and
                // return an empty line.
                m_buffer.erase(0, end + 1);
                return line;
            }
            // A last line without a newline still counts. For input "a\nb" the calls return "a",
            // then "b", then nullopt; the exchange empties the buffer so that "b" is returned once
            // only.
            if (m_eof) {
                if (m_buffer.empty()) return std::nullopt;
                return std::exchange(m_buffer, std::string());
            }
            // Waiting here rather than in read() lets an interrupt end the call. A partly received
            // line stays in the buffer and is not returned, so half a command never runs.
            if (waitReadable(m_fd) == Wake::Interrupted) return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            // These two errors mean "try again", not end of input. Any other error is treated like
            // end of file below, so what is already buffered is still delivered.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0)
                m_eof = true;
            else
                m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
    bool m_eof = false;
};

// Reads commands, runs each through the session and counts failures for the exit status. It keeps
// references to the session and its host, so both must outlive it. Handlers return true on
// success; on failure they have already printed the error line, and run() only counts it.
class Shell {
public:
    Shell(CameraSession& session, int in, bool interactive)
        : m_session(session), m_host(session.host()), m_in(in), m_interactive(interactive) {}

    // startAssertions: what the library reported while the shell started the camera.
    int run(int startAssertions) {
        // Counts as one failure, so a script ends with status 1 even if every command succeeds. An
        // interactive shell neither prints nor counts it.
        if (startAssertions > 0 && !m_interactive) {
            fail("the library reported an assertion at start (" + std::string(SNS_ERROR_LOG_FILE) + ")");
            ++m_failures;
        }
        std::cout << "sensor-sim shell on " << m_host.root().dir() << ": channel " << m_host.channel()
                  << ", module " << m_host.module().getModuleId() << " " << m_host.module().getDetail()
                  << ", sensor " << m_host.profileName() << "; type help" << std::endl;
        // showTrace() reads the journal from this position on, so it must be set before the first
        // command runs.
        m_cursor = m_session.cursor();
        while (!m_quit && !interrupted()) {
            if (m_interactive) std::cout << "sensor-sim> " << std::flush;
            const std::optional<std::string> line = m_in.next();
            // The second check covers an interrupt that arrives while a complete line is being
            // returned: that line is dropped, not executed.
            if (!line || interrupted()) break;
            const Args words = splitWords(*line);
            // Blank lines and lines whose first word starts with '#' are skipped before anything
            // is counted, so scripts can carry comments. A '#' later in a line is an ordinary
            // argument.
            if (words.empty() || words[0][0] == '#') continue;
            // Taken per command, so that an assertion is charged to the command that caused it and
            // earlier ones do not count again.
            const int assertions = loggedAssertions();
            bool ok = execute(words);
            // Runs for failed commands as well, so the calls made before a refusal can still be
            // seen.
            showTrace();
            if (loggedAssertions() != assertions) {
                // fail() stands first so that its message is printed even when the command has
                // already failed; with ok in front, && would skip it. As fail() returns false, ok
                // ends up false either way.
                ok =
                    fail("the library reported an assertion (" + std::string(SNS_ERROR_LOG_FILE) + ")") && ok;
            }
            // At most one failure per command: a refused value that also logs an assertion prints
            // two error lines but adds 1 here.
            if (!ok) ++m_failures;
        }
        // An interactive session ends with status 0 whatever failed, as the user has seen the
        // errors. The line break leaves the prompt's line.
        if (m_interactive) {
            std::cout << std::endl;
            return 0;
        }
        if (m_failures > 0) std::cout << m_failures << " command(s) failed" << std::endl;
        return m_failures > 0 ? 1 : 0;
    }

private:
    // One row of the command table. A null usage marks an alias: it can be run, but cmdHelp leaves
    // it out.
    struct Command {
        const char* name;
        const char* usage;
        const char* help;
        bool (Shell::*fn)(const Args&);
    };

    // Built once, on the first call. The row order is the order of the help list, and execute()
    // takes the first row with a matching name, so names must be unique.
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

    // Names must match exactly, including case. The handler receives the words after the command
    // name, so "zoom 5" calls cmdZoom with one argument, "5".
    bool execute(const Args& words) {
        for (const Command& command : commands()) {
            if (words[0] != command.name) continue;
            // Set before the handler is called, because usage() prints it. An alias has no usage
            // text and falls back to its name.
            m_usage = command.usage ? command.usage : command.name;
            return (this->*command.fn)(Args(words.begin() + 1, words.end()));
        }
        return fail("unknown command '" + words[0] + "' (try help)");
    }

    ISensorController& ctl() { return m_host.controller(); }

    // Always returns false, so a handler can report and leave in one statement. Errors go to the
    // same stream as results and so keep their place among them.
    static bool fail(const std::string& message) {
        std::cout << "error: " << message << std::endl;
        return false;
    }
    bool usage() const { return fail("usage: " + m_usage); }
    // Both bounds are inclusive: (0, 1) accepts a query or a single value, (1, 1) exactly one
    // argument.
    static bool arity(const Args& args, size_t lo, size_t hi) {
        return args.size() >= lo && args.size() <= hi;
    }
    // Turns "no argument" into nullopt, which the session calls take as a query; a value asks for
    // a change. Only the first argument is looked at, so callers check the count first to keep
    // surplus words from being ignored.
    static std::optional<std::string> optionalArg(const Args& args) {
        return args.empty() ? std::nullopt : std::optional<std::string>(args[0]);
    }
    // True when the outcome holds a failure, whose message is then printed. fail() returns false,
    // so its negation makes the whole expression true. Handlers must call this before they
    // dereference the outcome.
    template <typename T>
    static bool failed(const Outcome<T>& outcome) {
        return !outcome && !fail(outcome.failure().message);
    }

public:
    // Public because runShell() needs the count before and after the session starts, outside of
    // run().
    int loggedAssertions() const { return m_host.loggedAssertions(); }

private:
    static void showValue(const KeyValue& value) {
        if (value.value)
            std::cout << keyLabel(value.key) << " = " << *value.value << std::endl;
        else
            std::cout << keyLabel(value.key) << ": not readable" << std::endl;
    }

    // The journal is read even with trace and events both off. The cursor thus moves on, and a
    // later "trace on" does not replay the calls of earlier commands.
    void showTrace() {
        const std::vector<JournalEntry> entries = m_session.journal(m_cursor);
        // The next read starts one past the last entry seen: after sequence number 41 the cursor
        // is 42. With no new entries it stays where it is.
        if (!entries.empty()) m_cursor = entries.back().seq + 1;
        for (const JournalEntry& entry : entries) {
            if (m_trace && entry.kind == "call") std::cout << "  pipeline: " << entry.text << std::endl;
            if (m_trace && entry.kind == "video") std::cout << "  video: " << entry.text << std::endl;
        }
        // The library's change events of the command, after its calls.
        for (const JournalEntry& entry : entries)
            if (m_events && entry.kind == "event") std::cout << "  event: " << entry.text << std::endl;
    }

    // A single argument starting with '(' is the pair list, two arguments are a key and its value.
    // The pair list must be one word, since a space inside it would split it.
    bool cmdSet(const Args& args) {
        // A placeholder only: it is replaced in both accepted forms, and the third branch returns.
        Outcome<SetResult> result = badArgument("", "");
        if (args.size() == 1 && args[0][0] == '(')
            result = m_session.setText(args[0]);
        else if (args.size() == 2)
            result = m_session.set({{args[0], args[1]}});
        else
            return usage();
        if (failed(result)) return false;
        // Printed before the values, so that the list below is not taken as stored.
        if (result->factoryCurrent)
            std::cout << "note: the factory set is current; values reach the pipeline but are not stored"
                      << std::endl;
        for (const SetEntry& entry : result->entries) {
            // Only values that took effect are listed; the refused key is named in the error after
            // the loop.
            if (entry.status == SetStatus::Refused || entry.status == SetStatus::NotApplied) continue;
            std::cout << keyLabel(entry.key) << " = " << entry.value;
            if (entry.status == SetStatus::Corrected) std::cout << " (corrected from " << entry.asked << ")";
            std::cout << std::endl;
        }
        if (result->result == 0) return true;
        // A non-zero result is the refused key negated: -34 names key 34. Entries applied before
        // it stay applied, so the command fails although it has changed settings.
        return fail("the pipeline refused " + keyLabel(static_cast<uint32_t>(-result->result)) + " (result " +
                    std::to_string(result->result) + "); the values before it were applied");
    }

    // Accepts keys separated by spaces, by commas or in parentheses: "get 1 2", "get 1,2" and "get
    // (1,2)" all become the list 1, 2.
    bool cmdGet(const Args& args) {
        if (args.empty()) return usage();
        std::string joined;
        for (const std::string& arg : args) joined += (joined.empty() ? "" : ",") + arg;
        if (joined.size() >= 2 && joined.front() == '(' && joined.back() == ')')
            joined = joined.substr(1, joined.size() - 2);
        // Checked here because getline yields no field after a final comma: "1,2," would otherwise
        // pass as two keys. An empty list, as from "()", is refused too.
        if (joined.empty() || joined.back() == ',') return usage();
        std::vector<std::string> keys;
        std::stringstream fields(joined);
        for (std::string field; std::getline(fields, field, ',');) keys.push_back(field);
        const auto values = m_session.get(keys);
        if (failed(values)) return false;
        size_t unreadable = 0;
        for (const KeyValue& value : *values) {
            // A single key is always answered by name, even when it cannot be read. In a longer
            // list the unreadable keys are only counted, and the command still succeeds.
            if (value.value || values->size() == 1)
                showValue(value);
            else
                ++unreadable;
        }
        if (unreadable > 0) std::cout << unreadable << " key(s) not readable" << std::endl;
        return true;
    }

    bool cmdAll(const Args& args) {
        if (!args.empty()) return usage();
        const std::vector<KeyValue> values = m_session.values();
        const auto scheme = m_session.scheme(std::nullopt);
        std::cout << "scheme " << scheme->scheme << ": " << values.size() << " settings" << std::endl;
        for (const KeyValue& value : values)
            std::cout << "  " << keyLabel(value.key) << " = " << *value.value << std::endl;
        return true;
    }

    bool cmdScheme(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto state = m_session.scheme(optionalArg(args));
        if (failed(state)) return false;
        // User schemes are numbered from 0 and the factory set takes the number after them: with
        // four user schemes the line shows "0-3" and "factory set 4".
        std::cout << "scheme " << state->scheme << " (user schemes 0-" << state->userSchemes - 1
                  << ", factory set " << state->userSchemes << "), " << (state->mode ? "automatic" : "manual")
                  << " selection" << std::endl;
        return true;
    }

    bool cmdMode(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto state = m_session.mode(optionalArg(args));
        if (failed(state)) return false;
        std::cout << "mode " << state->mode << " (" << (state->mode ? "automatic" : "manual") << " selection)"
                  << std::endl;
        return true;
    }

    bool cmdFlush(const Args& args) {
        if (!args.empty()) return usage();
        const auto flushed = m_session.flush();
        if (failed(flushed)) return false;
        // An empty file name means there was nothing to write; this is a note, not a failure.
        if (flushed->file.empty())
            std::cout << "nothing written: no user scheme is current" << std::endl;
        else
            std::cout << "written " << flushed->file << " (" << flushed->bytes << " bytes)" << std::endl;
        return true;
    }

    bool cmdRestore(const Args& args) {
        if (!arity(args, 1, 1)) return usage();
        const auto value = m_session.restore(args[0]);
        if (failed(value)) return false;
        showValue(*value);
        return true;
    }

    bool cmdReload(const Args& args) {
        if (!args.empty()) return usage();
        const auto state = m_session.reload();
        if (failed(state)) return false;
        std::cout << "scheme " << state->scheme << " reloaded from its parameter file" << std::endl;
        return true;
    }

    bool cmdReset(const Args& args) {
        if (!args.empty()) return usage();
        const auto reset = m_session.reset();
        if (failed(reset)) return false;
        std::cout << "factory reset: scheme " << reset->scheme << " current; parameter files:" << std::endl;
        for (const auto& file : reset->files)
            std::cout << "  " << file.first << " " << file.second << " bytes" << std::endl;
        return true;
    }

    // Writes the style first and then compares it with the merged style. If the comparison fails,
    // the command reports an error but the written file remains.
    bool cmdStyle(const Args& args) {
        if (!arity(args, 1, 1)) return usage();
        const std::string style = m_session.style();
        std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
        // The flush pushes buffered data out while the result can still be checked; otherwise a
        // write error could surface only in the destructor, after success was reported.
        if (!(out << style) || !out.flush()) return fail("cannot write " + args[0]);
        std::cout << "UI style: " << style.size() << " bytes written to " << args[0] << std::endl;
        std::string error;
        const auto merged = readStyle(m_host.root().readFile(SNS_MERGE_STYLE_FILE), error);
        if (!merged) return fail("merged style " + std::string(SNS_MERGE_STYLE_FILE) + ": " + error);
        // Parses the text just written rather than asking for the style again, so the summary
        // describes the file's content.
        const auto dynamic = readStyle(style, error);
        if (!dynamic) return fail("UI style: " + error);
        printSensorChanges(std::cout, *merged, *dynamic, compareSettings(*merged, *dynamic));
        return true;
    }

    bool cmdRange(const Args& args) {
        if (!arity(args, 1, 1)) return usage();
        const auto range = m_session.range(args[0]);
        if (failed(range)) return false;
        if (!range->hasList)
            std::cout << keyLabel(range->cmd) << ": no value list" << std::endl;
        else
            std::cout << keyLabel(range->cmd) << ": default " << range->defaultValue << ", values "
                      << range->values << std::endl;
        return true;
    }

    bool cmdZoom(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto zoom = m_session.zoom(optionalArg(args));
        if (failed(zoom)) return false;
        std::cout << "zoom position " << zoom->position << ", ratio "
                  << (zoom->ratio < 0 ? std::string("beyond the ratio table") : ratioText(zoom->ratio))
                  << std::endl;
        return true;
    }

    bool cmdFocus(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto focus = m_session.focus(optionalArg(args));
        if (failed(focus)) return false;
        std::cout << "focus position " << *focus << std::endl;
        return true;
    }

    bool cmdIris(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto iris = m_session.iris(optionalArg(args));
        if (failed(iris)) return false;
        std::cout << "iris position " << *iris << std::endl;
        return true;
    }

    bool cmdShutter(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto shutter = m_session.shutter(optionalArg(args));
        if (failed(shutter)) return false;
        std::cout << "shutter index " << shutter->index << " on the ladder " << shutter->ladder << std::endl;
        return true;
    }

    // Both lights are shown: switching one on switches the other off.
    bool showLights(const Outcome<LightState>& lights) {
        // Takes the outcome unopened, so cmdIr and cmdWhite share the failure check as well as the
        // output.
        if (failed(lights)) return false;
        std::cout << "infrared " << lights->ir << ", white light " << lights->white << std::endl;
        return true;
    }
    bool cmdIr(const Args& args) {
        // The count is checked first, so a wrong number of arguments switches nothing.
        return arity(args, 0, 1) ? showLights(m_session.ir(optionalArg(args))) : usage();
    }
    bool cmdWhite(const Args& args) {
        return arity(args, 0, 1) ? showLights(m_session.white(optionalArg(args))) : usage();
    }

    bool cmdDayNight(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto state = m_session.dayNight(optionalArg(args));
        if (failed(state)) return false;
        std::cout << "the pipeline reports " << (*state ? "night" : "day") << " (" << *state
                  << "); the worker looks at the next pass" << std::endl;
        return true;
    }

    bool cmdClock(const Args& args) {
        if (args.size() != 1) return usage();
        const auto clock = m_session.clock(args[0]);
        if (failed(clock)) return false;
        std::cout << "clock " << clockText(clock->secondsOfDay) << "; the worker looks at the next pass"
                  << std::endl;
        return true;
    }

    bool cmdPass(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto clock = m_session.pass(optionalArg(args));
        if (failed(clock)) return false;
        std::cout << clock->seconds << " second(s) passed; clock " << clockText(clock->secondsOfDay)
                  << ", scheme " << clock->scheme << std::endl;
        return true;
    }

    bool cmdTrace(const Args& args) {
        if (!arity(args, 1, 1) || (args[0] != "on" && args[0] != "off")) return usage();
        // showTrace() runs after the handler, so the new setting already applies to this very
        // command.
        m_trace = args[0] == "on";
        std::cout << "trace " << args[0] << std::endl;
        return true;
    }

    bool cmdEvents(const Args& args) {
        if (!arity(args, 1, 1) || (args[0] != "on" && args[0] != "off")) return usage();
        m_events = args[0] == "on";
        std::cout << "events " << args[0] << std::endl;
        return true;
    }
    // Adapter for functions that work on the controller directly instead of through the session.
    // They return false on failure and leave the reason in message, which is printed only then;
    // usage() plays no part here.
    bool addOn(bool (*fn)(ISensorController&, const Args&, std::string&), const Args& args) {
        std::string message;
        return fn(ctl(), args, message) || fail(message);
    }
    bool cmdHistory(const Args& args) { return addOn(&shellHistory, args); }
    bool cmdCalm(const Args& args) { return addOn(&shellCalm, args); }
    bool cmdValidate(const Args& args) { return addOn(&shellValidate, args); }

    bool cmdDebug(const Args& args) {
        if (!arity(args, 0, 1)) return usage();
        const auto level = m_session.debug(optionalArg(args));
        if (failed(level)) return false;
        std::cout << "debug level " << *level << " (" << SNS_DEBUG_SWITCH_FILE << ")" << std::endl;
        return true;
    }

    bool cmdKeys(const Args& args) {
        if (!args.empty()) return usage();
        // setw holds for one output, but left and right stay set on std::cout. Ending each row
        // with right keeps later numbers from being left-aligned.
        for (const KeyInfo& key : keyTable())
            std::cout << std::left << std::setw(32) << key.name << std::right << std::setw(6) << key.key
                      << std::endl;
        return true;
    }

    bool cmdHelp(const Args&) {
        // Skips rows without usage text. The left alignment set in the loop is undone by the
        // std::right after it.
        for (const Command& command : commands())
            if (command.usage)
                std::cout << std::left << std::setw(36) << command.usage << command.help << std::endl;
        std::cout << std::right << "keys are names (brightness, KEY_BRIGHTNESS) or numbers (34)" << std::endl;
        return true;
    }

    bool cmdQuit(const Args&) {
        // Only sets the flag: run() still shows the trace and checks for assertions before the
        // loop condition ends the shell.
        m_quit = true;
        return true;
    }

    CameraSession& m_session;
    SimHost& m_host;
    LineReader m_in;
    bool m_interactive;
    bool m_trace = false;
    bool m_events = false;
    bool m_quit = false;
    int m_failures = 0;
    // Sequence number of the first journal entry not yet shown.
    uint64_t m_cursor = 0;
    // Usage text of the command being run, set by execute().
    std::string m_usage;
};

}  // namespace

// Returns the process status: the one create() reports when there is no host, otherwise that of
// run(). The host is declared first and so destroyed last, after the session and the shell that
// refer to it.
int runShell(const HostOptions& options, int in, bool interactive) {
    std::string error;
    int status = 1;
    std::unique_ptr<SimHost> host = SimHost::create(options, error, status);
    if (!host) {
        std::cerr << "sensor-sim shell: " << error << std::endl;
        return status;
    }
    CameraSession session(*host);
    Shell shell(session, in, interactive);
    // Counted before the start, so that only new assertions are passed on: 2 before and 3 after
    // give 1. The shell therefore has to exist before the session starts.
    const int before = shell.loggedAssertions();
    session.start();
    return shell.run(shell.loggedAssertions() - before);
}

}  // namespace sensorsim
