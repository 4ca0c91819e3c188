/*
 * Holds the state that the checks share and the helpers they report with. Context reads the unit's
 * documents once, remembers pipeline values and builds a single Session on demand. That Session
 * runs a real controller on a private copy of the root, with standard output captured in a file so
 * that the library's assertion lines can be read back. ProbeVideoModule stands between the
 * controller and the host's video module and records the notifications. Teardown runs in a fixed
 * order: the controller ends first, then the remembered pipeline values are set back, then the
 * scratch directory goes.
 */
#include "Context.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorTypes.h>
#include <sensordll/platform/KvTime.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "KeyTable.h"

namespace fs = std::filesystem;

namespace compliance {
namespace {

// stat follows symbolic links, so a link to a directory counts. Any failure of stat, including a
// lack of permission, reads as false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A new directory inside parent, named after the tool; empty when it cannot be made.
std::string makeDirectoryIn(const std::string& parent, const char* prefix, std::string& error) {
    if (!isDirectory(parent)) {
        error = parent + " is not a directory";
        return std::string();
    }
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // buffer and not the string's c_str.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        error = "cannot make a directory in " + parent + ": " + errnoText(errno);
        return std::string();
    }
    return std::string(name.data());
}

// The library's reading of a detail field: the text after the "=" that follows the name,
// up to the next ")".
bool detailNumber(const std::string& detail, const char* name, long& value) {
    // Finds the first occurrence of name. When the field is absent, value is left alone, so a
    // default set by the caller stands.
    const size_t at = detail.find(name);
    if (at == std::string::npos) return false;
    const size_t equals = detail.find('=', at);
    // Passes npos on when there is no "=", so the one test below covers both a missing "=" and a
    // missing ")".
    const size_t close = equals == std::string::npos ? equals : detail.find(')', equals);
    if (close == std::string::npos) return false;
    // In "(max_scheme=4)" the "=" is at 11 and the ")" at 13, so one character is taken, the "4".
    const std::string text = detail.substr(equals + 1, close - equals - 1);
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "F2.8" fails at its first letter. The empty text needs its
    // own test, because strtol would leave end on the terminator there too.
    return !text.empty() && *end == '\0';
}

// Walks the document with a stack of its own instead of recursion. Any element with an integer id
// is taken as a setting; the others are only containers to descend into. Text that does not parse
// gives an empty map.
std::map<int, StyleSetting> readStyle(const std::string& text) {
    std::map<int, StyleSetting> settings;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) return settings;
    std::vector<const tinyxml2::XMLElement*> pending;
    if (doc.RootElement() != nullptr) pending.push_back(doc.RootElement());
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        int id = 0;
        if (element->QueryIntAttribute("id", &id) == tinyxml2::XML_SUCCESS) {
            StyleSetting& s = settings[id];
            // The flags tell an absent or non-numeric attribute from a real 0, which min, max and
            // value alone could not show.
            s.hasMin = element->QueryIntAttribute("min", &s.min) == tinyxml2::XML_SUCCESS;
            s.hasMax = element->QueryIntAttribute("max", &s.max) == tinyxml2::XML_SUCCESS;
            s.hasValue = element->QueryIntAttribute("value", &s.value) == tinyxml2::XML_SUCCESS;
            s.readOnly = element->IntAttribute("readonly", 0) != 0;
            for (const tinyxml2::XMLElement* option = element->FirstChildElement(); option != nullptr;
                 option = option->NextSiblingElement()) {
                int index = 0;
                if (option->QueryIntAttribute("index", &index) == tinyxml2::XML_SUCCESS)
                    s.options.push_back(index);
                else
                    s.optionWithoutIndex = true;
            }
            continue;  // a setting's children are its options
        }
        // Pushed from last to first, so that the stack gives the children back in document order.
        for (const tinyxml2::XMLElement* child = element->LastChildElement(); child != nullptr;
             child = child->PreviousSiblingElement())
            pending.push_back(child);
    }
    return settings;
}

// Single-value commands of the handlers that send one word.
const int kSpecialSingleValue[] = {KEY_WDR_MODE, KEY_MIRROR, KEY_BEAWAY, KEY_ANTI_SHAKE_SWITCH};

}  // namespace

Result ok(std::string note) {
    Result r;
    r.note = std::move(note);
    return r;
}

Result fail(std::string expected, std::string found, std::string note) {
    Result r;
    r.status = Status::Fail;
    r.expected = std::move(expected);
    r.found = std::move(found);
    r.note = std::move(note);
    return r;
}

Result warn(std::string note) {
    Result r;
    r.status = Status::Warn;
    r.note = std::move(note);
    return r;
}

std::string errnoText(int err) { return std::string(strerror(err)) + " (errno " + std::to_string(err) + ")"; }

// {1, 2} becomes "1 2"; an empty list becomes "none", so a report never shows a blank.
std::string joined(const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + std::to_string(values[i]);
    return text.empty() ? "none" : text;
}

int iaCall(Context& context, int cmd, int option, void* arg) {
    return ia_ioctrl_v2(context.iaChannel(), static_cast<ia_cmd_e>(cmd), option, arg);
}

// The pipeline gets the address of a 32-bit word that starts with the caller's value. The word is
// copied back even when the call fails, so test the return code before using value; 0 is success.
int iaGet(Context& context, int cmd, int& value) {
    int32_t v = value;
    const int r = iaCall(context, cmd, IA_CMD_OPT_GET, &v);
    value = v;
    return r;
}

int iaSet(Context& context, int cmd, int value) {
    int32_t v = value;
    return iaCall(context, cmd, IA_CMD_OPT_SET, &v);
}

// --- the video module ------------------------------------------------------------------

void ProbeVideoModule::getStreamParams(std::vector<AVStreamParam>& streams) const {
    {
        // The lock covers only the counter and is released before the host is called, so a slow
        // host or one that calls back does not hold it.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nQueries;
    }
    if (m_pHost != nullptr)
        m_pHost->getStreamParams(streams);
    else
        streams.emplace_back();
}

int ProbeVideoModule::notifySensorParam(int channel, int key, int value) const {
    // The host is asked before the lock is taken. Its answer goes into the note as well, so a
    // refused notification is recorded too; without a host, 0 stands for taken.
    const int result = m_pHost != nullptr ? m_pHost->notifySensorParam(channel, key, value) : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back(Note{channel, key, value, result});
    return result;
}

std::vector<ProbeVideoModule::Note> ProbeVideoModule::takeNotes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Note> notes;
    // The swap empties the member under the lock, so each note is handed out once and later ones
    // start a new list.
    notes.swap(m_notes);
    return notes;
}

int ProbeVideoModule::streamQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nQueries;
}

// --- the session -------------------------------------------------------------------------

Session::~Session() {
    // The controller goes first, while its directory, the captured output and SENSOR_ROOT are
    // still in place. uinit is called only when init succeeded.
    if (m_pController) {
        if (m_bStarted) m_pController->uinit();
        m_pController.reset();
    }
    if (m_nSavedStdout >= 0) {
        // Flushed before the descriptor is switched back; otherwise buffered text of the library
        // would appear on the real standard output.
        fflush(stdout);
        ::dup2(m_nSavedStdout, STDOUT_FILENO);
        ::close(m_nSavedStdout);
    }
    if (m_bHadRoot)
        ::setenv("SENSOR_ROOT", m_strOldRoot.c_str(), 1);
    else
        ::unsetenv("SENSOR_ROOT");
    std::error_code ignored;
    if (!m_strDir.empty()) fs::remove_all(m_strDir, ignored);
}

// Returns the conditions of the assertions printed since the last call. The library prints through
// this process's stdout, so its buffer must be flushed before the file is read.
std::vector<std::string> Session::takeAssertions() {
    fflush(stdout);
    std::ifstream in(m_strOutput, std::ios::binary);
    // Starts where the last call stopped; the offset then grows by the bytes read, so no assertion
    // is reported twice.
    in.seekg(m_nOutputRead);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_nOutputRead += static_cast<long long>(text.size());
    std::vector<std::string> conditions;
    static const std::string kFailed = "   ~~~Assertion failed.";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(kFailed);
        if (at == std::string::npos) continue;
        std::string condition = line.substr(0, at);
        // Colour codes of the line before end where the condition begins.
        const size_t m = condition.rfind('m');
        // Only a line that begins with an escape character is trimmed, so an m in an uncoloured
        // condition does no harm.
        if (condition.compare(0, 1, "\x1b") == 0 && m != std::string::npos) condition.erase(0, m + 1);
        conditions.push_back(condition);
    }
    return conditions;
}

std::vector<std::pair<int, int>> Session::currentScheme() {
    std::string text;
    m_pController->getAllParameters(text);
    std::vector<std::pair<int, int>> pairs;
    // One slot for every four characters of text, plus one: 40 characters give 11 slots, and an
    // empty text still gives a valid buffer.
    std::vector<KeyVal> records(text.size() / 4 + 1);
    u32 count = 0;
    keyval_str2st(text, records.data(), static_cast<u32>(records.size()), count);
    for (u32 i = 0; i < count; ++i) pairs.emplace_back(static_cast<int>(records[i].key), records[i].value);
    return pairs;
}

// Gives the name from the library's format, without the session's directory in front. Channel 2
// has files of its own.
std::string Session::schemeDevicePath(int scheme) const {
    char name[256];
    snprintf(name, sizeof name, m_nChannel == 2 ? SNS_THERMAL_PARAM_FILE_FMT : SNS_PARAM_FILE_FMT, scheme);
    return name;
}

// --- the context -------------------------------------------------------------------------

Context::Context(const Options& options) : m_options(options), m_probe(options.videoModule) {}

Context::~Context() {
    // The session must end before the pipeline is restored, or its running controller could
    // overwrite the values just set back.
    m_pSession.reset();
    restorePipeline();
    std::error_code ignored;
    if (!m_strScratch.empty()) fs::remove_all(m_strScratch, ignored);
}

void Context::pause(int milliseconds) {
    // Split into whole seconds and microseconds: 1500 ms becomes 1 and 500000.
    KorvadTime(milliseconds / 1000, (milliseconds % 1000) * 1000).wait();
    if (m_options.afterPause) m_options.afterPause();
}

std::string Context::scratch(std::string& error) {
    // Made once and then reused. A failed attempt leaves the name empty, so the next call tries
    // again.
    if (!m_strScratch.empty()) return m_strScratch;
    const std::string dir = path("/mnt/mtd/code/config_file");
    if (!isDirectory(dir)) {
        error = "the parameter directory /mnt/mtd/code/config_file is missing (the library creates none)";
        return std::string();
    }
    m_strScratch = makeDirectoryIn(dir, ".sensordll-compliance.", error);
    return m_strScratch;
}

const UnitInfo& Context::unit() {
    if (m_bUnitRead) return m_unit;
    // Set before parsing, so a failure is kept and not tried again. The modules are read only when
    // the machine information parsed, since their selection needs its hardware model and code.
    m_bUnitRead = true;
    m_unit.machineParsed = SystemInfoParser::parseMachineInfo(path(SNS_MACHINE_INFO_FILE), m_unit.machine);
    if (m_unit.machineParsed)
        m_unit.modulesParsed =
            ModuleConfigureParser::parse(path(SNS_MODULE_CONFIG_FILE), m_unit.machine.getHardwareModel(),
                                         m_unit.machine.getHardwareCode(), m_unit.modules);
    return m_unit;
}

bool Context::module(ModuleConfigure& module) {
    const UnitInfo& info = unit();
    if (info.modules.empty()) return false;
    // When several modules fit, the first one is used.
    module = info.modules.front();
    return true;
}

void Context::remember(int cmd) {
    // The first value read wins. A later call must not replace it, as a check may have changed the
    // pipeline by then. A failed read is not stored, so that command is not restored.
    if (m_remembered.count(cmd) != 0) return;
    int value = 0;
    if (iaGet(*this, cmd, value) == 0) m_remembered[cmd] = value;
}

void Context::beginCheck() {
    // Drops assertions left from earlier work, so the coming check is charged only with its own.
    if (m_pSession) m_pSession->takeAssertions();
}

void Context::restorePipeline() {
    for (const auto& entry : m_remembered) {
        int now = 0;
        // Only values that can be read and have changed are written, which spares the pipeline
        // needless sets.
        if (iaGet(*this, entry.first, now) == 0 && now != entry.second)
            iaSet(*this, entry.first, entry.second);
    }
}

// Builds the session at the first call and tries only once; after a failure, later calls return
// nullptr with the same message. The Context owns the result.
Session* Context::session(std::string& error) {
    if (m_bSessionTried) {
        error = m_strSessionError;
        return m_pSession.get();
    }
    m_bSessionTried = true;
    ModuleConfigure moduleConfig;
    if (!module(moduleConfig)) {
        error = m_strSessionError = "no module of " SNS_MODULE_CONFIG_FILE " fits the unit (see unit.module)";
        return nullptr;
    }
    std::unique_ptr<Session> s(new Session);
    s->m_nChannel = m_options.channel;
    s->m_strDir = makeDirectoryIn(path("/tmp"), "sensordll-compliance.", error);
    if (s->m_strDir.empty()) {
        m_strSessionError = error = "no copy of the root for the controller: " + error;
        return nullptr;
    }
    // What the library reads; everything it writes goes into the copy.
    std::error_code copyError;
    for (const char* dir : {"/hd1/moduleConfig", "/mnt/mtd/code/factory_setting"}) {
        // The full path is created first, because a recursive copy does not make missing parents.
        // A source directory missing from the root is an error here.
        fs::create_directories(s->path(dir), copyError);
        if (!copyError) fs::copy(path(dir), s->path(dir), fs::copy_options::recursive, copyError);
        if (copyError) {
            m_strSessionError = error =
                std::string("cannot copy ") + dir + " of the root: " + copyError.message();
            return nullptr;
        }
    }
    for (const char* dir : {"/mnt/mtd/code/config_file", "/mnt/mtd/log", "/mnt/mtd/sign", "/tmp"})
        fs::create_directories(s->path(dir), copyError);

    s->m_strOutput = s->m_strDir + "/library-output.txt";
    const int out = ::open(s->m_strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        m_strSessionError = error = "cannot capture the library's output: " + errnoText(errno);
        return nullptr;
    }
    // Flushed first so that the tool's own pending text still reaches the real output. From here
    // until the session ends, whatever the process writes to stdout lands in the capture file.
    fflush(stdout);
    s->m_nSavedStdout = ::dup(STDOUT_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);

    const char* oldRoot = ::getenv("SENSOR_ROOT");
    s->m_bHadRoot = oldRoot != nullptr;
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    if (oldRoot != nullptr) s->m_strOldRoot = oldRoot;
    ::setenv("SENSOR_ROOT", s->m_strDir.c_str(), 1);

    // The pipeline as the session found it, to be set back at the end.
    for (const KeyRow& row : keyRows())
        if (row.handler == Handler::Plain) remember(row.cmd);
    // Done before init, which may already change the pipeline; reading later could save the
    // controller's values instead of the original ones.
    for (int cmd : kSpecialSingleValue) remember(cmd);

    long schemes = 4;
    // Without a max_scheme field the count stays 4. A value outside 0 to 32, such as 40 or -1,
    // becomes 32.
    if (detailNumber(moduleConfig.getDetail(), "max_scheme", schemes) && (schemes < 0 || schemes > 32))
        schemes = 32;
    s->m_nSchemes = static_cast<int>(schemes);

    s->m_pController.reset(new ISensorController);
    s->m_pController->setChannelID(m_options.channel);
    // Channel and video module are set before init, so that the controller has both when it
    // starts. m_probe belongs to the Context and outlives the session.
    s->m_pController->setVideoStreamModule(&m_probe);
    // A failed init is not an error of this function: the session is still returned, with
    // m_bStarted false for the checks to examine.
    s->m_bStarted = s->m_pController->init(moduleConfig);
    s->m_style = readStyle(s->m_pController->getUIStyleFile());
    m_pSession = std::move(s);
    return m_pSession.get();
}

}  // namespace compliance
