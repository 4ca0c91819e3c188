// Sensor profiles: the default sensor and the line-based profile file format.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <sensordll/sim/IaSim.h>

namespace iasim {

// Built from constants without reading a file. The zoom and focus steps and the initial values are
// not set here and keep what SensorProfile starts with.
SensorProfile defaultProfile() {
    SensorProfile p;
    p.name = "fixed-lens";
    p.cameraVersion = "SIM-SENSOR V1.0.0";
    p.dayNightState = 0;
    p.afStatistic = 0;
    // Shutter choices are indexes into the exposure-time ladder (1/25 s upwards); this
    // sensor supports every other step. A fixed lens reports no focus limits.
    p.dynamicCommands = {
        {49, 0, 5, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}},              // KEY_MAX_SHUTTER
        {50, 0, 7, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}},  // KEY_FIX_SHUTTER
        {2368, 0, 0, {0, 1, 2}},                                      // KEY_WDR_MODE
        {144, 0, 0, {0, 1, 2, 3}},                                    // KEY_DN_MODE
        {768, 0, 0, {0, 1, 2, 3}},                                    // KEY_WB_MODE
    };
    return p;
}

namespace {

// Directive words of the file format.
const char* const kName = "name";
const char* const kVersion = "version";
const char* const kDayNight = "daynight";
const char* const kAfStatistic = "af_statistic";
const char* const kDynamic = "dynamic";
const char* const kValue = "value";
const char* const kZoomStep = "zoom_step";
const char* const kFocusStep = "focus_step";
const char* const kImager = "imager";
const char* const kAspect = "aspect";
const char* const kThermal = "thermal";
const char* const kVisible = "visible";

// Thrown by the parsing helpers for a bad line and caught in parse(), which adds the line number.
// It does not derive from std::exception, so a handler for that would miss it.
class LineError {
public:
    explicit LineError(std::string text) : m_text(std::move(text)) {}
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

std::string trim(const std::string& s) {
    // The carriage return is included so that files with CRLF line ends parse the same way.
    const char* blanks = " \t\r";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Decimal, or hexadecimal with 0x; the whole token must be the number.
long long parseNumber(const std::string& token, long long lo, long long hi) {
    // Steps over a sign so that the 0x prefix is also found in "-0x10".
    size_t digits = (token[0] == '-' || token[0] == '+') ? 1 : 0;
    // OR with 0x20 folds X to x. A bare "0x" is too short to count as hexadecimal, is read as
    // decimal and fails at the x. "010" is ten, since octal is never chosen.
    bool hex = token.size() > digits + 2 && token[digits] == '0' && (token[digits + 1] | 0x20) == 'x';
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long long v = std::strtoll(token.c_str(), &end, hex ? 16 : 10);
    // An empty token would pass the end test, because strtoll stops right at its terminator;
    // asking for a digit rejects it. "ff" passes this test but fails the next, as base 10 stops at
    // the first f.
    bool digitFirst = token.size() > digits && isxdigit(static_cast<unsigned char>(token[digits]));
    if (!digitFirst || *end != '\0' || errno == ERANGE) throw LineError("bad number '" + token + "'");
    if (v < lo || v > hi) throw LineError("number " + token + " out of range");
    return v;
}

// The range is that of a signed 32-bit value, so 0xFFFFFFFF is refused rather than wrapped to -1.
int parseInt(const std::string& token) {
    return static_cast<int>(
        parseNumber(token, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

class ProfileParser {
public:
    explicit ProfileParser(SensorProfile& profile) : m_profile(profile) {}

    bool hasName() const { return m_hasName; }

    void line(const std::string& raw) {
        std::string text = trim(raw.substr(0, raw.find('#')));
        if (text.empty()) return;
        std::istringstream in(text);
        std::string word;
        in >> word;
        std::vector<std::string> args;
        for (std::string a; in >> a;) args.push_back(a);
        std::string rest = trim(text.substr(word.size()));

        if (word == kName) {
            m_profile.name = nonEmpty(word, rest);
            m_hasName = true;
        } else if (word == kVersion) {
            m_profile.cameraVersion = nonEmpty(word, rest);
        } else if (word == kDayNight) {
            m_profile.dayNightState = parseInt(single(word, args));
        } else if (word == kAfStatistic) {
            m_profile.afStatistic = static_cast<unsigned>(
                parseNumber(single(word, args), 0, std::numeric_limits<uint32_t>::max()));
        } else if (word == kZoomStep) {
            m_profile.zoomStep = static_cast<int>(parseNumber(single(word, args), 0, kMaxStep));
        } else if (word == kFocusStep) {
            m_profile.focusStep = static_cast<int>(parseNumber(single(word, args), 0, kMaxStep));
        } else if (word == kImager) {
            const std::string& kind = args.size() == 1 ? args[0] : std::string();
            if (kind != kVisible && kind != kThermal) throw LineError("'imager' takes visible or thermal");
            m_profile.thermal = kind == kThermal;
        } else if (word == kAspect) {
            aspect(args);
        } else if (word == kValue) {
            if (args.size() != 2) throw LineError("'value' takes a command and a value");
            m_profile.initialValues.emplace_back(parseInt(args[0]), parseInt(args[1]));
        } else if (word == kDynamic) {
            dynamic(args);
        } else {
            throw LineError("unknown directive '" + word + "'");
        }
    }

private:
    static constexpr long long kMaxStep = 65535;
    static constexpr long long kMaxAspect = 64;

    // Returns a reference into args, valid as long as the caller's vector lives.
    static const std::string& single(const std::string& word, const std::vector<std::string>& args) {
        if (args.size() != 1) throw LineError("'" + word + "' takes one number");
        return args[0];
    }

    static const std::string& nonEmpty(const std::string& word, const std::string& rest) {
        if (rest.empty()) throw LineError("'" + word + "' needs a text");
        return rest;
    }

    // aspect W:H, each side 1 to 64
    void aspect(const std::vector<std::string>& args) {
        const size_t colon = args.size() == 1 ? args[0].find(':') : std::string::npos;
        if (colon == std::string::npos) throw LineError("'aspect' takes W:H, e.g. 16:9");
        const std::string& text = args[0];
        m_profile.aspectWidth = static_cast<int>(parseNumber(text.substr(0, colon), 1, kMaxAspect));
        m_profile.aspectHeight = static_cast<int>(parseNumber(text.substr(colon + 1), 1, kMaxAspect));
    }

    // dynamic CMD [attr N] [default N] [items N...]
    void dynamic(const std::vector<std::string>& args) {
        if (args.empty()) throw LineError("'dynamic' needs a command");
        // Tested before adding, so a profile may hold exactly IA_DYNAMIC_CMDS_MAX commands and the
        // next one is refused.
        if (m_profile.dynamicCommands.size() >= IA_DYNAMIC_CMDS_MAX)
            throw LineError("more than " + std::to_string(IA_DYNAMIC_CMDS_MAX) + " dynamic commands");
        DynamicCommand d;
        d.cmd = parseInt(args[0]);
        // Compares parsed numbers, not spellings, so 49 and 0x31 count as the same command.
        for (const DynamicCommand& other : m_profile.dynamicCommands)
            if (other.cmd == d.cmd) throw LineError("command " + args[0] + " listed twice");
        std::set<std::string> seen;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& key = args[i];
            if (!seen.insert(key).second) throw LineError("'" + key + "' given twice");
            if (key == "items") {
                // Takes everything up to the end of the line, so items has to come last: in "items
                // 1 default 2" the word default is refused as a bad number.
                for (++i; i < args.size(); ++i) d.items.push_back(parseInt(args[i]));
                if (d.items.size() > IA_DYNAMIC_ITEMS_MAX)
                    throw LineError("more than " + std::to_string(IA_DYNAMIC_ITEMS_MAX) + " items");
            } else if (key == "attr" || key == "default") {
                // Moves on to the number; the loop's own increment then passes it. In "49 default
                // 5 items 1 3", i goes from 1 to 2 for the 5 and reaches items at 3.
                if (++i == args.size()) throw LineError("'" + key + "' needs a number");
                (key == "attr" ? d.attrType : d.defaultVal) = parseInt(args[i]);
            } else {
                throw LineError("expected attr, default or items, got '" + key + "'");
            }
        }
        // Reached only when the whole line was good, so no half-read command is stored.
        m_profile.dynamicCommands.push_back(d);
    }

    SensorProfile& m_profile;
    bool m_hasName = false;
};

// Reads into a scratch profile and copies it out at the end, so a failure leaves the caller's
// profile untouched. Settings absent from the text come from a new SensorProfile, not from
// defaultProfile() or the caller's old values.
bool parse(std::istream& in, const std::string& defaultName, SensorProfile& profile, std::string& error) {
    SensorProfile parsed;
    ProfileParser parser(parsed);
    int lineNo = 0;
    for (std::string text; std::getline(in, text);) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++lineNo;
        try {
            parser.line(text);
        } catch (const LineError& e) {
            error = "line " + std::to_string(lineNo) + ": " + e.text();
            return false;
        }
    }
    if (!parser.hasName()) parsed.name = defaultName;
    profile = parsed;
    return true;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    // Drops just the last extension: "/a/cam.v2.txt" gives "cam.v2". A leading dot is not taken
    // for an extension, so ".cam" stays whole.
    return dot == 0 || dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace

bool parseProfile(const std::string& text, SensorProfile& profile, std::string& error) {
    std::istringstream in(text);
    return parse(in, "default", profile, error);
}

bool loadProfileFile(const std::string& path, SensorProfile& profile, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    return parse(in, baseName(path), profile, error);
}

std::string profileText(const SensorProfile& profile) {
    std::ostringstream out;
    out << kName << ' ' << profile.name << '\n'
        << kVersion << ' ' << profile.cameraVersion << '\n'
        << kDayNight << ' ' << profile.dayNightState << '\n'
        << kAfStatistic << ' ' << profile.afStatistic << '\n';
    if (profile.zoomStep) out << kZoomStep << ' ' << profile.zoomStep << '\n';
    if (profile.focusStep) out << kFocusStep << ' ' << profile.focusStep << '\n';
    if (profile.thermal) out << kImager << ' ' << kThermal << '\n';
    if (profile.aspectWidth != 16 || profile.aspectHeight != 9)
        out << kAspect << ' ' << profile.aspectWidth << ':' << profile.aspectHeight << '\n';
    for (const DynamicCommand& d : profile.dynamicCommands) {
        out << kDynamic << ' ' << d.cmd;
        if (d.attrType) out << " attr " << d.attrType;
        out << " default " << d.defaultVal;
        if (!d.items.empty()) {
            out << " items";
            for (int item : d.items) out << ' ' << item;
        }
        out << '\n';
    }
    for (const auto& iv : profile.initialValues) out << kValue << ' ' << iv.first << ' ' << iv.second << '\n';
    return out.str();
}

bool saveProfileFile(const std::string& path, const SensorProfile& profile, std::string& error) {
    std::ofstream out(path);
    out << profileText(profile);
    // Closing first flushes the buffer, so the test below catches a failed write, such as on a
    // full disk, as well as a failed open.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace iasim
