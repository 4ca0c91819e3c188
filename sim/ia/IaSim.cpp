// The simulated image pipeline behind ia_ioctrl_v2: per-channel values, the sensor's
// dynamic commands, day/night state, failure injection and a call log. One mutex
// guards everything; the library calls in from host threads and its worker at once.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>

#include <sensordll/sim/IaSim.h>
#ifdef SIM_IA_FAULTS
#include <sensordll/sim/IaSimFaults.h>
#endif

// The sanitizer build checks every caller's buffer against the command's argument size.
#if defined(__SANITIZE_ADDRESS__)
#define IASIM_CHECKS_ARGUMENTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IASIM_CHECKS_ARGUMENTS 1
#endif
#endif
#ifndef IASIM_CHECKS_ARGUMENTS
// The fallback gives the macro a value in builds without the sanitizer, so it works both in #if
// and as an ordinary expression in checksArguments.
#define IASIM_CHECKS_ARGUMENTS 0
#endif
#if IASIM_CHECKS_ARGUMENTS
#include <sanitizer/asan_interface.h>
#endif

namespace iasim {
namespace {

// Returned when a request is refused: a bad channel, option or null argument, a set of a read-only
// command, or a range or correct request for a command the profile does not list as dynamic.
constexpr int kFailure = -1;

// Travel of the simulated motorised lens; the zoom end points are the 1x and 16x positions.
constexpr int32_t kZoomMin = 16384;
constexpr int32_t kZoomMax = 31424;
constexpr int32_t kFocusMin = 0;
// The travel limits apply to moves made by moveLens. A position stored directly, by a set of 1552
// or 1568 or through setValue, is kept as given.
constexpr int32_t kFocusMax = 20000;

enum : int {
    kCmdMfPosition = 1552,
    kCmdFocusNear = 1553,
    kCmdFocusFar = 1554,
    kCmdMzPosition = 1568,
    kCmdZoomIn = 1569,
    kCmdZoomOut = 1570,
    kCmdLensReset = 1616,
    kCmdDnThr = 145,  // d2n threshold; 146 n2d threshold, 154 sensitivity
    kCmdNdThr = 146,
    kCmdDnSensitivity = 154,
    kCmdDnTimeFirst = 149,  // 149..152: d2n hour, d2n minute, n2d hour, n2d minute
    kCmdDnTimeLast = 152,
};

bool isDnThr(int cmd) { return cmd == kCmdDnThr || cmd == kCmdNdThr || cmd == kCmdDnSensitivity; }
// Relies on the four time commands being consecutive numbers, as do the loop in Channel::set and
// the case labels in Channel::get.
bool isDnTime(int cmd) { return cmd >= kCmdDnTimeFirst && cmd <= kCmdDnTimeLast; }

// Commands that only report; a set is refused.
bool isReadOnly(int cmd) {
    return cmd == IA_CMD_DN_STATE || cmd == IA_CMD_AF_STATISTIC || cmd == IA_CMD_CAMERA_VERSION ||
           cmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET;
}

// Words of the record the log keeps from before the call: what a caller hands in (a set of
// the day/night records, the sensor check either way); 0 for everything else.
size_t recordWords(int cmd, int option) {
    // A get of the sensor check also takes its parameters from the caller's record, so the log
    // keeps the record for both options.
    if (cmd == IA_CMD_SENSOR_CHECK && (option == IA_CMD_OPT_SET || option == IA_CMD_OPT_GET))
        return sizeof(ia_sensor_check_st) / sizeof(int32_t);
    if (option != IA_CMD_OPT_SET) return 0;
    if (isDnThr(cmd)) return sizeof(dn_thr_st) / sizeof(uint32_t);
    if (isDnTime(cmd)) return sizeof(dn_time_st) / sizeof(uint32_t);
    return 0;
}

#if IASIM_CHECKS_ARGUMENTS
// A caller's buffer shorter than the command's argument is a fault of the caller; a real
// pipeline would read or write past it, so the sanitizer build stops right here.
void checkArgument(int channel, int cmd, int option, const void* arg) {
    const size_t size = argumentSize(cmd, option);
    // Gives the address of the first byte in the range that may not be accessed, or null when the
    // whole range is accessible. The distance from arg is therefore the number of usable bytes the
    // message reports.
    const void* bad = __asan_region_is_poisoned(const_cast<void*>(arg), size);
    if (bad == nullptr) return;
    fprintf(stderr,
            "iasim: ia_ioctrl_v2(ch%d, cmd %d, %s) takes %zu bytes, but the buffer handed in ends after "
            "%td\n",
            channel, cmd, optionName(option), size,
            static_cast<const char*>(bad) - static_cast<const char*>(arg));
    abort();
}
#endif

// arg may be any caller buffer (the version text is a char array), so words are copied.
int32_t readWord(const void* arg) {
    // Copying through memcpy avoids any demand on the alignment or the type of the caller's
    // buffer, which a cast to int32_t* would make.
    int32_t v;
    memcpy(&v, arg, sizeof v);
    return v;
}
void writeWord(void* arg, int32_t v) { memcpy(arg, &v, sizeof v); }

// The sum is formed in 64 bits, so it cannot overflow before it is clamped. With the zoom limits,
// 31000 plus 1000 gives 32000 and ends at 31424, and a position still at 0 moved by 500 ends at
// 16384.
int32_t clampStep(int32_t pos, int64_t delta, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::min<int64_t>(hi, std::max<int64_t>(lo, pos + delta)));
}

// The first entry wins when a command is listed twice. The pointer leads into the profile's own
// vector, so it must not be kept once that profile is replaced.
const DynamicCommand* findDynamic(const SensorProfile& profile, int cmd) {
    for (const DynamicCommand& d : profile.dynamicCommands)
        if (d.cmd == cmd) return &d;
    return nullptr;
}

// The supported item closest to v; on a tie the smaller one.
int32_t nearestItem(const std::vector<int>& items, int32_t v) {
    // The list must not be empty, since front() has no element to return then; correct() checks
    // this before calling.
    int32_t best = items.front();
    // -1 means that no distance has been measured yet, so the first item is taken whatever its
    // distance.
    int64_t bestDist = -1;
    for (int item : items) {
        // The difference is taken in 64 bits because two 32-bit values far apart, such as
        // 2000000000 and -2000000000, differ by more than 32 bits can hold.
        int64_t dist = std::llabs(static_cast<int64_t>(item) - v);
        // The tie rule makes the result independent of list order: for 15, both {10, 20} and {20,
        // 10} give 10, as each item is 5 away.
        if (bestDist < 0 || dist < bestDist || (dist == bestDist && item < best)) {
            best = item;
            bestDist = dist;
        }
    }
    return best;
}

// How a call misbehaves; all false in the installed build.
struct Quirks {
    bool ignoreSet = false;
    bool storeUnsupported = false;
    bool correctNothing = false;
    bool defaultUnsupported = false;
    bool otherChannel = false;
    bool versionUnterminated = false;
};

class Channel {
public:
    Channel() : Channel(defaultProfile()) {}
    explicit Channel(const SensorProfile& profile) : m_profile(profile) {
        // Initial values go straight into the map, so they do not mark a day/night record as set
        // and lastDnThr and lastDnTime still report false. If a command appears twice, the later
        // entry wins.
        for (const auto& iv : profile.initialValues) m_values[iv.first] = iv.second;
    }

    SensorProfile& profile() { return m_profile; }
    const std::map<int, int32_t>& values() const { return m_values; }
    void setValue(int cmd, int32_t v) { m_values[cmd] = v; }
    bool value(int cmd, int32_t& v) const {
        auto it = m_values.find(cmd);
        if (it != m_values.end()) {
            v = it->second;
            return true;
        }
        const DynamicCommand* d = findDynamic(m_profile, cmd);
        v = d ? d->defaultVal : 0;
        return false;
    }
    void setExecStatus(int cmd, int32_t status) { m_execStatus[cmd] = status; }
    bool lastDnThr(dn_thr_st& r) const { return copyIf(m_hasDnThr, m_dnThr, r); }
    bool lastDnTime(dn_time_st& r) const { return copyIf(m_hasDnTime, m_dnTime, r); }
    bool lastSensorCheck(ia_sensor_check_st& r) const { return copyIf(m_hasCheck, m_check, r); }

    int call(int cmd, int option, void* arg, const Quirks& quirks) {
        switch (option) {
            case IA_CMD_OPT_SET:
                return set(cmd, arg, quirks);
            case IA_CMD_OPT_GET:
                return get(cmd, arg, quirks);
            case IA_CMD_OPT_GET_PARAM_RNAGE:
                return range(cmd, arg, quirks);
            case IA_CMD_OPT_CORRECT_PARAM:
                return correct(cmd, arg);
            case IA_CMD_OPT_GET_EXEC_STATUS:
                writeWord(arg, execStatus(cmd));
                return 0;
            default:
                return kFailure;
        }
    }

private:
    template <typename T>
    static bool copyIf(bool has, const T& from, T& to) {
        // When nothing was recorded, the caller's record stays untouched, so its content means
        // something only after a true result.
        if (has) to = from;
        return has;
    }

    int32_t valueOr(int cmd) const {
        int32_t v = 0;
        value(cmd, v);
        return v;
    }

    int32_t execStatus(int cmd) const {
        auto it = m_execStatus.find(cmd);
        return it == m_execStatus.end() ? 0 : it->second;
    }

    int set(int cmd, void* arg, const Quirks& quirks) {
        if (isReadOnly(cmd)) return kFailure;
        if (cmd == IA_CMD_SENSOR_CHECK) {
            memcpy(&m_check, arg, sizeof m_check);
            m_hasCheck = true;
        } else if (isDnThr(cmd)) {
            setDnThr(cmd, arg);
        } else if (isDnTime(cmd)) {
            memcpy(&m_dnTime, arg, sizeof m_dnTime);
            m_hasDnTime = true;
            const uint32_t fields[] = {m_dnTime.d2n_hour, m_dnTime.d2n_min, m_dnTime.n2d_hour,
                                       m_dnTime.n2d_min};
            for (int i = 0; i < 4; ++i) setValue(kCmdDnTimeFirst + i, static_cast<int32_t>(fields[i]));
        } else {
            // The sensor runs the supported value nearest to one it does not support (what a
            // correction answers); the caller's value is left as it came.
            int32_t v = readWord(arg);
            if (!quirks.storeUnsupported) correct(cmd, &v);
            setValue(cmd, v);
            moveLens(cmd);
        }
        return 0;
    }

    // The threshold commands carry both thresholds; the sensitivity command only its own
    // field, the others being whatever the caller left there.
    void setDnThr(int cmd, const void* arg) {
        // The raw record is kept whole for lastDnThr, while the stored values take just the fields
        // that belong to the command. A sensitivity set thus cannot disturb the thresholds a later
        // get reports.
        memcpy(&m_dnThr, arg, sizeof m_dnThr);
        m_hasDnThr = true;
        if (cmd == kCmdDnSensitivity) {
            setValue(kCmdDnSensitivity, static_cast<int32_t>(m_dnThr.dn_sensitivity));
        } else {
            setValue(kCmdDnThr, static_cast<int32_t>(m_dnThr.d2n_thr));
            setValue(kCmdNdThr, static_cast<int32_t>(m_dnThr.n2d_thr));
        }
    }

    void moveLens(int cmd) {
        // A step of 0 or less disables the movement; the set still succeeds and its value stays
        // stored.
        if (m_profile.zoomStep > 0 && (cmd == kCmdZoomIn || cmd == kCmdZoomOut)) {
            int64_t delta = cmd == kCmdZoomIn ? m_profile.zoomStep : -int64_t(m_profile.zoomStep);
            // An unset position starts from its dynamic default or 0 and is then pulled into the
            // travel. With a step of 1000 at 31000, zooming in stops at 31424 and zooming out goes
            // to 30000.
            setValue(kCmdMzPosition, clampStep(valueOr(kCmdMzPosition), delta, kZoomMin, kZoomMax));
        } else if (m_profile.focusStep > 0 && (cmd == kCmdFocusNear || cmd == kCmdFocusFar)) {
            // Far raises the focus position and near lowers it, in the same way as zoom in and
            // zoom out.
            int64_t delta = cmd == kCmdFocusFar ? m_profile.focusStep : -int64_t(m_profile.focusStep);
            setValue(kCmdMfPosition, clampStep(valueOr(kCmdMfPosition), delta, kFocusMin, kFocusMax));
        } else if ((m_profile.zoomStep > 0 || m_profile.focusStep > 0) && cmd == kCmdLensReset) {
            for (int pos : {kCmdMzPosition, kCmdMfPosition}) {
                // Erasing first matters for a position without an initial value: it becomes unset
                // again instead of keeping the place it had moved to. Both positions are reset
                // even if just one of the steps is positive.
                m_values.erase(pos);
                for (const auto& iv : m_profile.initialValues)
                    if (iv.first == pos) setValue(pos, iv.second);
            }
        }
    }

    int get(int cmd, void* arg, const Quirks& quirks) {
        switch (cmd) {
            case IA_CMD_DN_STATE:
                writeWord(arg, m_profile.dayNightState);
                return 0;
            case IA_CMD_AF_STATISTIC:
                memcpy(arg, &m_profile.afStatistic, sizeof(uint32_t));
                return 0;
            case IA_CMD_CAMERA_VERSION: {
                char* text = static_cast<char*>(arg);
                memset(text, quirks.versionUnterminated ? 'V' : 0, IA_CAMERA_VERSION_LEN);
                memcpy(text, m_profile.cameraVersion.data(),
                       std::min<size_t>(m_profile.cameraVersion.size(),
                                        IA_CAMERA_VERSION_LEN - (quirks.versionUnterminated ? 0 : 1)));
                return 0;
            }
            case IA_CMD_DYNAMIC_PARAMS_CMDS_GET:
                fillCommandList(*static_cast<ia_dynamic_params_cmds_st*>(arg));
                return 0;
            case kCmdDnThr:
            case kCmdNdThr:
            case kCmdDnSensitivity: {
                const dn_thr_st thr = {static_cast<uint32_t>(valueOr(kCmdDnThr)),
                                       static_cast<uint32_t>(valueOr(kCmdNdThr)),
                                       static_cast<uint32_t>(valueOr(kCmdDnSensitivity))};
                memcpy(arg, &thr, sizeof thr);
                return 0;
            }
            case kCmdDnTimeFirst:
            case kCmdDnTimeFirst + 1:
            case kCmdDnTimeFirst + 2:
            case kCmdDnTimeLast: {
                const dn_time_st time = {static_cast<uint32_t>(valueOr(kCmdDnTimeFirst)),
                                         static_cast<uint32_t>(valueOr(kCmdDnTimeFirst + 1)),
                                         static_cast<uint32_t>(valueOr(kCmdDnTimeFirst + 2)),
                                         static_cast<uint32_t>(valueOr(kCmdDnTimeLast))};
                memcpy(arg, &time, sizeof time);
                return 0;
            }
            case IA_CMD_SENSOR_CHECK: {
                ia_sensor_check_st check;
                memcpy(&check, arg, sizeof check);
                // Unsigned sum: wraps instead of overflowing.
                check.result = static_cast<int32_t>(static_cast<uint32_t>(check.param1) +
                                                    static_cast<uint32_t>(check.param2) +
                                                    static_cast<uint32_t>(check.param3));
                memcpy(arg, &check, sizeof check);
                return 0;
            }
            default:
                writeWord(arg, valueOr(cmd));
                return 0;
        }
    }

    void fillCommandList(ia_dynamic_params_cmds_st& list) const {
        memset(&list, 0, sizeof list);
        const auto& cmds = m_profile.dynamicCommands;
        list.cmd_cnt = static_cast<int32_t>(cmds.size());
        // The count above stays the true one while the copy stops at the record's room. With 20
        // commands and room for 16, cmd_cnt is 20 and the first 16 are listed.
        for (size_t i = 0; i < cmds.size() && i < IA_DYNAMIC_CMDS_MAX; ++i) list.cmd_list[i] = cmds[i].cmd;
    }

    int range(int cmd, void* arg, const Quirks& quirks) const {
        const DynamicCommand* d = findDynamic(m_profile, cmd);
        if (!d) return kFailure;
        ia_dynamic_params_attr_st attr;
        memset(&attr, 0, sizeof attr);
        attr.attr_type = d->attrType;
        attr.default_val = d->defaultVal;
        if (d->attrType == 0) {
            attr.items_cnt = static_cast<int32_t>(d->items.size());
            for (size_t i = 0; i < d->items.size() && i < IA_DYNAMIC_ITEMS_MAX; ++i)
                attr.item[i] = d->items[i];
            if (quirks.defaultUnsupported && !d->items.empty())
                attr.default_val = *std::max_element(d->items.begin(), d->items.end()) + 1;
        }
        memcpy(arg, &attr, sizeof attr);
        return 0;
    }

    int correct(int cmd, void* arg) const {
        const DynamicCommand* d = findDynamic(m_profile, cmd);
        if (!d) return kFailure;
        // Replaces the caller's value in place with the closest supported one. Without a list or
        // with an empty one, the value stays as it is and the call still succeeds.
        if (d->attrType == 0 && !d->items.empty()) writeWord(arg, nearestItem(d->items, readWord(arg)));
        return 0;
    }

    SensorProfile m_profile;
    // A missing key means the command was not set, which is why value() looks with find rather
    // than operator[], which would insert an entry.
    std::map<int, int32_t> m_values;
    std::map<int, int32_t> m_execStatus;
    // The flags tell a record of zeros that was really set from one that was not set at all.
    bool m_hasDnThr = false;
    bool m_hasDnTime = false;
    bool m_hasCheck = false;
    dn_thr_st m_dnThr{};
    dn_time_st m_dnTime{};
    ia_sensor_check_st m_check{};
};

// One injected failure. An option of -1 matches every option of the command, and result is not 0,
// because takeFailure uses 0 to say that nothing matched.
struct Failure {
    int channel;
    int cmd;
    int option;
    int result;
    int remaining;  // -1: for ever
};

class Pipeline {
public:
    std::mutex mutex;
    Channel channels[kChannelCount];
    std::vector<Failure> failures;
    int failAll = 0;
    std::deque<Call> log;
    bool logEnabled = true;
#ifdef SIM_IA_FAULTS
    struct Misbehaving {
        int channel;
        int cmd;  // -1: every command
        Misbehaviour what;
    };
    std::vector<Misbehaving> misbehaviours;
#endif

    static bool validChannel(int channel) { return channel >= 0 && channel < kChannelCount; }

    void reset() {
        for (Channel& c : channels) c = Channel();
        failures.clear();
        failAll = 0;
        log.clear();
        logEnabled = true;
#ifdef SIM_IA_FAULTS
        misbehaviours.clear();
#endif
    }

    Quirks quirksFor(int channel, int cmd) const {
        Quirks q;
#ifdef SIM_IA_FAULTS
        for (const Misbehaving& m : misbehaviours) {
            if (m.channel != channel || (m.cmd != -1 && m.cmd != cmd)) continue;
            switch (m.what) {
                case Misbehaviour::IgnoreSet:
                    q.ignoreSet = true;
                    break;
                case Misbehaviour::StoreUnsupported:
                    q.storeUnsupported = true;
                    break;
                case Misbehaviour::CorrectNothing:
                    q.correctNothing = true;
                    break;
                case Misbehaviour::DefaultUnsupported:
                    q.defaultUnsupported = true;
                    break;
                case Misbehaviour::OtherChannel:
                    q.otherChannel = true;
                    break;
                case Misbehaviour::VersionUnterminated:
                    q.versionUnterminated = true;
                    break;
            }
        }
#else
        (void)channel;
        (void)cmd;
#endif
        return q;
    }

    // The result of an injected failure that matches the call (0: none), counted down.
    int takeFailure(int channel, int cmd, int option) {
        // The entries are searched in the order they were injected and the first match wins, so an
        // earlier one for every option hides a later one for a single option.
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            if (it->channel != channel || it->cmd != cmd || (it->option != -1 && it->option != option))
                continue;
            // Copied before the entry may be erased, since the iterator is invalid after that.
            int result = it->result;
            // With remaining at 2, the first matching call leaves 1, the second erases the entry,
            // and the third goes through. An endless failure holds -1, so it is not counted down.
            if (it->remaining > 0 && --it->remaining == 0) failures.erase(it);
            return result;
        }
        return 0;
    }

    int dispatch(int channel, int cmd, int option, void* arg) {
        if (!validChannel(channel) || option < IA_CMD_OPT_SET || option > IA_CMD_OPT_GET_EXEC_STATUS || !arg)
            return kFailure;
        if (failAll != 0) return failAll;
        if (int injected = takeFailure(channel, cmd, option)) return injected;
        const Quirks quirks = quirksFor(channel, cmd);
        if (option == IA_CMD_OPT_SET && quirks.ignoreSet) return 0;
        if (option == IA_CMD_OPT_CORRECT_PARAM && quirks.correctNothing) return 0;
        if (option == IA_CMD_OPT_SET && quirks.otherChannel)
            return channels[(channel + 1) % kChannelCount].call(cmd, option, arg, quirks);
        return channels[channel].call(cmd, option, arg, quirks);
    }

    void append(Call call) {
        // Switching the log off stops new entries but keeps those already there.
        if (!logEnabled) return;
        if (log.size() >= kCallLogLimit) log.pop_front();
        log.push_back(std::move(call));
    }
};

// Never destroyed: a worker thread may still call in while the process exits.
Pipeline& pipeline() {
    // Initialisation of a local static is thread-safe, so simultaneous first calls still create a
    // single instance.
    static Pipeline* p = new Pipeline;
    return *p;
}

// Runs fn with the mutex held and returns its result. The mutex is not recursive, so fn must not
// call any function here that locks again.
template <typename Fn>
auto locked(Fn fn) -> decltype(fn(pipeline())) {
    Pipeline& p = pipeline();
    std::lock_guard<std::mutex> lock(p.mutex);
    return fn(p);
}

// fn on the channel when it exists; invalid channels are ignored.
template <typename Fn>
void onChannel(int channel, Fn fn) {
    // The callback runs before the function returns, so callers can safely collect results in
    // captured local variables.
    locked([&](Pipeline& p) {
        if (Pipeline::validChannel(channel)) fn(p.channels[channel]);
    });
}

template <typename Record>
bool lastRecord(int channel, Record& record, bool (Channel::*get)(Record&) const) {
    return locked(
        [&](Pipeline& p) { return Pipeline::validChannel(channel) && (p.channels[channel].*get)(record); });
}

}  // namespace

// Must agree with the sizes Channel really copies for each option; the sanitizer build checks
// callers against this, so a command with a new record needs changes in both places.
size_t argumentSize(int cmd, int option) {
    switch (option) {
        case IA_CMD_OPT_GET_PARAM_RNAGE:
            return sizeof(ia_dynamic_params_attr_st);
        case IA_CMD_OPT_SET:
        case IA_CMD_OPT_GET:
            break;
        default:
            return sizeof(int32_t);
    }
    if (isDnThr(cmd)) return sizeof(dn_thr_st);
    if (isDnTime(cmd)) return sizeof(dn_time_st);
    if (cmd == IA_CMD_CAMERA_VERSION) return IA_CAMERA_VERSION_LEN;
    if (cmd == IA_CMD_SENSOR_CHECK) return sizeof(ia_sensor_check_st);
    if (cmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET) return sizeof(ia_dynamic_params_cmds_st);
    return sizeof(int32_t);
}

bool checksArguments() { return IASIM_CHECKS_ARGUMENTS != 0; }

bool operator==(const DynamicCommand& a, const DynamicCommand& b) {
    // Items compare in order, so the same values listed differently count as unequal.
    return a.cmd == b.cmd && a.attrType == b.attrType && a.defaultVal == b.defaultVal && a.items == b.items;
}

bool operator==(const SensorProfile& a, const SensorProfile& b) {
    return a.name == b.name && a.dynamicCommands == b.dynamicCommands && a.dayNightState == b.dayNightState &&
           a.cameraVersion == b.cameraVersion && a.afStatistic == b.afStatistic &&
           a.initialValues == b.initialValues && a.zoomStep == b.zoomStep && a.focusStep == b.focusStep &&
           a.thermal == b.thermal && a.aspectWidth == b.aspectWidth && a.aspectHeight == b.aspectHeight;
}

void reset() {
    locked([](Pipeline& p) { p.reset(); });
    setCallHook(CallHook());
}

void setProfile(int channel, const SensorProfile& profile) {
    // Injected failures and the log belong to the pipeline, not the channel, so they survive a
    // change of profile.
    onChannel(channel, [&](Channel& c) { c = Channel(profile); });
}

SensorProfile getProfile(int channel) {
    // For an invalid channel the caller gets this default-constructed profile, not the one from
    // defaultProfile().
    SensorProfile profile;
    onChannel(channel, [&](Channel& c) { profile = c.profile(); });
    return profile;
}

void setValue(int channel, int cmd, int32_t value) {
    // Stores the value without the effects of a real set: the lens does not move, no record is
    // kept and nothing is logged.
    onChannel(channel, [&](Channel& c) { c.setValue(cmd, value); });
}

bool getValue(int channel, int cmd, int32_t& value) {
    // Set up front so that an invalid channel yields 0 and false.
    value = 0;
    bool found = false;
    onChannel(channel, [&](Channel& c) { found = c.value(cmd, value); });
    return found;
}

ChannelSnapshot snapshot(int channel) {
    ChannelSnapshot snap;
    onChannel(channel, [&](Channel& c) {
        snap.profile = c.profile();
        snap.values = c.values();
    });
    return snap;
}

void setDayNightState(int channel, int state) {
    // The state lives in the channel's profile, so getProfile returns the change and a later
    // setProfile or reset replaces it.
    onChannel(channel, [&](Channel& c) { c.profile().dayNightState = state; });
}

int getDayNightState(int channel) {
    int state = 0;
    onChannel(channel, [&](Channel& c) { state = c.profile().dayNightState; });
    return state;
}

void setAfStatistic(int channel, unsigned value) {
    onChannel(channel, [&](Channel& c) { c.profile().afStatistic = value; });
}

void setExecStatus(int channel, int cmd, int32_t status) {
    onChannel(channel, [&](Channel& c) { c.setExecStatus(cmd, status); });
}

bool lastDnThr(int channel, dn_thr_st& record) { return lastRecord(channel, record, &Channel::lastDnThr); }
bool lastDnTime(int channel, dn_time_st& record) { return lastRecord(channel, record, &Channel::lastDnTime); }
bool lastSensorCheck(int channel, ia_sensor_check_st& record) {
    return lastRecord(channel, record, &Channel::lastSensorCheck);
}

void injectFailure(int channel, int cmd, int option, int result, int remaining) {
    locked([&](Pipeline& p) {
        auto& fs = p.failures;
        fs.erase(std::remove_if(fs.begin(), fs.end(),
                                [&](const Failure& f) {
                                    return f.channel == channel && f.cmd == cmd && f.option == option;
                                }),
                 fs.end());
        if (result != 0 && remaining != 0)
            fs.push_back(Failure{channel, cmd, option, result, remaining < 0 ? -1 : remaining});
    });
}

#ifdef SIM_IA_FAULTS
void injectMisbehaviour(int channel, int cmd, Misbehaviour misbehaviour) {
    locked([&](Pipeline& p) { p.misbehaviours.push_back({channel, cmd, misbehaviour}); });
}

void clearMisbehaviours() {
    locked([](Pipeline& p) { p.misbehaviours.clear(); });
}
#endif

void clearFailures() {
    // The result set by failEverything is separate and stays in force.
    locked([](Pipeline& p) { p.failures.clear(); });
}

void failEverything(int result) {
    locked([&](Pipeline& p) { p.failAll = result; });
}

std::vector<Call> callLog() {
    // Returns a copy made under the lock, so the caller can read it while other threads keep
    // logging.
    return locked([](Pipeline& p) { return std::vector<Call>(p.log.begin(), p.log.end()); });
}

void clearCallLog() {
    locked([](Pipeline& p) { p.log.clear(); });
}

std::vector<Call> callsFor(int cmd, int option) {
    return locked([&](Pipeline& p) {
        std::vector<Call> calls;
        for (const Call& c : p.log)
            if (c.cmd == cmd && (option == -1 || c.option == option)) calls.push_back(c);
        return calls;
    });
}

void setLogEnabled(bool enabled) {
    locked([&](Pipeline& p) { p.logEnabled = enabled; });
}

const char* optionName(int option) {
    switch (option) {
        case IA_CMD_OPT_SET:
            return "SET";
        case IA_CMD_OPT_GET:
            return "GET";
        case IA_CMD_OPT_GET_PARAM_RNAGE:
            return "RANGE";
        case IA_CMD_OPT_CORRECT_PARAM:
            return "CORRECT";
        case IA_CMD_OPT_GET_EXEC_STATUS:
            return "STATUS";
        default:
            return "INVALID";
    }
}

std::string describe(const Call& call) {
    std::ostringstream out;
    out << "ch" << call.channel << " cmd " << call.cmd << ' ' << optionName(call.option) << ' ';
    // A record takes the place of the single value: 18, 30, 6, 0 prints as {18,30,6,0}.
    if (call.record.empty()) {
        out << call.value;
    } else {
        out << '{';
        for (size_t i = 0; i < call.record.size(); ++i) out << (i ? "," : "") << call.record[i];
        out << '}';
    }
    out << " -> " << call.result;
    return out.str();
}

namespace {

struct HookSlot {
    std::mutex mutex;
    CallHook hook;
    std::atomic<bool> set{false};
};

HookSlot& hookSlot() {
    static HookSlot* slot = new HookSlot;
    return *slot;
}

// The hook's own calls are not handed to it again.
thread_local bool t_inHook = false;

void callHook(const Call& call) {
    HookSlot& slot = hookSlot();
    if (!slot.set.load() || t_inHook) return;
    CallHook hook;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        hook = slot.hook;
    }
    if (!hook) return;
    t_inHook = true;
    hook(call);
    t_inHook = false;
}

}  // namespace

void setCallHook(const CallHook& hook) {
    HookSlot& slot = hookSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.hook = hook;
    slot.set.store(static_cast<bool>(hook));
}

}  // namespace iasim

extern "C" int ia_ioctrl_v2(int channel, ia_cmd_e cmd, int option, void* arg) {
    using namespace iasim;
    Call hooked;
    const bool bHooked = hookSlot().set.load();
    const int result = locked([&](Pipeline& p) {
        Call call;
        call.channel = channel;
        call.cmd = cmd;
        call.option = option;
#if IASIM_CHECKS_ARGUMENTS
        if (arg) checkArgument(channel, cmd, option, arg);
#endif
        // The record copy is for the log only; a pipeline not logging allocates nothing.
        if (arg && p.logEnabled) {
            call.value = readWord(arg);
            size_t words = recordWords(cmd, option);
            call.record.resize(words);
            if (words) memcpy(call.record.data(), arg, words * sizeof(int32_t));
        }
        call.result = p.dispatch(channel, cmd, option, arg);
        int callResult = call.result;
        if (bHooked) hooked = call;
        p.append(std::move(call));
        return callResult;
    });
    if (bHooked) {
        hooked.channel = channel;
        hooked.cmd = cmd;
        hooked.option = option;
        hooked.result = result;
        callHook(hooked);
    }
    return result;
}
