/*
 * Runs the operations of one simulated camera. An operation checks its text arguments, takes
 * m_mutex, drives the library's controller or the simulation, and answers with a value or a worded
 * Failure. Along the way collect() moves library events, pipeline calls and video notes into a
 * numbered journal, which has its own mutex so that readers can wait on it while an operation
 * runs. Labels and limits come from m_style, parsed at each start, so start() comes before the
 * operations that rely on them. m_mutex is not recursive: helpers ending in Locked, and most of
 * the private ones, expect it to be held already.
 */
#include "CameraSession.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <sensordll/SensorDebug.h>
#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorSysConf.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/sim/Render.h>
#include <sensordll/sim/SimClock.h>

#include "KeyNames.h"
#include "OutputCapture.h"
#include "ParamFile.h"

namespace sensorsim {

namespace {

// Entries kept in the journal; append() drops the oldest one beyond this, so a slow reader can
// miss entries.
constexpr size_t kJournalLimit = 20000;
// Longest run one pass() may ask for. The session mutex is held for the whole run, so other
// operations wait that long.
constexpr int kMaxPassSeconds = 3600;
// Highest shutter index accepted as text, inclusive. A ladder may be shorter; the library's own
// answer then decides.
constexpr int kShutterSteps = 29;
// Picture width when snapshot() is given none.
constexpr int kSnapshotWidth = 1280;

// The settings that the direct lens and exposure controls (zoom, focus and iris moves, the
// lens buttons) change in the pipeline without a set: the lens positions, and the exposure
// and focus modes that the iris and focus moves switch the pipeline to.
constexpr uint32_t kDirectKeys[] = {KEY_MZ_POSITION, KEY_MF_POSITION, KEY_IRIS_POSITION, KEY_EXPOSE_MODE,
                                    KEY_AUTO_FOCUS_MODE};

using Lock = std::lock_guard<std::mutex>;

// Callers hand the same bounds to rangeFailure(), so the message names exactly the limits that
// were tested.
std::optional<int> number(const std::string& text, int lo, int hi) { return parseInt(text, lo, hi); }

// For field "on", what "the switch", text "2" and limits 0 and 1 the message reads: the switch
// must be a whole number from 0 to 1, not '2'.
Failure rangeFailure(const std::string& field, const std::string& what, const std::string& text, long long lo,
                     long long hi) {
    return badArgument(field, what + " must be a whole number from " + std::to_string(lo) + " to " +
                                  std::to_string(hi) + ", not '" + text + "'");
}

// A value that is no 32-bit whole number, in the words of the rule it breaks.
Failure valueFailure(const SettingInfo* setting, uint32_t key, const std::string& text) {
    // Without options and without both bounds the style has no rule to quote, so the 32-bit range
    // itself is named.
    if (setting == nullptr || (setting->options.empty() && !(setting->min && setting->max)))
        return rangeFailure("value", "a value", text, INT32_MIN, INT32_MAX);
    Failure failure = badArgument("value", "");
    failure.key = key;
    // Two ways to fail: 4294967296 is a whole number, only too large for 32 bits, and is answered
    // with the setting's limits; "abc" is no number at all and is told so.
    failure.message = parseInteger(text, INT64_MIN, INT64_MAX)
                          ? limitsInWords(*setting) + "; not " + text
                          : setting->label + " takes whole numbers; not '" + text + "'";
    return failure;
}

// For a request that was well formed but could not be carried out. Unlike badArgument() it names
// no field.
Failure refused(const std::string& message) {
    Failure failure;
    failure.kind = Failure::Refused;
    failure.message = message;
    return failure;
}

// Strict pair text: one or more (KEY,VALUE) groups with nothing between them.
bool splitPairText(const std::string& text, std::vector<std::pair<std::string, std::string>>& groups) {
    // pos is shared with the lambda below, which moves it past each field it reads. "(12,5)(13,0)"
    // gives two groups; a blank between the groups fails, because the next character must be '('.
    size_t pos = 0;
    auto field = [&](char end, std::string& out) {
        const size_t stop = text.find(end, pos);
        if (stop == std::string::npos) return false;
        out = text.substr(pos, stop - pos);
        pos = stop + 1;
        // Catches stray separators inside a field: in "(1,2,3)" the value read up to ')' is "2,3",
        // which holds a comma, so the text is rejected.
        return !out.empty() && out.find_first_of("(),") == std::string::npos;
    };
    while (pos < text.size()) {
        std::pair<std::string, std::string> group;
        // The order of the tests matters: each one moves pos, and the short circuit stops at the
        // first failure. On false, groups may already hold the earlier groups, so the caller must
        // not use them.
        if (text[pos++] != '(' || !field(',', group.first) || !field(')', group.second)) return false;
        groups.push_back(group);
    }
    // Empty text never enters the loop and is rejected here.
    return !groups.empty();
}

// The library's limits of a refused value (its range, or its options) in the words of
// the style.
std::string refusalInWords(const SettingInfo* setting, uint32_t key, const PairVerdict& verdict) {
    // Works on a copy of the style's setting, so its label and other wording stay while the limits
    // are replaced by those of the verdict. A key without a setting gets only a label.
    SettingInfo words = setting ? *setting : SettingInfo{};
    if (!setting) words.label = keyLabel(key);
    const SettingLimits& limits = verdict.stLimits;
    if (verdict.eKind == VerdictKind::OutOfRange) {
        // The refusal was about the range, so the style's options are dropped. A bound the library
        // does not report becomes nullopt instead of showing a meaningless number.
        words.options.clear();
        words.min = limits.bHasMin ? std::optional<long long>(limits.nMin) : std::nullopt;
        words.max = limits.bHasMax ? std::optional<long long>(limits.nMax) : std::nullopt;
        return limitsInWords(words);
    }
    // The verdict carries option numbers only. Each takes its label from the style, or its number
    // as text where the style has none: allowed 0 and 2 with only 0 labelled "Auto" gives "Auto"
    // and "2".
    std::vector<std::pair<int, std::string>> allowed;
    for (const s32 index : limits.vecOptions) {
        std::string label = std::to_string(index);
        for (const auto& option : words.options)
            if (option.first == index) label = option.second;
        allowed.emplace_back(index, label);
    }
    words.options = allowed;
    return limitsInWords(words);
}

// capacity must be at least the number of groups expected in text. Callers that do not know it
// count the '(' characters and add one, which also keeps the buffer from being empty when the text
// is.
std::vector<KeyValue> parsePairs(const std::string& text, size_t capacity) {
    std::vector<KeyVal> records(capacity);
    u32 count = 0;
    keyval_str2st(text, records.data(), static_cast<u32>(records.size()), count);
    std::vector<KeyValue> values;
    for (u32 i = 0; i < count; ++i) values.push_back({records[i].key, records[i].value});
    return values;
}

}  // namespace

Failure badArgument(const std::string& field, const std::string& message) {
    Failure failure;
    failure.kind = Failure::BadArgument;
    failure.field = field;
    failure.message = message;
    return failure;
}

// The switch has no default, so a compiler can warn when a new status lacks a name; the last
// return covers a value outside the enum.
const char* setStatusName(SetStatus status) {
    switch (status) {
        case SetStatus::Applied:
            return "applied";
        case SetStatus::Unchanged:
            return "unchanged";
        case SetStatus::Corrected:
            return "corrected";
        case SetStatus::Refused:
            return "refused";
        case SetStatus::NotApplied:
            return "not applied";
    }
    return "";
}

CameraSession::CameraSession(SimHost& host) : m_host(host) {}

CameraSession::~CameraSession() {
    Lock lock(m_mutex);
    // The sink holds this session's address, so it must be gone before the object is. It is
    // installed only by a start or a reset, which also set m_started.
    if (m_started) ctl().clearEventSink();
}

// Called again after every start, restart and factory reset. The drop count begins at zero with
// the new sink, since collect() reports only a change against it.
void CameraSession::listenForEvents() {
    m_droppedEvents = 0;
    ctl().setEventSink(
        [this](const SensorEvent& event) { append("event", sensorEventText(event), std::nullopt, event); });
}

void CameraSession::start(bool capture) {
    Lock lock(m_mutex);
    startLocked(false, capture);
}

void CameraSession::restart(bool capture) {
    Lock lock(m_mutex);
    startLocked(true, capture);
}

// Needs m_mutex held. The steps build on each other: the host is started first, then the sink is
// installed, the style is read from the file in the root, and only then is the outcome journaled.
void CameraSession::startLocked(bool restart, bool capture) {
    m_startOutput.clear();
    if (capture) {
        StdoutCapture output;
        restart ? m_host.restart() : m_host.start();
        const std::string text = output.finish();
        // Keep the assertion statements: header line and detail line.
        const std::vector<std::string> lines = plainLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("[sensor assert]", 0) != 0) continue;
            m_startOutput.push_back(lines[i]);
            // Keeps up to two lines after a header, fewer when another "[sensor" line comes first.
            // That line is left to the outer loop, so two assertions in a row are each recorded
            // once.
            for (size_t j = i + 1; j < lines.size() && j <= i + 2; ++j) {
                if (lines[j].rfind("[sensor", 0) == 0) break;
                m_startOutput.push_back(lines[j]);
            }
        }
    } else {
        restart ? m_host.restart() : m_host.start();
    }
    // Goes up with every start and factory reset; state() hands it out, so a client can tell that
    // the camera was initialised again since it last looked.
    ++m_generation;
    // Set before collect(), which drains library events only for a started session.
    m_started = true;
    listenForEvents();
    // The merged style the start wrote: labels, limits and units without asking the pipeline.
    m_style = StyleIndex::parse(m_host.root().readFile(SNS_MERGE_STYLE_FILE));
    // Collecting first puts the calls made during initialisation ahead of the "restart" entry in
    // the journal.
    collect();
    append("restart",
           std::string(restart ? "restart" : "start") + ": uinit/init done, scheme " +
               std::to_string(currentScheme()) +
               (m_startOutput.empty() ? "" : ", the library reported assertions"),
           std::nullopt);
    for (const std::string& line : m_startOutput) append("session", line, std::nullopt);
}

// Stays -1 unless the library writes a scheme; callers treat a negative scheme as none.
int CameraSession::currentScheme() {
    int scheme = -1;
    ctl().getParamScheme(scheme);
    return scheme;
}

SchemeState CameraSession::schemeState() {
    SchemeState state;
    state.scheme = currentScheme();
    state.userSchemes = static_cast<int>(m_host.schemeCount());
    ctl().getParamMode(state.mode);
    return state;
}

LightState CameraSession::lights() {
    LightState state;
    ctl().getIRSwitch(state.ir);
    ctl().getWhiteSwitch(state.white);
    return state;
}

// seconds is the time just run by pass(); callers that ran none give 0.
ClockState CameraSession::clockState(int seconds) {
    ClockState state;
    state.secondsOfDay = simclock::secondsOfDay();
    state.scheme = currentScheme();
    state.seconds = seconds;
    return state;
}

// Reads the current scheme's cache, not the pipeline. nullopt when there is no current scheme or
// the lookup fails.
std::optional<int> CameraSession::storedValue(uint32_t key) {
    const int scheme = currentScheme();
    u32 v = 0;
    if (scheme < 0 || ctl().getKeyValFromCache(static_cast<u32>(scheme), key, v) < 0) return std::nullopt;
    return static_cast<int>(v);
}

// Asks through the library's ordinary query, unlike storedValue(), which looks in the cache, and
// pipelineValue(), which bypasses the controller.
std::optional<int> CameraSession::readValue(int key) {
    int v = 0;
    if (!ctl().getParameter(key, v)) return std::nullopt;
    return v;
}

// Uses unsavedLocked() and featuresLocked(): the public unsaved() and features() take m_mutex
// themselves and would deadlock here.
Outcome<CameraState> CameraSession::state() {
    Lock lock(m_mutex);
    CameraState state;
    state.scheme = schemeState();
    state.clock = clockState(0);
    ctl().getDNState(state.dayNight);
    state.lights = lights();
    state.root = m_host.root().dir();
    state.profile = m_host.profileName();
    state.detail = m_host.module().getDetail();
    state.channel = m_host.channel();
    state.channelNote = m_host.channelNote();
    state.deviceType = m_host.machine().getDeviceType();
    state.generation = m_generation;
    state.startOutput = m_startOutput;
    state.unsaved = unsavedLocked();
    state.features = featuresLocked();
    state.language = m_style.language();
    collect();
    return state;
}

std::vector<KeyValue> CameraSession::values() {
    Lock lock(m_mutex);
    std::string out;
    ctl().getAllParameters(out);
    collect();
    // The number of '(' bounds the number of records: "(1,5)(2,7)" gives room for three, and two
    // are filled.
    std::vector<KeyValue> values = parsePairs(out, std::count(out.begin(), out.end(), '(') + 1);
    const bool factory = factoryCurrent();
    for (KeyValue& value : values) value.value = shown(value.key, value.value, factory);
    return values;
}

// While the factory set is current the pipeline's value wins, and the library's answer serves only
// when the pipeline has none. For a user scheme the answer is passed on as it is.
std::optional<int> CameraSession::shown(uint32_t key, std::optional<int> answered, bool factory) {
    if (!factory) return answered;
    const std::optional<int> running = pipelineValue(key);
    return running ? running : answered;
}

// User schemes are numbered from 0 and the factory set follows the last one: with 4 user schemes
// they are 0 to 3, and the factory set is 4.
bool CameraSession::factoryCurrent() { return currentScheme() == static_cast<int>(m_host.schemeCount()); }

// Asks the simulated pipeline directly, past the controller. nullopt for a key missing from the
// key table or a command the pipeline does not answer.
std::optional<int> CameraSession::pipelineValue(uint32_t key) {
    const KeyInfo* info = findKey(key);
    int32_t value = 0;
    if (info == nullptr || !iasim::getValue(m_host.iaChannel(), static_cast<int>(info->iaCmd), value))
        return std::nullopt;
    return value;
}

// Turns the verdicts into the Failure of the first pair that may not be set, or nullopt when all
// may. asked and verdicts run in parallel, and nothing is changed in the library.
std::optional<Failure> CameraSession::refusal(const std::vector<std::pair<uint32_t, int>>& asked,
                                              const std::vector<PairVerdict>& verdicts) {
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto& pair = asked[i];
        // A pair without a verdict counts as accepted. The branch that reads verdicts[i] is
        // reached only for kinds that came from a real verdict, so the index is valid there.
        const VerdictKind kind = i < verdicts.size() ? verdicts[i].eKind : VerdictKind::Accepted;
        const SettingInfo* setting = m_style.find(pair.first);
        Failure failure = badArgument("value", "");
        failure.key = pair.first;
        if (kind == VerdictKind::OutOfRange || kind == VerdictKind::NotAnOption) {
            failure.message =
                refusalInWords(setting, pair.first, verdicts[i]) + "; not " + std::to_string(pair.second);
        } else if (kind == VerdictKind::NotInStyle && setting != nullptr && setting->action) {
            // A button of the style: a command sent once, never stored.
            if (setting->readonly) {
                failure.message = setting->label + " is read-only";
            } else if (pair.second != 1) {
                failure.message =
                    setting->label + " is a button: its value is 1; not " + std::to_string(pair.second);
            } else {
                // A button pressed with 1 is fine although the verdict says NotInStyle. This
                // branch must stay ahead of the general NotInStyle one, which would report the
                // button as an unknown setting.
                continue;
            }
        } else if (kind == VerdictKind::NotInStyle || kind == VerdictKind::Unknown) {
            // Here the key is at fault, not the value, so the field set above is replaced.
            failure.field = "key";
            failure.message = keyLabel(pair.first) + " is not a setting of this camera";
        } else if (kind == VerdictKind::ReadOnly || (setting != nullptr && setting->readonly)) {
            failure.message = (setting != nullptr ? setting->label : keyLabel(pair.first)) + " is read-only";
        } else {
            // Remaining kinds, such as Unchanged, Corrected or Kept, do not stop a set; set()
            // turns them into the status of each entry.
            continue;
        }
        return failure;
    }
    return std::nullopt;
}

Outcome<std::vector<KeyValue>> CameraSession::get(const std::vector<std::string>& tokens) {
    std::vector<int> keys;
    for (const std::string& token : tokens) {
        // A number is taken as a key without checking that it is known; anything else, a negative
        // number included, is looked up as a name.
        if (auto n = parseInt(token, 0)) {
            keys.push_back(*n);
        } else if (const KeyInfo* key = findKeyByName(token)) {
            keys.push_back(static_cast<int>(key->key));
        } else {
            return badArgument("key", "unknown key '" + token + "' (see keys)");
        }
    }
    if (keys.empty()) return badArgument("key", "no key given");
    Lock lock(m_mutex);
    std::vector<KeyValue> values;
    if (keys.size() == 1) {
        // A single key that cannot be read is answered with an empty value, not with a failure.
        values.push_back({static_cast<uint32_t>(keys[0]), readValue(keys[0])});
    } else {
        // Several keys take the library's id-list query, as a host asks for them.
        std::string ids = "(", out;
        // Builds the id list, for example "(12,13)" for keys 12 and 13.
        for (size_t i = 0; i < keys.size(); ++i) ids += (i ? "," : "") + std::to_string(keys[i]);
        ids += ")";
        const bool ok = ctl().getParameters(ids, out);
        collect();
        if (!ok) return refused("getParameters(\"" + ids + "\") failed");
        const std::vector<KeyValue> answered = parsePairs(out, keys.size());
        // Answers follow the order of the request, not that of the library. A key asked twice
        // appears twice, and one missing from the reply keeps an empty value.
        for (int key : keys) {
            KeyValue value{static_cast<uint32_t>(key), std::nullopt};
            for (const KeyValue& a : answered)
                if (a.key == value.key) value.value = a.value;
            values.push_back(value);
        }
    }
    // Done after both branches, so with the factory set current even a key left without an answer
    // can still show what the pipeline runs.
    const bool factory = factoryCurrent();
    for (KeyValue& value : values) value.value = shown(value.key, value.value, factory);
    collect();
    return values;
}

Outcome<SetResult> CameraSession::setText(const std::string& text) {
    // Keys and values stay text here; set() resolves and checks them, so both entry points follow
    // the same rules.
    std::vector<std::pair<std::string, std::string>> groups;
    if (!splitPairText(text, groups))
        return badArgument("text", "pair text must be groups (KEY,VALUE) with no blanks");
    return set(groups);
}

// Works in three stages: every pair is resolved and parsed, then all are validated, and only then
// is anything sent. A bad pair at the end of the list therefore leaves the earlier ones unsent.
Outcome<SetResult> CameraSession::set(const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return badArgument("key", "no value given");
    std::vector<std::pair<uint32_t, int>> asked;
    std::vector<KeyVal> records;
    Lock lock(m_mutex);
    bool actions = false;
    for (const auto& pair : pairs) {
        const KeyInfo* key = resolveKey(pair.first);
        if (key == nullptr) return badArgument("key", "unknown key '" + pair.first + "' (see keys)");
        const SettingInfo* setting = m_style.find(key->key);
        const auto v = number(pair.second, INT32_MIN, INT32_MAX);
        if (!v) return valueFailure(setting, key->key, pair.second);
        asked.emplace_back(key->key, *v);
        records.push_back(KeyVal{key->key, *v});
        // One button in the list is enough: it may move the lens without a stored value, which the
        // end of this method has to follow up.
        actions = actions || (setting != nullptr && setting->action);
    }
    // The library's verdict on every pair, and nothing reaches its setter unless every
    // pair passes it: a host write that respects the style.
    std::vector<PairVerdict> verdicts;
    ctl().validateParameters(records.data(), static_cast<u32>(records.size()), verdicts);
    // Within this block refused is the Failure found, hiding the function of the same name.
    if (std::optional<Failure> refused = refusal(asked, verdicts)) {
        collect();
        return *refused;
    }
    SetResult result;
    // Read before the set, so every entry below is judged against the same kind of scheme.
    result.factoryCurrent = factoryCurrent();
    // The factory set keeps its values: what the pipeline runs tells what was done.
    auto held = [&](uint32_t key) { return shown(key, storedValue(key), result.factoryCurrent); };
    // Must be read before the setter runs, or there is nothing to compare with. Skipped when no
    // button is involved.
    const std::vector<std::optional<int>> before =
        actions ? directValues() : std::vector<std::optional<int>>();
    std::vector<KeyVal> applied = records;
    result.result = ctl().setParameters(applied.data(), static_cast<u32>(applied.size()), true);

    // The library corrects the stored values of the sensor's dynamic commands when it
    // reports all values; a corrected verdict asks it to.
    bool corrected = false;
    for (const PairVerdict& verdict : verdicts) corrected = corrected || verdict.eKind == VerdictKind::Corrected;
    // Called for its side effect; the text is thrown away. It has to come before the entries are
    // built, because they read the stored values.
    if (result.result == 0 && corrected) {
        std::string all;
        ctl().getAllParameters(all);
    }
    // A negative result carries the key that was refused: -11 means key 11. Zero stands for no
    // refused key.
    const uint32_t failed = result.result < 0 ? static_cast<uint32_t>(-result.result) : 0;
    bool stopped = false;
    // The setter stops at the refused pair. With keys 10, 11 and 12 accepted by the verdicts and a
    // result of -11, the entries read Applied, Refused and NotApplied. If the key occurs twice,
    // its first pair is the one marked.
    for (size_t i = 0; i < asked.size(); ++i) {
        const PairVerdict verdict = i < verdicts.size() ? verdicts[i] : PairVerdict();
        SetEntry entry;
        entry.key = asked[i].first;
        entry.asked = asked[i].second;
        const SettingInfo* setting = m_style.find(entry.key);
        if (setting != nullptr && setting->action)
            entry.verdict = "action";
        else if (i < verdicts.size())
            entry.verdict = sensorVerdictWord(verdict);
        // Read after the set. Where nothing is held for the key, as can be with a button, the
        // asked value is shown instead.
        entry.value = held(entry.key).value_or(entry.asked);
        if (stopped) {
            entry.status = SetStatus::NotApplied;
        } else if (failed != 0 && entry.key == failed) {
            entry.status = SetStatus::Refused;
            stopped = true;
        } else if (verdict.eKind == VerdictKind::Unchanged) {
            entry.status = SetStatus::Unchanged;
        } else if (verdict.eKind == VerdictKind::Corrected) {
            entry.status = SetStatus::Corrected;
            entry.value = verdict.nCorrected;
        } else if (verdict.eKind == VerdictKind::Kept && verdict.nStored != entry.asked) {
            // The library kept a value of its own instead of the asked one, which the user sees as
            // a correction. When both are equal the entry falls through to Applied.
            entry.status = SetStatus::Corrected;
            entry.value = verdict.nStored;
        } else {
            entry.status = SetStatus::Applied;
        }
        result.entries.push_back(entry);
    }
    // Collected before followDirect(), so the pipeline calls stand in the journal ahead of the
    // note about what they moved.
    collect();
    if (actions) {
        // Keys the caller set in this same request are left out: their change was asked for and is
        // no side effect of a button.
        std::vector<uint32_t> own;
        for (const auto& pair : asked) own.push_back(pair.first);
        followDirect(before, own);
    }
    return result;
}

Outcome<SchemeState> CameraSession::scheme(const std::optional<std::string>& select) {
    Lock lock(m_mutex);
    // Also the upper limit of the selection, so with 4 user schemes 4 is accepted and selects the
    // factory set.
    const int factory = static_cast<int>(m_host.schemeCount());
    if (select) {
        const auto n = number(*select, 0, factory);
        if (!n) return rangeFailure("scheme", "the scheme", *select, 0, factory);
        ctl().setParamScheme(*n);
    }
    // Read back from the library instead of repeating the request, so the answer is the scheme
    // really in force.
    const SchemeState state = schemeState();
    collect();
    return state;
}

Outcome<SchemeState> CameraSession::mode(const std::optional<std::string>& select) {
    Lock lock(m_mutex);
    if (select) {
        const auto n = number(*select, 0, 1);
        if (!n) return rangeFailure("mode", "the mode", *select, 0, 1);
        ctl().setParamMode(*n);
    }
    // As with scheme(), the answer is what the library reports after the change; without an
    // argument nothing is changed.
    const SchemeState state = schemeState();
    collect();
    return state;
}

Outcome<FlushResult> CameraSession::flush() {
    Lock lock(m_mutex);
    const int result = ctl().flush();
    FlushResult flushed;
    flushed.scheme = currentScheme();
    // Collected before the result is looked at, so a refused flush leaves its calls and events in
    // the journal too.
    collect();
    switch (result) {
        case 0:
            break;
        case 505:
            return refused("flush refused (505): the scheme's time window starts after 24:00");
        case 506:
            return refused("flush refused (506): the scheme's time window ends after 24:00");
        case 507:
            return refused("flush refused (507): the scheme's time window does not start before it ends");
        default:
            return refused("flush failed (" + std::to_string(result) +
                           "): the parameter file was not written");
    }
    // Only a user scheme has a parameter file to check. With the factory set current, the answer
    // carries the scheme without a file name.
    if (flushed.scheme >= 0 && flushed.scheme < static_cast<int>(m_host.schemeCount())) {
        flushed.file = m_host.paramFile(flushed.scheme);
        flushed.bytes = m_host.root().fileSize(flushed.file);
        // Believe the file, not only the result.
        if (flushed.bytes < 0)
            return refused("flush returned 0, but " + flushed.file + " is not a readable file");
    }
    return flushed;
}

Outcome<KeyValue> CameraSession::restore(const std::string& token) {
    const KeyInfo* key = resolveKey(token);
    if (key == nullptr) return badArgument("key", "unknown key '" + token + "' (see keys)");
    Lock lock(m_mutex);
    const int result = ctl().restore(static_cast<int>(key->key));
    collect();
    // Must be tested before the general case: there a negative result is read as the refused key,
    // and -1 would be blamed on key 1.
    if (result == -1) return refused(keyLabel(key->key) + " is not in the current scheme");
    if (result != 0)
        return refused("the pipeline refused " + keyLabel(static_cast<uint32_t>(-result)) + " (result " +
                       std::to_string(result) + ")");
    // The value is read again after the restore, so the caller sees what the key holds now.
    const KeyValue value{key->key, shown(key->key, readValue(static_cast<int>(key->key)), factoryCurrent())};
    collect();
    return value;
}

Outcome<SchemeState> CameraSession::reload() {
    Lock lock(m_mutex);
    const bool ok = ctl().resetToLastParameters();
    // Collected ahead of the check, so the calls made up to the refused value are journaled as
    // well.
    collect();
    if (!ok) return refused("the reload stopped at a value the pipeline refused");
    const SchemeState state = schemeState();
    collect();
    return state;
}

Outcome<ResetResult> CameraSession::reset() {
    Lock lock(m_mutex);
    const bool ok = ctl().resetParameters();
    // The reset initialises the library again, so the generation, the started flag and the sink
    // are renewed as after a start. This happens before ok is checked, which keeps the session
    // listening after a failed reset.
    ++m_generation;
    m_started = true;
    listenForEvents();
    collect();
    append("restart", std::string("factory reset: uinit/init done") + (ok ? "" : ", resetParameters failed"),
           std::nullopt);
    if (!ok) return refused("the factory reset failed (resetParameters returned false)");
    ResetResult result;
    result.scheme = currentScheme();
    for (int i = 0; i < static_cast<int>(m_host.schemeCount()); ++i)
        result.files.emplace_back(m_host.paramFile(i), m_host.root().fileSize(m_host.paramFile(i)));
    // fileSize() gives -1 for a missing file. Every user scheme must have its file, or the reset
    // counts as refused even though the library reported success.
    for (const auto& file : result.files)
        if (file.second < 0) return refused("the factory reset left no " + file.first);
    collect();
    return result;
}

Outcome<RangeResult> CameraSession::range(const std::string& token) {
    // A number is used as the command itself and need not be a known key; a name stands for the
    // number of its key.
    std::optional<int> cmd = parseInt(token, 0);
    if (!cmd) {
        const KeyInfo* key = findKeyByName(token);
        if (key == nullptr) return badArgument("cmd", "unknown key '" + token + "' (see keys)");
        cmd = static_cast<int>(key->key);
    }
    Lock lock(m_mutex);
    RangeResult result;
    result.cmd = static_cast<uint32_t>(*cmd);
    const bool ok = ctl().getSensorParamRange(*cmd, result.defaultValue, result.values);
    collect();
    if (!ok) return refused(keyLabel(result.cmd) + " is not a range command the sensor lists");
    // Lets a caller tell a command that answered with a list from one that gave only a default
    // value.
    result.hasList = !result.values.empty();
    return result;
}

Outcome<ZoomState> CameraSession::zoom(const std::optional<std::string>& position) {
    // Filled in by the condition below, and only when a position was given. An empty target means
    // that the call just reads.
    std::optional<int> target;
    if (position && !(target = number(*position, 0, INT32_MAX)))
        return rangeFailure("position", "the zoom position", *position, 0, INT32_MAX);
    Lock lock(m_mutex);
    if (target) {
        const std::vector<std::optional<int>> before = directValues();
        const bool moved = ctl().setZoomValue(*target);
        collect();
        // Runs before a refusal is returned, so a move that was refused after changing something
        // is still taken over. before has to be read ahead of the move for the same reason.
        followDirect(before);
        if (!moved) return refused("setZoomValue refused");
    }
    ZoomState state;
    // The position answered is read back and may differ from the one asked for.
    const bool ok = ctl().getZoomValue(state.position, state.ratio);
    collect();
    if (!ok) return refused("getZoomValue failed");
    return state;
}

Outcome<int> CameraSession::focus(const std::optional<std::string>& position) {
    std::optional<int> target;
    if (position && !(target = number(*position, 0, INT32_MAX)))
        return rangeFailure("position", "the focus position", *position, 0, INT32_MAX);
    Lock lock(m_mutex);
    if (target) {
        // Same order as in zoom(): read, move, collect, follow, and only then report a refusal.
        const std::vector<std::optional<int>> before = directValues();
        const bool moved = ctl().setFocusValue(*target);
        collect();
        followDirect(before);
        if (!moved) return refused("setFocusValue refused");
    }
    int now = 0;
    const bool ok = ctl().getFocusValue(now);
    collect();
    if (!ok) return refused("getFocusValue failed");
    return now;
}

Outcome<int> CameraSession::iris(const std::optional<std::string>& value) {
    std::optional<int> target;
    // The whole 32-bit range is let through, negative values included; whether a value suits the
    // lens is left to setIrisValue().
    if (value && !(target = number(*value, INT32_MIN, INT32_MAX)))
        return rangeFailure("value", "the iris value", *value, INT32_MIN, INT32_MAX);
    Lock lock(m_mutex);
    if (target) {
        const std::vector<std::optional<int>> before = directValues();
        const bool moved = ctl().setIrisValue(*target);
        collect();
        followDirect(before);
        if (!moved) return refused("setIrisValue refused");
    }
    int now = 0;
    const bool ok = ctl().getIrisValue(now);
    collect();
    if (!ok) return refused("getIrisValue failed");
    return now;
}

Outcome<ShutterState> CameraSession::shutter(const std::optional<std::string>& move) {
    std::optional<int> index;
    // The short circuit leaves "up" and "down" unparsed, with index empty. For any other text
    // index is filled or the call ends here, so reading it further down is valid.
    if (move && *move != "up" && *move != "down" && !(index = number(*move, 0, kShutterSteps)))
        return rangeFailure("move", "the shutter index (or up, down)", *move, 0, kShutterSteps);
    Lock lock(m_mutex);
    // Tested for plain reads as well, because without a ladder there is no index to report.
    if (!featuresLocked().shutter) return refused("this camera's sensor lists no shutter ladder");
    if (move) {
        const bool ok = *move == "up"     ? ctl().shutterUp()
                        : *move == "down" ? ctl().shutterDown()
                                          : ctl().setShutterValue(*index);
        if (!ok) {
            collect();
            return refused("the shutter did not move (value off the ladder, or index past its end)");
        }
    }
    ShutterState state;
    int def = 0;
    // Fetches the ladder for the answer. It also goes into the failure below, where it shows which
    // values the current one was compared with.
    ctl().getSensorParamRange(KEY_MAX_SHUTTER, def, state.ladder);
    const bool ok = ctl().getShutterValue(state.index);
    collect();
    if (!ok) return refused("the current shutter value is not on the ladder " + state.ladder);
    return state;
}

// Shared body of ir() and white(): setter selects the controller's switch and name goes into the
// refusal. The setter is not called when on is empty, and the answer holds the state of both
// lights either way.
Outcome<LightState> CameraSession::light(const std::optional<std::string>& on,
                                         bool (ISensorController::*setter)(int), const char* name) {
    std::optional<int> target;
    if (on && !(target = number(*on, 0, 1))) return rangeFailure("on", "the switch", *on, 0, 1);
    Lock lock(m_mutex);
    if (target && !(ctl().*setter)(*target)) {
        collect();
        return refused(std::string("the ") + name + " switch was refused");
    }
    const LightState state = lights();
    collect();
    return state;
}

Outcome<LightState> CameraSession::ir(const std::optional<std::string>& on) {
    return light(on, &ISensorController::setIRSwitch, "infrared");
}

Outcome<LightState> CameraSession::white(const std::optional<std::string>& on) {
    return light(on, &ISensorController::setWhiteSwitch, "white light");
}

Outcome<int> CameraSession::dayNight(const std::optional<std::string>& state) {
    std::optional<int> target;
    if (state && !(target = number(*state, 0, 1)))
        return rangeFailure("state", "the day/night state", *state, 0, 1);
    Lock lock(m_mutex);
    if (target) {
        // Changes the simulated pipeline, not the controller, so the library learns of it as of a
        // real change of light. 0 is day and 1 is night.
        iasim::setDayNightState(m_host.iaChannel(), *target);
        append("session", std::string("the simulated pipeline turns to ") + (*target ? "night" : "day"),
               std::nullopt);
    }
    // What the library reports, which need not be the state just given to the pipeline. It stays
    // -1 if the library writes nothing.
    int now = -1;
    ctl().getDNState(now);
    collect();
    return now;
}

Outcome<ClockState> CameraSession::clock(const std::string& hhmm) {
    const size_t colon = hhmm.find(':');
    // Counts from the colon: it and two more characters must end the text. "7:05" passes, since 4
    // - 1 is 3, while "07:5" leaves 2 and fails.
    if (colon == std::string::npos || hhmm.size() - colon != 3)
        return badArgument("time", "the time must be HH:MM, not '" + hhmm + "'");
    const std::string h = hhmm.substr(0, colon), m = hhmm.substr(colon + 1);
    const auto hour = number(h, 0, 23);
    if (!hour) return rangeFailure("time", "the hour of the time", h, 0, 23);
    const auto minute = number(m, 0, 59);
    if (!minute) return rangeFailure("time", "the minute of the time", m, 0, 59);
    Lock lock(m_mutex);
    simclock::setTimeOfDay(*hour, *minute);
    append("session", "virtual clock set to " + hhmm, std::nullopt);
    return clockState(0);
}

Outcome<ClockState> CameraSession::pass(const std::optional<std::string>& seconds) {
    // One second when no number is given.
    int n = 1;
    if (seconds) {
        const auto given = number(*seconds, 1, kMaxPassSeconds);
        if (!given) return rangeFailure("seconds", "the number of seconds", *seconds, 1, kMaxPassSeconds);
        n = *given;
    }
    Lock lock(m_mutex);
    const bool settled = m_host.pass(n);
    // Collected before the outcome is judged, so whatever the workers did is journaled even when a
    // pass does not finish.
    collect();
    if (!settled) return refused("a worker pass did not finish");
    return clockState(n);
}

Outcome<int> CameraSession::debug(const std::optional<std::string>& level) {
    std::optional<int> target;
    if (level && !(target = number(*level, -1, 9)))
        return rangeFailure("level", "the debug level", *level, -1, 9);
    Lock lock(m_mutex);
    if (target && !m_host.writeDebugLevel(*target)) return refused("cannot write the debug switch file");
    updateDebugLevel();
    // Answers with the level the library holds after the update, not with the number asked for.
    return static_cast<int>(g_nDebugLevel);
}

std::string CameraSession::style() {
    Lock lock(m_mutex);
    std::string style = ctl().getUIStyleFile();
    collect();
    return style;
}

Outcome<Picture> CameraSession::snapshot(const std::optional<std::string>& width) {
    int pixels = kSnapshotWidth;
    if (width) {
        const auto given = number(*width, simrender::kMinWidth, simrender::kMaxWidth);
        if (!given) return rangeFailure("width", "the width", *width, simrender::kMinWidth, simrender::kMaxWidth);
        pixels = *given;
    }
    // Takes the render mutex instead of m_mutex, so drawing a picture does not hold up the other
    // operations. It covers both rendering and encoding, because they share the one renderer.
    std::lock_guard<std::mutex> lock(m_renderMutex);
    // Created with the first picture and kept for later ones.
    if (!m_renderer) m_renderer = std::make_unique<simrender::Renderer>();
    const cv::Mat& frame =
        m_renderer->render(simrender::capture(m_host.iaChannel(), simclock::secondsOfDay()), pixels);
    Picture picture;
    picture.width = frame.cols;
    picture.height = frame.rows;
    picture.jpeg = m_renderer->encode(frame);
    return picture;
}

UnitFeatures CameraSession::features() {
    Lock lock(m_mutex);
    return featuresLocked();
}

UnitFeatures CameraSession::featuresLocked() {
    UnitFeatures features;
    // A control gets limits only when the style gives both bounds; with one missing the feature
    // stays empty, as if the camera lacked it.
    auto limits = [&](uint32_t key) -> std::optional<Limits> {
        const SettingInfo* setting = m_style.find(key);
        if (setting == nullptr || !setting->min || !setting->max) return std::nullopt;
        return Limits{*setting->min, *setting->max};
    };
    features.zoom = limits(KEY_MZ_POSITION);
    features.focus = limits(KEY_MF_POSITION);
    features.iris = limits(KEY_IRIS_POSITION);
    // The sensor's list of shutter values, as its range query reports it.
    for (const iasim::DynamicCommand& command : iasim::getProfile(m_host.iaChannel()).dynamicCommands)
        features.shutter = features.shutter || (command.cmd == static_cast<int>(KEY_MAX_SHUTTER) &&
                                                command.attrType == 0 && !command.items.empty());
    // Starts at 1, so the unit counts as having infrared unless the detail field says 0. The style
    // must list the switch too.
    u32 infrared = 1;
    getDetailFieldTou32(m_host.module().getDetail().c_str(), "isInfrared", &infrared);
    features.ir = m_style.find(KEY_IR_SWITCH) != nullptr && infrared != 0;
    features.white = m_style.find(KEY_WHITE_SWITCH) != nullptr;
    return features;
}

std::vector<UnsavedValue> CameraSession::unsaved() {
    Lock lock(m_mutex);
    return unsavedLocked();
}

std::vector<UnsavedValue> CameraSession::unsavedLocked() {
    std::vector<UnsavedValue> values;
    const int scheme = currentScheme();
    // The factory set, numbered after the last user scheme, has nothing to save, so the list is
    // empty.
    if (scheme < 0 || scheme >= static_cast<int>(m_host.schemeCount())) return values;
    const ParamFile file = readParamFile(m_host.root().path(m_host.paramFile(scheme)));
    if (file.readable && !file.records.empty()) {
        // The scheme's cache against its file, record by record: nothing reaches the pipeline.
        for (const Record& record : file.records) {
            // Only keys recorded in the file are compared. A cached 60 against a saved 50 gives an
            // entry with both numbers; a key the cache does not hold is passed over.
            const std::optional<int> held = storedValue(record.key);
            if (held && *held != record.value) values.push_back({record.key, *held, record.value});
        }
        return values;
    }
    // Reached when the file is unreadable or has no records: every value counts as unsaved, and
    // the empty last member says that there is no saved value to compare with.
    std::string all;
    ctl().getAllParameters(all);
    collect();
    for (const KeyValue& value : parsePairs(all, std::count(all.begin(), all.end(), '(') + 1))
        if (value.value) values.push_back({value.key, *value.value, std::nullopt});
    return values;
}

// Called with m_mutex held, after the library was used and before the answer is returned, so that
// a client reading the journal afterwards finds everything the operation caused.
void CameraSession::collect() {
    if (m_started) {
        // The events of the operation are delivered before it answers.
        ctl().drainEvents();
        const unsigned dropped = ctl().getDroppedEvents();
        // The library gives a running total. An entry is written only when it has changed, and it
        // names the total, not the increase.
        if (dropped != m_droppedEvents) {
            m_droppedEvents = dropped;
            append("event", "events dropped so far: " + std::to_string(dropped), std::nullopt);
        }
    }
    for (const iasim::Call& call : takeCalls()) append("call", describeCall(call), call);
    for (const auto& note : m_host.video().takeNotes())
        append("video",
               "ch" + std::to_string(note.channel) + " " + keyLabel(static_cast<uint32_t>(note.key)) + " " +
                   std::to_string(note.value),
               std::nullopt);
}

// Safe against concurrent writers through m_journalMutex alone. The listener often runs while the
// appending operation still holds m_mutex, so it must not call an operation that takes that mutex;
// reading the journal is possible.
void CameraSession::append(const std::string& kind, const std::string& text, std::optional<iasim::Call> call,
                           std::optional<SensorEvent> event, std::vector<std::pair<uint32_t, int>> values) {
    std::function<void()> listener;
    {
        Lock lock(m_journalMutex);
        // The number is assigned and the entry stored under one lock, which keeps the sequence
        // free of gaps and in order. journal() depends on this.
        m_journal.push_back({m_nextSeq++, kind, text, std::move(call), event, std::move(values)});
        if (m_journal.size() > kJournalLimit) m_journal.pop_front();
        listener = m_listener;
        // Counted under the same lock that copied the listener, so onJournal() cannot overlook a
        // call that is about to begin.
        if (listener) ++m_listenerCalls;
    }
    m_journalChanged.notify_all();
    if (!listener) return;
    // Called without m_journalMutex, so the listener can read the journal without blocking on it.
    listener();
    {
        Lock lock(m_journalMutex);
        --m_listenerCalls;
    }
    // The second wake-up is for onJournal(), which waits for the count to return to zero.
    m_journalChanged.notify_all();
}

// Must not be called from inside the listener: that call is counted as running, so the wait would
// never end.
void CameraSession::onJournal(std::function<void()> listener) {
    std::unique_lock<std::mutex> lock(m_journalMutex);
    m_listener = std::move(listener);
    // A listener taken away is not called any more once this returns.
    m_journalChanged.wait(lock, [this] { return m_listenerCalls == 0; });
}

void CameraSession::note(const std::string& text) { append("session", text, std::nullopt); }

std::vector<JournalEntry> CameraSession::journal(uint64_t cursor, int waitMs, size_t limit) {
    std::unique_lock<std::mutex> lock(m_journalMutex);
    // Ends early once an entry numbered cursor exists. With waitMs at 0 or below the call answers
    // at once with what is there.
    if (waitMs > 0)
        m_journalChanged.wait_for(lock, std::chrono::milliseconds(waitMs),
                                  [&] { return m_nextSeq > cursor; });
    // The entries are numbered without a gap: the cursor is an index.
    std::vector<JournalEntry> entries;
    if (m_journal.empty()) return entries;
    // With a first entry of 100, cursor 103 starts at index 3. Cursor 40 points at entries already
    // dropped and starts at index 0, and a cursor past the end gives an empty list.
    const uint64_t first = m_journal.front().seq;
    for (size_t i = cursor > first ? static_cast<size_t>(cursor - first) : 0;
         i < m_journal.size() && entries.size() < limit; ++i)
        entries.push_back(m_journal[i]);
    return entries;
}

// The number the next entry will get. Taken before an operation, it makes journal() return the
// entries from that point on.
uint64_t CameraSession::cursor() {
    Lock lock(m_journalMutex);
    return m_nextSeq;
}

std::vector<iasim::Call> CameraSession::callsSince(uint64_t cursor) {
    std::vector<iasim::Call> calls;
    // Entries of other kinds carry no call and are skipped. Calls already dropped from the journal
    // are not returned.
    for (const JournalEntry& entry : journal(cursor))
        if (entry.call) calls.push_back(*entry.call);
    return calls;
}

// fn runs with m_mutex held, so it must not call back into operations of this session. Lens and
// mode changes it makes are taken over as after a direct move.
void CameraSession::withController(const std::function<void(ISensorController&)>& fn) {
    Lock lock(m_mutex);
    const std::vector<std::optional<int>> before = directValues();
    fn(ctl());
    collect();
    followDirect(before);
}

// One value per entry of kDirectKeys in the same order, empty where the pipeline gives none;
// followDirect() matches the two by index.
std::vector<std::optional<int>> CameraSession::directValues() {
    std::vector<std::optional<int>> values;
    for (uint32_t key : kDirectKeys) values.push_back(pipelineValue(key));
    return values;
}

// Compares the pipeline with the values read before a move and takes over what changed. If a zoom
// goes from 100 to 240 under user scheme 1, 240 is written to that scheme's cache and the journal
// entry calls it not saved. Under the factory set nothing is stored and the change is only
// journaled.
void CameraSession::followDirect(const std::vector<std::optional<int>>& before,
                                 const std::vector<uint32_t>& skip) {
    const int scheme = currentScheme();
    const bool userScheme = scheme >= 0 && scheme < static_cast<int>(m_host.schemeCount());
    std::vector<std::pair<uint32_t, int>> taken;
    std::string words;
    for (size_t i = 0; i < std::size(kDirectKeys) && i < before.size(); ++i) {
        const uint32_t key = kDirectKeys[i];
        const std::optional<int> now = pipelineValue(key);
        const SettingInfo* setting = m_style.find(key);
        // Passed over: a key the pipeline does not answer, an unchanged one, one the style does
        // not list, and one the caller set itself.
        if (!now || now == before[i] || setting == nullptr || std::count(skip.begin(), skip.end(), key) > 0)
            continue;
        if (userScheme) {
            if (storedValue(key) == now) continue;  // a set: the library stored it
            // Updates the scheme's cache, so later reads and unsaved() see the moved value. If the
            // cache refuses the key, it is left out of the journal entry as well.
            if (ctl().setKeyValToCache(static_cast<u32>(scheme), key, static_cast<u32>(*now), false) < 0)
                continue;
        }
        taken.emplace_back(key, *now);
        words += (words.empty() ? "" : ", ") + setting->label + " " + std::to_string(*now);
    }
    // Nothing moved, so no entry is written; the call is harmless after a move that had no effect.
    if (taken.empty()) return;
    append("session",
           "the direct controls moved " + words +
               (userScheme ? ": now the values of scheme " + std::to_string(scheme) + " (not saved)"
                           : ": shown as the factory set runs them (not stored)"),
           std::nullopt, std::nullopt, std::move(taken));
}

}  // namespace sensorsim
