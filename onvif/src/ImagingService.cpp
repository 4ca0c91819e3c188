// The Imaging operations: settings and options through the field table, focus moves
// over the lens controls, and the schemes as imaging presets.
#include <cmath>
#include <cstring>

#include <sensordll/ISensorController.h>
#include <sensordll/OnvifImaging.h>

#include "AdaptedLimits.h"
#include "EndpointPrivate.h"
#include "ImagingTable.h"
#include "Values.h"

namespace sensoronvif {

namespace {

// Caps the probe in userSchemes, so the highest index it can find is 63. parseScheme accepts at
// most two digits and depends on this staying below 100.
constexpr int kMaxSchemes = 64;
constexpr const char kSourcePrefix[] = "VideoSource_";
// The index of the factory set differs with the number of schemes, so its token is a fixed word
// and not a number.
constexpr const char kFactoryToken[] = "factory";
constexpr const char kSchemeTokenPrefix[] = "scheme";
constexpr int kManualFocus = 1;  // KEY_AUTO_FOCUS_MODE

// Cuts at every slash and keeps empty segments, so the result has at least one entry:
// "Focus/AutoFocusMode" gives two, and an empty string gives one empty segment.
std::vector<std::string> split(const std::string& p_strPath) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets a trailing slash yield its last, empty segment; the break below is what ends the
    // loop.
    while (start <= p_strPath.size()) {
        // A "[...=...]" segment suffix holds no slash.
        const size_t slash = p_strPath.find('/', start);
        out.push_back(
            p_strPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

// Nested tt: elements for (block path, fragment) pairs in order; a "Name[Elem=Value]"
// segment opens Name and writes Elem first.
std::string nest(const std::vector<std::pair<std::string, std::string>>& p_vecLeaves) {
    std::string out;
    // The elements open at this point, outermost first, each stored with its "[...]" suffix.
    std::vector<std::string> open;
    // Closes the innermost elements until p_nKeep are left. The end tag drops the suffix, since
    // the suffix is no part of the element name.
    auto close = [&](size_t p_nKeep) {
        while (open.size() > p_nKeep) {
            const std::string& seg = open.back();
            out += "</tt:" + seg.substr(0, seg.find('[')) + ">";
            open.pop_back();
        }
    };
    for (const auto& leaf : p_vecLeaves) {
        // An empty path has to bypass split, whose single empty segment would open an element
        // without a name. Such a leaf lands at the top level.
        const std::vector<std::string> segs =
            leaf.first.empty() ? std::vector<std::string>() : split(leaf.first);
        // Counts the open elements that this leaf shares with the one before. Going from "A/B" to
        // "A/C" keeps A, closes B and opens C. Only neighbours are merged: if leaves of another
        // block come between, the block is opened a second time, so the order of the input
        // matters.
        size_t common = 0;
        while (common < open.size() && common < segs.size() && open[common] == segs[common]) ++common;
        close(common);
        for (size_t i = common; i < segs.size(); ++i) {
            const std::string& seg = segs[i];
            const size_t bracket = seg.find('[');
            out += "<tt:" + seg.substr(0, bracket) + ">";
            if (bracket != std::string::npos) {
                // Takes "N[E=V]" apart: with the bracket at 1 and the equals sign at 3, the name
                // is the one character from 2 and the value the 6 - 3 - 2 = 1 character from 4.
                // This counts on the closing bracket being the last character.
                const size_t eq = seg.find('=', bracket);
                const std::string name = seg.substr(bracket + 1, eq - bracket - 1);
                const std::string value = seg.substr(eq + 1, seg.size() - eq - 2);
                out += "<tt:" + name + ">" + value + "</tt:" + name + ">";
            }
            // The whole segment is kept, suffix included, so two entries of the same name with
            // different values do not compare equal and each gets its own element.
            open.push_back(seg);
        }
        out += leaf.second;
    }
    close(0);
    return out;
}

// The part before the last slash: "Focus" for "Focus/AutoFocusMode", and empty for a path without
// a slash, which nest places at the top level.
std::string blockOf(const std::string& p_strPath) {
    const size_t slash = p_strPath.rfind('/');
    return slash == std::string::npos ? std::string() : p_strPath.substr(0, slash);
}

// The counterpart of blockOf: "AutoFocusMode" for "Focus/AutoFocusMode", and the whole path when
// it has no slash.
std::string leafOf(const std::string& p_strPath) {
    const size_t slash = p_strPath.rfind('/');
    return slash == std::string::npos ? p_strPath : p_strPath.substr(slash + 1);
}

}  // namespace

// Turns each field into a block path and a finished element. The text is escaped here because nest
// copies fragments as they are.
std::string settingsXml(const std::vector<FieldValue>& p_vecFields) {
    std::vector<std::pair<std::string, std::string>> leaves;
    for (const FieldValue& f : p_vecFields) {
        const std::string name = leafOf(f.path);
        leaves.emplace_back(blockOf(f.path), "<tt:" + name + ">" + escapeXml(f.text) + "</tt:" + name + ">");
    }
    return nest(leaves);
}

namespace {

// Works like settingsXml, but the shape of a fragment depends on the kind of option: a Min/Max
// pair, a repeated element or a plain "true".
std::string optionsXml(const std::vector<FieldOption>& p_vecOptions) {
    std::vector<std::pair<std::string, std::string>> leaves;
    for (const FieldOption& o : p_vecOptions) {
        const std::string name = leafOf(o.path);
        const std::string open = "<tt:" + name + ">", close = "</tt:" + name + ">";
        std::string fragment;
        switch (o.kind) {
            case FieldOption::Range:
                fragment = open + "<tt:Min>" + formatNumber(o.min) + "</tt:Min><tt:Max>" +
                           formatNumber(o.max) + "</tt:Max>" + close;
                break;
            case FieldOption::List:
                // The element is repeated for each item, with no wrapper around the list. An empty
                // list gives an empty fragment, though nest still opens its block.
                for (const std::string& item : o.items) fragment += open + item + close;
                break;
            case FieldOption::Flag:
                fragment = open + "true" + close;
                break;
            case FieldOption::DurationRange:
                // The bounds pass through int, so a fraction would be cut off before formatSeconds
                // sees it.
                fragment = open + "<tt:Min>" + formatSeconds(static_cast<int>(o.min)) + "</tt:Min><tt:Max>" +
                           formatSeconds(static_cast<int>(o.max)) + "</tt:Max>" + close;
                break;
        }
        leaves.emplace_back(blockOf(o.path), fragment);
    }
    return nest(leaves);
}

// The leaves of a settings document as field paths (skip: an element already read);
// false when an entry of the discriminated list names no BoundaryType.
bool readLeaves(const tinyxml2::XMLElement* p_pParent, const std::string& p_strPrefix,
                const tinyxml2::XMLElement* p_pSkip, std::vector<FieldValue>& p_vecOut,
                std::string& p_strReason) {
    // Goes down depth first and extends the prefix at each level, so AutoFocusMode inside Focus
    // becomes "Focus/AutoFocusMode". Leaves are appended in document order and duplicates are
    // kept. After a false return p_vecOut may hold part of the leaves, so the caller must drop it.
    for (const tinyxml2::XMLElement* e = p_pParent->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        // The discriminator already stands in the path suffix; read again, it would turn up as a
        // setting of its own.
        if (e == p_pSkip) continue;
        std::string path = p_strPrefix.empty() ? localName(e) : p_strPrefix + "/" + localName(e);
        if (e->FirstChildElement() == nullptr) {
            // An element of attributes only (Exposure/Window) carries them as its value.
            std::string text = textOf(e);
            // Runs only while the text is empty, so real text wins. Otherwise the first attribute
            // that is no namespace declaration gives its name, not its value: a "top" attribute
            // yields "@top". Comparing five characters covers both "xmlns" and "xmlns:" with a
            // prefix.
            for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr && text.empty();
                 a = a->Next())
                if (std::strncmp(a->Name(), "xmlns", 5) != 0) text = std::string("@") + a->Name();
            p_vecOut.push_back({path, text});
            continue;
        }
        const tinyxml2::XMLElement* discriminator = nullptr;
        // Compared before the suffix is added, so the constant has to be the plain path of the
        // list entry.
        if (path == kBoundaryBlock) {
            discriminator = childNamed(e, kBoundaryType);
            if (discriminator == nullptr) {
                p_strReason = path + " names no " + kBoundaryType;
                return false;
            }
            // The same "Name[Elem=Value]" form that nest takes apart. It keeps the leaves of
            // entries with different types on different paths.
            path += std::string("[") + kBoundaryType + "=" + textOf(discriminator) + "]";
        }
        if (!readLeaves(e, path, discriminator, p_vecOut, p_strReason)) return false;
    }
    return true;
}

// The namespace is declared on the element itself, so the header does not depend on what the
// envelope declares.
std::string noticeHeader(const std::string& p_strNotice) {
    return std::string("<sns:Notice xmlns:sns=\"") + ns::kNotice + "\">" + escapeXml(p_strNotice) +
           "</sns:Notice>";
}

Fault settingsInvalid(const std::string& p_strReason) {
    return senderFault("ter:InvalidArgVal", "ter:SettingsInvalid", p_strReason);
}

// A receiver fault, because the request is well formed and it is the unit that lacks the control.
// Used by move and stop; getStatus answers with an empty status instead.
Fault noFocus() {
    return receiverFault("ter:ActionNotSupported", "ter:NoImagingForSource",
                         "this video source has no focus control");
}

// What the lens offers, from the adapted style.
struct Lens {
    bool position = false;  // absolute and relative moves
    // min and max mean something only while position is true; otherwise they stay 0.
    int min = 0;
    int max = 0;
    bool steps = false;  // continuous moves
    bool any() const { return position || steps; }
};

// Asks the controller afresh on each call and keeps nothing, so it has to run inside
// channel->access.
Lens lensOf(ISensorController& p_objController) {
    Lens lens;
    SettingLimits limits;
    // hostSettingLimits fills limits, so it must come before hasRange. Limits that span no range
    // count as no position control.
    if (hostSettingLimits(p_objController, KEY_MF_POSITION, limits) && hasRange(limits)) {
        lens.position = true;
        lens.min = limits.nMin;
        lens.max = limits.nMax;
    }
    // Both directions are needed, since a continuous move accepts a negative and a positive speed.
    // Only the return values count here; the limits are overwritten and not read.
    lens.steps = hostSettingLimits(p_objController, KEY_FOCUS_NEAR, limits) &&
                 hostSettingLimits(p_objController, KEY_FOCUS_FAR, limits);
    return lens;
}

// p_nUserSchemes is both the number of user schemes and the index of the factory set. The factory
// test must come first: with one user scheme, index 1 is the factory set and not "night".
std::string presetName(int p_nScheme, int p_nUserSchemes) {
    if (p_nScheme == p_nUserSchemes) return "factory";
    if (p_nScheme == 0) return "day";
    if (p_nScheme == 1) return "night";
    return "time window " + std::to_string(p_nScheme);
}

std::string preset(int p_nScheme, int p_nUserSchemes, const char* p_szElement) {
    // With a single user scheme, index 1 is the factory set, so the second condition keeps it from
    // being typed Night.
    const char* type = p_nScheme == 1 && p_nUserSchemes > 1 ? "Night" : "Custom";
    return std::string("<") + p_szElement + " token=\"" + presetToken(p_nScheme, p_nUserSchemes) +
           "\" type=\"" + type + "\"><timg:Name>" + escapeXml(presetName(p_nScheme, p_nUserSchemes)) +
           "</timg:Name></" + p_szElement + ">";
}

// The reverse of presetToken. p_nScheme is written only when the result is true.
bool parseScheme(const std::string& p_strToken, int p_nUserSchemes, int& p_nScheme) {
    if (p_strToken == kFactoryToken) {
        p_nScheme = p_nUserSchemes;
        return true;
    }
    const size_t prefix = std::strlen(kSchemeTokenPrefix);
    // Requires one or two characters after the prefix, so n cannot pass 99 and the sum below
    // cannot overflow.
    if (p_strToken.size() <= prefix || p_strToken.size() > prefix + 2 ||
        p_strToken.compare(0, prefix, kSchemeTokenPrefix) != 0)
        return false;
    int n = 0;
    for (size_t i = prefix; i < p_strToken.size(); ++i) {
        if (p_strToken[i] < '0' || p_strToken[i] > '9') return false;
        n = n * 10 + (p_strToken[i] - '0');
    }
    // With four user schemes "scheme3" is accepted and "scheme4" refused: index 4 is the factory
    // set and answers only to its own token. The second test refuses "scheme03", so each scheme
    // has one spelling, while "scheme0" passes.
    if (n >= p_nUserSchemes || (p_strToken.size() > prefix + 1 && p_strToken[prefix] == '0')) return false;
    p_nScheme = n;
    return true;
}

// A focus move turns the autofocus off (when the unit has a manual mode), through the
// checks of a settings change; false with the fault otherwise.
bool manualFocus(ISensorController& p_objController, Reply& p_objReply) {
    SettingLimits mode;
    int current = 0;
    // Nothing is written when the unit has no focus mode, does not allow the manual one or is in
    // it already. If the current mode cannot be read, the change is attempted anyway. The caller
    // must hold m_objImagingMutex, as move does.
    if (!hostSettingLimits(p_objController, KEY_AUTO_FOCUS_MODE, mode) || !allows(mode, kManualFocus) ||
        (p_objController.getParameter(KEY_AUTO_FOCUS_MODE, current) && current == kManualFocus))
        return true;
    const ApplyResult result = applyImagingSettings(p_objController, {{"Focus/AutoFocusMode", "MANUAL"}}, true);
    if (result.status == ApplyResult::Applied) return true;
    // The fault is already in the caller's reply here, so on false the caller only has to return.
    p_objReply = Reply::failed(receiverFault("ter:Action", "", "the autofocus cannot be turned off: " + result.reason));
    return false;
}

}  // namespace

// Probes upwards from 0 and stops at the first index without the key. Sets at 0 to 4 give 4,
// meaning user schemes 0 to 3 and the factory set at 4.
int userSchemes(ISensorController& p_objController) {
    // The highest index that holds the scheme-mode key is the factory set.
    u32 value = 0;
    int last = -1;
    for (int i = 0; i < kMaxSchemes && p_objController.getKeyValFromCache(i, KEY_SCHEME_MODE, value) >= 0;
         ++i)
        last = i;
    // No set at all and a single set both give 0.
    return last < 0 ? 0 : last;
}

// With four user schemes, 2 becomes "scheme2" and 4 becomes "factory". parseScheme must accept
// whatever this produces.
std::string presetToken(int p_nScheme, int p_nUserSchemes) {
    return p_nScheme == p_nUserSchemes ? std::string(kFactoryToken)
                                       : kSchemeTokenPrefix + std::to_string(p_nScheme);
}

// A null result means p_objFault has been filled; otherwise the fault is left untouched. The
// handlers below return on null before they touch a controller.
const OnvifChannel* OnvifEndpoint::Impl::sourceOf(const Call& p_objCall, Fault& p_objFault) const {
    const std::string token = textOf(childNamed(p_objCall.operation, "VideoSourceToken"));
    const OnvifChannel* channel = channelByToken(token, kSourcePrefix);
    if (channel == nullptr)
        p_objFault = senderFault("ter:InvalidArgVal", "ter:NoSource", "no video source '" + token + "'");
    return channel;
}

Reply OnvifEndpoint::Impl::getImagingServiceCapabilities(const Call&) {
    return Reply::of("<timg:GetServiceCapabilitiesResponse>" + serviceCapabilities(ns::kImaging) +
                     "</timg:GetServiceCapabilitiesResponse>");
}

Reply OnvifEndpoint::Impl::getImagingSettings(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    std::vector<FieldValue> fields;
    {
        // The handlers here that change settings or the preset hold this mutex too, so the read
        // cannot fall into the middle of such a change. It is taken outside channel->access; keep
        // that order, as no handler here locks a mutex inside the callback.
        std::lock_guard<std::mutex> lock(m_objImagingMutex);
        channel->access([&](ISensorController& c) { fields = readImagingSettings(c); });
    }
    return Reply::of("<timg:GetImagingSettingsResponse><timg:ImagingSettings>" + settingsXml(fields) +
                     "</timg:ImagingSettings></timg:GetImagingSettingsResponse>");
}

Reply OnvifEndpoint::Impl::setImagingSettings(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    const tinyxml2::XMLElement* settings = childNamed(p_objCall.operation, "ImagingSettings");
    if (settings == nullptr)
        return Reply::failed(
            senderFault("ter:InvalidArgVal", "ter:SettingsInvalid", "no ImagingSettings given"));
    std::vector<FieldValue> fields;
    std::string reason;
    // The document and the ForcePersistence flag are both checked before the lock, so a malformed
    // request never reaches the controller.
    if (!readLeaves(settings, "", nullptr, fields, reason)) return Reply::failed(settingsInvalid(reason));
    const std::string force = textOf(childNamed(p_objCall.operation, "ForcePersistence"));
    if (!force.empty() && force != "true" && force != "false" && force != "1" && force != "0")
        return Reply::failed(senderFault("ter:InvalidArgVal", "", "ForcePersistence is not a boolean"));
    // A missing ForcePersistence counts as true, so settings are stored unless the client says
    // "false" or "0".
    const bool persist = force.empty() || force == "true" || force == "1";
    ApplyResult result;
    bool factory = false;
    {
        std::lock_guard<std::mutex> lock(m_objImagingMutex);
        channel->access([&](ISensorController& c) {
            int current = -1;
            // Tested under the same lock as the change, so setCurrentPreset cannot select the
            // factory set in between. If the current scheme cannot be read, factory stays false
            // and the settings are applied. When it is true, result is never filled, which is why
            // that case returns before the switch.
            factory = c.getParamScheme(current) && current == userSchemes(c);
            if (!factory) result = applyImagingSettings(c, fields, persist);
        });
    }
    // The presets adapt to the settings; the factory preset cannot.
    if (factory)
        return Reply::failed(receiverFault("ter:Action", "",
                                           "the factory preset is current and fixed: select another preset "
                                           "(SetCurrentPreset) to change settings"));
    switch (result.status) {
        case ApplyResult::Applied: {
            Reply reply = Reply::of("<timg:SetImagingSettingsResponse/>");
            // Unknown settings do not fail the request: the others are applied, and the skipped
            // paths are named in the notice and in the reply header.
            if (!result.ignored.empty()) {
                std::string names;
                for (const std::string& path : result.ignored) names += (names.empty() ? "" : ", ") + path;
                reply.notice = "left alone, not settings of this unit: " + names;
                reply.header = noticeHeader(reply.notice);
            }
            return reply;
        }
        case ApplyResult::Invalid:
            return Reply::failed(settingsInvalid(result.reason));
        // Both leave the switch for the receiver fault below, as the request was valid and the
        // unit could not carry it out.
        case ApplyResult::Failed:
        case ApplyResult::NotStored:
            break;
    }
    return Reply::failed(receiverFault("ter:Action", "", result.reason));
}

Reply OnvifEndpoint::Impl::getOptions(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    std::vector<FieldOption> options;
    {
        std::lock_guard<std::mutex> lock(m_objImagingMutex);
        channel->access([&](ISensorController& c) { options = readImagingOptions(c); });
    }
    return Reply::of("<timg:GetOptionsResponse><timg:ImagingOptions>" + optionsXml(options) +
                     "</timg:ImagingOptions></timg:GetOptionsResponse>");
}

Reply OnvifEndpoint::Impl::getMoveOptions(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    Lens lens;
    channel->access([&](ISensorController& c) { lens = lensOf(c); });
    // A lens without any focus control gets an empty MoveOptions element and not a fault.
    std::string body = "<timg:GetMoveOptionsResponse><timg:MoveOptions>";
    if (lens.position) {
        // The longest relative move goes from one end to the other: positions 200 to 800 give
        // distances from -600 to 600. move checks against the same span.
        const std::string span = formatNumber(lens.max - lens.min);
        body += "<tt:Absolute><tt:Position><tt:Min>" + formatNumber(lens.min) + "</tt:Min><tt:Max>" +
                formatNumber(lens.max) +
                "</tt:Max></tt:Position></tt:Absolute><tt:Relative><tt:Distance><tt:Min>-" + span +
                "</tt:Min><tt:Max>" + span + "</tt:Max></tt:Distance></tt:Relative>";
    }
    if (lens.steps)
        body += "<tt:Continuous><tt:Speed><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:Speed></tt:Continuous>";
    return Reply::of(body + "</timg:MoveOptions></timg:GetMoveOptionsResponse>");
}

Reply OnvifEndpoint::Impl::move(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    const tinyxml2::XMLElement* focus = childNamed(p_objCall.operation, "Focus");
    const tinyxml2::XMLElement* absolute = childNamed(focus, "Absolute");
    const tinyxml2::XMLElement* relative = childNamed(focus, "Relative");
    const tinyxml2::XMLElement* continuous = childNamed(focus, "Continuous");
    // Each comparison adds 0 or 1, so the sum counts the kinds of move that are present.
    if ((absolute != nullptr) + (relative != nullptr) + (continuous != nullptr) != 1)
        return Reply::failed(
            settingsInvalid("Focus must name exactly one of Absolute, Relative, Continuous"));
    // The autofocus mode changes as a settings change would: the same lock, first.
    std::lock_guard<std::mutex> imaging(m_objImagingMutex);
    // Guards m_mapMoves and is held through the whole move, since state refers into the map.
    // Anything that needs both mutexes has to take them in this order.
    std::lock_guard<std::mutex> lock(m_objFocusMutex);
    FocusMove& state = m_mapMoves[channel->channel];
    Reply reply = Reply::of("<timg:MoveResponse/>");
    channel->access([&](ISensorController& c) {
        const Lens lens = lensOf(c);
        if (!lens.any()) {
            reply = Reply::failed(noFocus());
            return;
        }
        double number = 0;
        // Every path through this branch ends at its return, so the code after it deals with
        // absolute and relative moves only.
        if (continuous != nullptr) {
            const std::string speed = textOf(childNamed(continuous, "Speed"));
            if (!lens.steps) {
                reply = Reply::failed(settingsInvalid("this lens has no continuous focus move"));
            } else if (!parseNumber(speed, number) || number < -1 || number > 1) {
                reply = Reply::failed(settingsInvalid("Continuous Speed '" + speed + "' is not in -1..1"));
            } else if (number == 0) {
                // No speed is no move: a running one stops, as Stop stops it.
                state.direction = 0;
            } else if (!manualFocus(c, reply)) {
            } else {
                // Reached only after manualFocus succeeded, as it comes last in the chain, behind
                // the checks of the speed; if it fails, its fault stays in reply. The speed only
                // picks the direction: 0.2 and 1 both step far, -0.5 steps near.
                state.direction = number > 0 ? 1 : -1;
                state.error.clear();
                // The first step at once; tick() takes the following ones.
                if (!(state.direction > 0 ? c.focusFar() : c.focusNear())) {
                    // Without a direction no further step follows. The error stays in the state,
                    // where getStatus reports it.
                    state.direction = 0;
                    state.error = "the focus step failed";
                    reply = Reply::failed(receiverFault("ter:Action", "", state.error));
                }
            }
            return;
        }
        if (!lens.position) {
            reply = Reply::failed(settingsInvalid("this lens has no focus position"));
            return;
        }
        int target = 0;
        if (absolute != nullptr) {
            const std::string position = textOf(childNamed(absolute, "Position"));
            if (!parseNumber(position, number) || number < lens.min || number > lens.max) {
                reply =
                    Reply::failed(settingsInvalid("Absolute Position '" + position + "' is outside " +
                                                  formatNumber(lens.min) + ".." + formatNumber(lens.max)));
                return;
            }
            // Rounding cannot leave the range, because both bounds are whole numbers: with a
            // maximum of 100, 99.5 becomes 100.
            target = static_cast<int>(std::lround(number));
        } else {
            const std::string distance = textOf(childNamed(relative, "Distance"));
            const double span = lens.max - lens.min;
            int current = 0;
            if (!parseNumber(distance, number) || number < -span || number > span) {
                reply = Reply::failed(settingsInvalid("Relative Distance '" + distance + "' is outside -" +
                                                      formatNumber(span) + ".." + formatNumber(span)));
                return;
            }
            if (!c.getFocusValue(current)) {
                reply = Reply::failed(receiverFault("ter:Action", "", "the focus position cannot be read"));
                return;
            }
            // A relative move stops at the end of the travel.
            const long wanted = std::lround(current + number);
            // With a range of 0 to 1000, a distance of 300 from position 900 asks for 1200 and
            // ends at 1000. The explicit long is needed because the bounds are int and std::min
            // takes two values of one type.
            target = static_cast<int>(std::min<long>(lens.max, std::max<long>(lens.min, wanted)));
        }
        // Ends a continuous move first, or its next step would lead away from the target. This
        // comes after all checks of the request, so a refused one leaves a running move alone; if
        // manualFocus then fails, the move stays stopped.
        state.direction = 0;
        if (!manualFocus(c, reply)) return;
        if (!c.setFocusValue(target)) {
            state.error = "the focus move failed";
            reply = Reply::failed(receiverFault("ter:Action", "", state.error));
            return;
        }
        state.error.clear();
    });
    return reply;
}

Reply OnvifEndpoint::Impl::stop(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    bool focus = false;
    channel->access([&](ISensorController& c) { focus = lensOf(c).any(); });
    if (!focus) return Reply::failed(noFocus());
    std::lock_guard<std::mutex> lock(m_objFocusMutex);
    // Only ends the stepping: the focus mode stays as move left it and an earlier error stays
    // readable. Stopping when nothing moves succeeds as well.
    m_mapMoves[channel->channel].direction = 0;
    return Reply::of("<timg:StopResponse/>");
}

Reply OnvifEndpoint::Impl::getStatus(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    FocusMove state;
    {
        std::lock_guard<std::mutex> lock(m_objFocusMutex);
        // A copy, so the mutex is free again before the controller is asked. Position and move
        // status can therefore stem from slightly different moments.
        state = m_mapMoves[channel->channel];
    }
    std::string status;
    channel->access([&](ISensorController& c) {
        int position = 0;
        // Without a focus control or a readable position the status stays empty, and the request
        // still succeeds.
        if (!lensOf(c).any() || !c.getFocusValue(position)) return;
        status = "<tt:FocusStatus20><tt:Position>" + formatNumber(position) +
                 "</tt:Position><tt:MoveStatus>" + (state.direction != 0 ? "MOVING" : "IDLE") +
                 "</tt:MoveStatus>";
        if (!state.error.empty()) status += "<tt:Error>" + escapeXml(state.error) + "</tt:Error>";
        status += "</tt:FocusStatus20>";
    });
    return Reply::of("<timg:GetStatusResponse><timg:Status>" + status +
                     "</timg:Status></timg:GetStatusResponse>");
}

Reply OnvifEndpoint::Impl::getPresets(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    std::string body = "<timg:GetPresetsResponse>";
    channel->access([&](ISensorController& c) {
        const int users = userSchemes(c);
        // The bound is inclusive because the factory set sits at index users: four user schemes
        // list five presets.
        for (int i = 0; i <= users; ++i) body += preset(i, users, "timg:Preset");
    });
    return Reply::of(body + "</timg:GetPresetsResponse>");
}

Reply OnvifEndpoint::Impl::getCurrentPreset(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    std::string body = "<timg:GetCurrentPresetResponse>";
    channel->access([&](ISensorController& c) {
        // Stays -1 if the scheme cannot be read. The range check below then leaves the response
        // without a preset, which is not a fault.
        int current = -1;
        c.getParamScheme(current);
        const int users = userSchemes(c);
        if (current >= 0 && current <= users) body += preset(current, users, "timg:Preset");
    });
    return Reply::of(body + "</timg:GetCurrentPresetResponse>");
}

Reply OnvifEndpoint::Impl::setCurrentPreset(const Call& p_objCall) {
    Fault fault;
    const OnvifChannel* channel = sourceOf(p_objCall, fault);
    if (channel == nullptr) return Reply::failed(fault);
    const std::string token = textOf(childNamed(p_objCall.operation, "PresetToken"));
    Reply reply = Reply::of("<timg:SetCurrentPresetResponse/>");
    // Held so that the scheme cannot change between the factory check and the write in
    // setImagingSettings.
    std::lock_guard<std::mutex> lock(m_objImagingMutex);
    channel->access([&](ISensorController& c) {
        int scheme = 0;
        // The valid tokens depend on how many schemes the unit holds, so the token can only be
        // checked with the controller at hand.
        if (!parseScheme(token, userSchemes(c), scheme)) {
            reply = Reply::failed(
                senderFault("ter:InvalidArgVal", "ter:NoToken", "no imaging preset '" + token + "'"));
            return;
        }
        c.setParamScheme(scheme);
        int mode = 0;
        u32 rule = 0;
        c.getParamMode(mode);
        // The rule is read from scheme 0, whichever scheme was selected. Both values start at 0,
        // so a failed read that leaves them alone gives no notice.
        c.getKeyValFromCache(0, KEY_SCHEME_MODE, rule);
        // The new preset is already set here; the notice only warns that it may not last, and the
        // reply remains a success.
        if (mode != 0 && (rule == 1 || rule == 2)) {
            reply.notice = std::string("automatic scheme selection (") +
                           (rule == 1 ? "time schedule" : "day/night linked") +
                           ") is on and may switch to another preset again";
            reply.header = noticeHeader(reply.notice);
        }
    });
    return reply;
}

}  // namespace sensoronvif
