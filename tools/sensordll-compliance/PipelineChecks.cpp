// The image pipeline behind ia_ioctrl_v2, and the unit's configuration.
#include <string.h>

#include <algorithm>
#include <set>

#include <sensordll/platform/MachineInfo.h>

#include "Checks.h"
#include "KeyTable.h"
#include "Pipeline.h"

namespace compliance {
namespace {

const int kLensFirst = 1536;  // the zoom and focus group moves motors: checked by ia.lens
const int kLensLast = 1616;
const int32_t kUnwritten = 0x5a5a5a5a;

bool contains(const std::vector<int>& values, int v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// "KEY_BRIGHTNESS (34): set 51 answered -1" lines, at most three, and how many more.
std::string firstFew(const std::vector<std::string>& problems) {
    std::string text;
    for (size_t i = 0; i < problems.size() && i < 3; ++i) text += (i ? "; " : "") + problems[i];
    if (problems.size() > 3) text += "; and " + std::to_string(problems.size() - 3) + " more";
    return text;
}

const char* const kDeviceTypeNames[][2] = {
    {"1", "IP camera"},
    {"4", "IP dome"},
    {"8", "LPR"},
    {"9", "face detection"},
    {"11", "vehicle detection"},
    {"13", "thermal"},
    {"14", "thermal double sensor"},
    {"15", "IPP"},
    {"16", "multi-object detection"},
    {"17", "human temperature"},
    {"18", "fisheye"},
    {"19", "thermal double-sensor dome"},
    {"20", "dome core"},
    {"104", "thermal dome core"},
};

const char* deviceTypeName(int type) {
    for (const auto& entry : kDeviceTypeNames)
        if (std::to_string(type) == entry[0]) return entry[1];
    return nullptr;
}

// Whether a detail text is a run of "(name=value)" groups.
bool wellFormedDetail(const std::string& detail, std::string& bad) {
    size_t pos = 0;
    while (pos < detail.size()) {
        const size_t close = detail.find(')', pos);
        const std::string group =
            detail.substr(pos, close == std::string::npos ? std::string::npos : close + 1 - pos);
        if (detail[pos] != '(' || close == std::string::npos || group.find('=') == std::string::npos ||
            group.find('(', 1) != std::string::npos) {
            bad = group;
            return false;
        }
        pos = close + 1;
    }
    return true;
}

}  // namespace

Session* sessionOr(Context& c, Result& failure) {
    std::string error;
    Session* session = c.session(error);
    if (session == nullptr) failure = fail("a controller started on a copy of the camera root", error);
    return session;
}

bool dynamicCommands(Context& c, std::vector<int>& cmds, Result& failure) {
    ia_dynamic_params_cmds_st list;
    memset(&list, 0, sizeof list);
    const int r = iaCall(c, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &list);
    if (r != 0) {
        failure =
            fail("the command list (4112, get) answers 0: the settings page and the factory set come from it",
                 "it answered " + std::to_string(r));
        return false;
    }
    if (list.cmd_cnt < 0 || list.cmd_cnt > IA_DYNAMIC_CMDS_MAX) {
        failure =
            fail("cmd_cnt from 0 to 16, the room of the record", "cmd_cnt " + std::to_string(list.cmd_cnt),
                 "the library reads as many commands as it says");
        return false;
    }
    cmds.assign(list.cmd_list, list.cmd_list + list.cmd_cnt);
    return true;
}

int rangeOf(Context& c, int cmd, ia_dynamic_params_attr_st& attr) {
    memset(&attr, 0, sizeof attr);
    return iaCall(c, cmd, IA_CMD_OPT_GET_PARAM_RNAGE, &attr);
}

std::vector<int> supportedValues(Context& c, int cmd) {
    ia_dynamic_params_attr_st attr;
    if (rangeOf(c, cmd, attr) != 0 || attr.attr_type != 0 || attr.items_cnt <= 0 ||
        attr.items_cnt > IA_DYNAMIC_ITEMS_MAX)
        return {};
    return std::vector<int>(attr.item, attr.item + attr.items_cnt);
}

bool offeredCommands(Context& c, std::vector<Offered>& offered, Result& failure) {
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return false;
    for (const auto& pair : session->currentScheme()) {
        const KeyRow* row = rowOfKey(pair.first);
        if (row == nullptr || row->handler != Handler::Plain) continue;
        if (row->cmd >= kLensFirst && row->cmd <= kLensLast) continue;
        const auto setting = session->style().find(pair.first);
        if (setting != session->style().end() && setting->second.readOnly) continue;
        offered.push_back(Offered{row->key, row->cmd});
    }
    return true;
}

std::vector<int> otherValues(Context& c, Session& session, int key, int current) {
    std::vector<int> values = supportedValues(c, key);
    const auto found = session.style().find(key);
    if (values.empty() && found != session.style().end()) {
        const StyleSetting& s = found->second;
        if (!s.options.empty()) {
            values = s.options;
        } else if (s.hasMin && s.hasMax && s.min < s.max) {
            for (int v : {current + 1, current - 1, s.min, s.max})
                if (v >= s.min && v <= s.max) values.push_back(v);
        }
    }
    std::vector<int> others;
    for (int v : values)
        if (v != current && !contains(others, v)) others.push_back(v);
    return others;
}

// --- the unit ------------------------------------------------------------------------

Result checkMachineInfo(Context& c) {
    const UnitInfo& unit = c.unit();
    if (!unit.machineParsed)
        return fail("SystemInfoParser::parseMachineInfo(\"" SNS_MACHINE_INFO_FILE "\") succeeds",
                    "it failed");
    const int type = unit.machine.getDeviceType();
    const char* name = deviceTypeName(type);
    if (name == nullptr)
        return fail(
            "a device type the library knows (1 IP camera, 4 dome, 8 LPR, 13 thermal, ... as in DeviceType)",
            "device type " + std::to_string(type),
            "the library picks the style documents and the video channel by it");
    if (unit.machine.getHardwareModel().empty())
        return fail("a hardware model (the module configuration is chosen by it)", "an empty hardware model");
    return ok("device type " + std::to_string(type) + " (" + name + "), " + unit.machine.getHardwareModel() +
              " " + unit.machine.getHardwareCode());
}

Result checkModuleConfig(Context& c) {
    const UnitInfo& unit = c.unit();
    if (!unit.machineParsed) return fail("the machine information first (unit.machine)", "it does not parse");
    if (!unit.modulesParsed)
        return fail("ModuleConfigureParser::parse(\"" SNS_MODULE_CONFIG_FILE "\", ...) succeeds",
                    "it failed");
    if (unit.modules.empty())
        return fail(
            "a module that fits " + unit.machine.getHardwareModel() + " " + unit.machine.getHardwareCode(),
            "none does", "the controller starts with the module configuration of its camera module");
    const ModuleConfigure& module = unit.modules.front();
    std::string bad;
    if (!wellFormedDetail(module.getDetail(), bad))
        return fail("the detail text as \"(name=value)\" groups",
                    "\"" + bad + "\" in \"" + module.getDetail() + "\"");
    const std::string field = "max_scheme=";
    const size_t at = module.getDetail().find(field);
    std::string schemes = "4 user schemes (no max_scheme)";
    if (at != std::string::npos) {
        const std::string value = module.getDetail().substr(
            at + field.size(), module.getDetail().find(')', at) - at - field.size());
        char* end = nullptr;
        const long n = strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || n < 1 || n > 32)
            return fail("max_scheme from 1 to 32", "max_scheme=" + value);
        schemes = std::to_string(n) + " user schemes";
    }
    return ok("module " + std::to_string(module.getModuleId()) + " " + module.getDetail() + ": " + schemes);
}

// --- the pipeline ----------------------------------------------------------------------

Result checkCommandList(Context& c) {
    std::vector<int> cmds;
    Result failure;
    if (!dynamicCommands(c, cmds, failure)) return failure;
    std::vector<std::string> odd;
    std::set<int> seen;
    for (int cmd : cmds) {
        if (!seen.insert(cmd).second) odd.push_back(std::to_string(cmd) + " is listed twice");
        if (rowOfKey(cmd) == nullptr) odd.push_back(std::to_string(cmd) + " is no key of the library");
    }
    if (!odd.empty()) return warn(firstFew(odd));
    return ok(std::to_string(cmds.size()) + " dynamic commands: " + joined(cmds));
}

Result checkRanges(Context& c) {
    std::vector<int> cmds;
    Result failure;
    if (!dynamicCommands(c, cmds, failure)) return failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    std::vector<std::string> warnings;
    for (int cmd : cmds) {
        ia_dynamic_params_attr_st attr;
        const int r = rangeOf(c, cmd, attr);
        const std::string name = describeCommand(cmd);
        if (r != 0)
            return fail(
                "the range query of " + name + " answers 0 (its setting on the page is built from it)",
                "it answered " + std::to_string(r));
        if (attr.items_cnt < 0 || attr.items_cnt > IA_DYNAMIC_ITEMS_MAX)
            return fail("items_cnt of " + name + " from 0 to 64, the room of the record",
                        "items_cnt " + std::to_string(attr.items_cnt));
        const std::vector<int> items(attr.item, attr.item + (attr.attr_type == 0 ? attr.items_cnt : 0));
        if (!items.empty() && !contains(items, attr.default_val))
            return fail(
                "the default of " + name + " among its supported values " + joined(items),
                "default " + std::to_string(attr.default_val),
                "the factory set takes the default: the page would show a value it has no option for");
        const auto found = session->style().find(cmd);
        if (found == session->style().end()) {
            warnings.push_back("the style has no setting for " + name);
            continue;
        }
        const StyleSetting& s = found->second;
        if (s.optionWithoutIndex)
            return fail("every option of the setting " + std::to_string(cmd) + " in the style has an index",
                        "an option without one", "the library cannot adapt the setting to the sensor");
        if (s.hasMin && s.hasMax && (attr.default_val < s.min || attr.default_val > s.max))
            return fail("min <= default <= max for " + name + " (" + std::to_string(s.min) + ".." +
                            std::to_string(s.max) + " in the style)",
                        "default " + std::to_string(attr.default_val));
        std::set<int> unique(items.begin(), items.end());
        if (unique.size() != items.size()) warnings.push_back(name + " lists a value twice");
        if (!s.options.empty()) {
            std::vector<int> without;
            for (int v : items)
                if (!contains(s.options, v)) without.push_back(v);
            if (!without.empty())
                warnings.push_back("the page has no option for " + joined(without) + " of " + name);
        }
    }
    if (!warnings.empty()) return warn(firstFew(warnings));
    return ok(std::to_string(cmds.size()) + " ranges, each default among its values");
}

Result checkReads(Context& c) {
    std::vector<Offered> offered;
    Result failure;
    if (!offeredCommands(c, offered, failure)) return failure;
    std::vector<std::string> problems;
    for (const Offered& o : offered) {
        int v = 0;
        const int r = iaGet(c, o.cmd, v);
        if (r != 0) problems.push_back(describeCommand(o.cmd) + " answered " + std::to_string(r));
    }
    if (!problems.empty())
        return fail("a read (get) of every command the unit offers answers 0", firstFew(problems),
                    "the library reads values the scheme does not hold from the pipeline");
    return ok(std::to_string(offered.size()) + " commands read");
}

Result checkSets(Context& c) {
    std::vector<Offered> offered;
    Result failure;
    if (!offeredCommands(c, offered, failure)) return failure;
    Session* session = sessionOr(c, failure);
    std::vector<std::string> problems;
    const int other = c.iaChannel() == 0 ? 1 : 0;
    int tried = 0;
    for (const Offered& o : offered) {
        int current = 0;
        if (iaGet(c, o.cmd, current) != 0) continue;  // ia.read reports it
        const std::vector<int> values = otherValues(c, *session, o.key, current);
        if (values.empty()) continue;
        const int target = values.front();
        c.remember(o.cmd);
        int otherBefore = 0;
        ia_ioctrl_v2(other, static_cast<ia_cmd_e>(o.cmd), IA_CMD_OPT_GET, &otherBefore);
        ++tried;
        const int r = iaSet(c, o.cmd, target);
        int back = 0;
        iaGet(c, o.cmd, back);
        int otherAfter = 0;
        ia_ioctrl_v2(other, static_cast<ia_cmd_e>(o.cmd), IA_CMD_OPT_GET, &otherAfter);
        if (r != 0) {
            problems.push_back(describeCommand(o.cmd) + ": set " + std::to_string(target) + " answered " +
                               std::to_string(r));
        } else if (back != target) {
            std::string problem = describeCommand(o.cmd) + ": set " + std::to_string(target) +
                                  " answered 0, read back " + std::to_string(back);
            if (otherAfter == target && otherBefore != target)
                problem += " (the value reached channel " + std::to_string(other) + " instead of " +
                           std::to_string(c.iaChannel()) + ")";
            problems.push_back(problem);
        }
        if (otherAfter != otherBefore)
            ia_ioctrl_v2(other, static_cast<ia_cmd_e>(o.cmd), IA_CMD_OPT_SET, &otherBefore);
        iaSet(c, o.cmd, current);
    }
    if (!problems.empty())
        return fail("a set of a supported value answers 0 and a read then gives that value",
                    firstFew(problems),
                    "the library stores what it set: a set the pipeline ignores leaves page and image apart");
    return ok(std::to_string(tried) + " commands set, read back and set back");
}

Result checkCorrection(Context& c) {
    std::vector<int> cmds;
    Result failure;
    if (!dynamicCommands(c, cmds, failure)) return failure;
    int checked = 0;
    for (int cmd : cmds) {
        const std::vector<int> items = supportedValues(c, cmd);
        if (items.empty()) continue;
        ++checked;
        const int unsupported = *std::max_element(items.begin(), items.end()) + 1;
        int32_t v = unsupported;
        const int r = iaCall(c, cmd, IA_CMD_OPT_CORRECT_PARAM, &v);
        if (r != 0)
            return fail("the correction of " + describeCommand(cmd) + " answers 0",
                        "it answered " + std::to_string(r) + " for " + std::to_string(unsupported));
        if (!contains(items, v))
            return fail("the correction of " + std::to_string(unsupported) + " for " + describeCommand(cmd) +
                            " gives one of " + joined(items),
                        "it gave " + std::to_string(v),
                        "the library corrects the stored values so before it reports them");
        int32_t supported = items.front();
        iaCall(c, cmd, IA_CMD_OPT_CORRECT_PARAM, &supported);
        if (supported != items.front())
            return fail("the correction of a supported value (" + std::to_string(items.front()) + " for " +
                            describeCommand(cmd) + ") leaves it",
                        "it gave " + std::to_string(supported));
    }
    return ok(std::to_string(checked) + " commands correct unsupported values and keep supported ones");
}

Result checkOutOfRange(Context& c) {
    std::vector<int> cmds;
    Result failure;
    if (!dynamicCommands(c, cmds, failure)) return failure;
    std::string note;
    for (int cmd : cmds) {
        const std::vector<int> items = supportedValues(c, cmd);
        if (items.empty()) continue;
        int current = 0;
        if (iaGet(c, cmd, current) != 0) continue;
        c.remember(cmd);
        const int unsupported = *std::max_element(items.begin(), items.end()) + 1;
        const int r = iaSet(c, cmd, unsupported);
        int back = 0;
        iaGet(c, cmd, back);
        iaSet(c, cmd, current);
        if (r == 0 && !contains(items, back))
            return fail("a set of " + std::to_string(unsupported) + " for " + describeCommand(cmd) +
                            ", which the sensor does not support (" + joined(items) +
                            "), is corrected or refused",
                        "it answered 0 and a read gives " + std::to_string(back) + ": stored silently");
        note += (note.empty() ? "" : ", ") + std::to_string(cmd) +
                (r == 0 ? " corrected to " + std::to_string(back) : " refused with " + std::to_string(r));
    }
    return ok(note.empty() ? "no command with a value list" : note);
}

Result checkUnlisted(Context& c) {
    std::vector<int> cmds;
    std::vector<Offered> offered;
    Result failure;
    if (!dynamicCommands(c, cmds, failure) || !offeredCommands(c, offered, failure)) return failure;
    for (const Offered& o : offered) {
        if (contains(cmds, o.cmd)) continue;
        ia_dynamic_params_attr_st attr;
        const int r = rangeOf(c, o.cmd, attr);
        if (r == 0 && attr.attr_type == 0 && attr.items_cnt > 0)
            return fail(
                "no value list for " + describeCommand(o.cmd) + ", which the command list does not name",
                "its range query lists " + std::to_string(attr.items_cnt) + " values",
                "the sensor's values belong to the listed commands");
        return ok(describeCommand(o.cmd) + ": range query answered " + std::to_string(r));
    }
    return ok("every offered command is listed");
}

Result checkLens(Context& c) {
    Result failure;
    Session* session = sessionOr(c, failure);
    if (session == nullptr) return failure;
    char buffer[IA_CAMERA_VERSION_LEN + 14];
    memset(buffer, 'Z', sizeof buffer);
    memset(buffer, 0, IA_CAMERA_VERSION_LEN);
    int r = iaCall(c, IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, buffer);
    if (r != 0) return fail("the camera version (2496, get) answers 0", "it answered " + std::to_string(r));
    for (size_t i = IA_CAMERA_VERSION_LEN; i < sizeof buffer; ++i)
        if (buffer[i] != 'Z')
            return fail("the camera version stays within its 50 bytes", "it wrote past them");
    if (memchr(buffer, 0, IA_CAMERA_VERSION_LEN) == nullptr)
        return fail("a text ending in a zero byte within the 50 bytes of the camera version",
                    "50 bytes without a terminating zero");
    std::string note = "version \"" + std::string(buffer) + "\"";
    unsigned statistic = 0;
    r = iaCall(c, IA_CMD_AF_STATISTIC, IA_CMD_OPT_GET, &statistic);
    if (r != 0) return fail("the focus statistic (1648, get) answers 0", "it answered " + std::to_string(r));
    const auto& style = session->style();
    if (style.count(KEY_IRIS_POSITION) != 0) {
        int mode = 0;
        iaGet(c, KEY_EXPOSE_MODE, mode);
        c.remember(KEY_EXPOSE_MODE);
        r = iaSet(c, KEY_EXPOSE_MODE, 3);
        iaSet(c, KEY_EXPOSE_MODE, mode);
        if (r != 0)
            return fail("KEY_EXPOSE_MODE (16) set 3 answers 0: the iris controls set iris priority first",
                        "it answered " + std::to_string(r));
        note += ", iris priority taken";
    }
    for (int cmd : {static_cast<int>(KEY_MZ_POSITION), static_cast<int>(KEY_MF_POSITION)}) {
        if (style.count(cmd) == 0) continue;
        int position = 0;
        r = iaGet(c, cmd, position);
        if (r != 0)
            return fail("a read of " + describeCommand(cmd) + " answers 0 on a unit with the setting",
                        "it answered " + std::to_string(r));
        r = iaSet(c, cmd, position);
        if (r != 0)
            return fail("a set of " + describeCommand(cmd) + " to where it stands answers 0",
                        "it answered " + std::to_string(r));
        note += ", " + describeCommand(cmd) + " at " + std::to_string(position);
    }
    return ok(note);
}

Result checkDayNightState(Context& c) {
    int32_t state = kUnwritten;
    const int r = iaCall(c, IA_CMD_DN_STATE, IA_CMD_OPT_GET, &state);
    if (r != 0)
        return fail("the day/night state (153, get) answers 0: the worker reads it every second",
                    "it answered " + std::to_string(r));
    if (state == kUnwritten)
        return fail("the day/night state written into the caller's word", "the word was left");
    return ok(state == 0 ? "day (0)" : "night (" + std::to_string(state) + ")");
}

Result checkStatusQueries(Context& c) {
    int32_t status = kUnwritten;
    int r = iaCall(c, KEY_BRIGHTNESS, IA_CMD_OPT_GET_EXEC_STATUS, &status);
    if (r != 0 || status == kUnwritten)
        return fail("the execution status of KEY_BRIGHTNESS (34) answers 0 and fills the word",
                    r != 0 ? "it answered " + std::to_string(r) : "the word was left");
    ia_sensor_check_st check = {1, 2, 3, 0};
    r = iaCall(c, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, &check);
    if (r != 0) return fail("the sensor check (2816, get) answers 0", "it answered " + std::to_string(r));
    if (check.param1 != 1 || check.param2 != 2 || check.param3 != 3)
        return fail("the sensor check leaves the caller's three values", "they changed");
    return ok("execution status " + std::to_string(status) + ", sensor check result " +
              std::to_string(check.result));
}

}  // namespace compliance
