// sensor-sim serve: the camera's image-settings page and a JSON API over one camera
// session. The page (embedded files) talks only to the API; the API is a thin layer over
// the session's operations. Reads take their fields from the query, writes only from a
// JSON body.

#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <sensordll/OnvifEndpoint.h>
#include <sensordll/SensorVersion.h>

#include "CameraSession.h"
#include "Commands.h"
#include "Discovery.h"
#include "HttpServer.h"
#include "Interrupt.h"
#include "Json.h"
#include "KeyNames.h"
#include "Users.h"
#include "WebAssets.h"

namespace sensorsim {

namespace {

// Upper bound of the wait field of /api/log. The same constant sets the parsed range and the text
// of the refusal, so the two cannot disagree: 30000 is accepted, 30001 gets a 400.
constexpr int kMaxLogWaitMs = 30000;
// Exit status for a start that the options themselves rule out: a users file that does not load,
// or a reachable address without one. Failures of the system return 1 instead.
constexpr int kUsageError = 2;
// Used for the endpoint's device information and again for WS-Discovery, so that both tell a
// client the same model.
constexpr const char kOnvifModel[] = "sensor-sim";
// Continuous focus moves of the ONVIF endpoint step this often.
constexpr int kOnvifTickMs = 100;

// The ONVIF endpoint's callers are the users of the users file.
class OnvifUsers : public sensoronvif::OnvifUserStore {
public:
    // Keeps a reference, not a copy: the Users object must outlive this one. It lives in
    // runServe(), around the whole Serve object.
    explicit OnvifUsers(const Users& users) : m_users(users) {}
    // Leaves password untouched when the user is unknown. Whether a user exists is told by the
    // return value alone, so a user with an empty password still counts as found.
    bool findPassword(const std::string& user, std::string& password) const override {
        const std::optional<std::string> found = m_users.password(user);
        if (found) password = *found;
        return found.has_value();
    }

private:
    const Users& m_users;
};

using http::Request;
using http::Response;

// Gives null for a key the map lacks; the number next to it in the answer then still identifies
// the key.
Json keyJson(uint32_t key) {
    const KeyInfo* info = findKey(key);
    return info ? Json(info->name) : Json();
}

// A key without a value is listed with "value": null rather than left out, so the answer keeps an
// entry for it.
Json toJson(const KeyValue& value) {
    return {{"key", value.key},
            {"name", keyJson(value.key)},
            {"value", value.value ? Json(*value.value) : Json()}};
}

Json toJson(const std::vector<KeyValue>& values) {
    // Starting from Json::array() matters: a default Json is null, and an empty result would be
    // sent as null instead of [].
    Json list = Json::array();
    for (const KeyValue& value : values) list.push_back(toJson(value));
    return list;
}

// The entries are listed whether or not the call succeeded. "ok" is just result == 0, while each
// entry's status and verdict tell what became of that key.
Json toJson(const SetResult& result) {
    Json entries = Json::array();
    for (const SetEntry& entry : result.entries)
        entries.push_back({{"key", entry.key},
                           {"name", keyJson(entry.key)},
                           {"asked", entry.asked},
                           {"value", entry.value},
                           {"status", setStatusName(entry.status)},
                           {"verdict", entry.verdict}});
    return {{"ok", result.result == 0},
            {"result", result.result},
            {"factoryCurrent", result.factoryCurrent},
            {"entries", std::move(entries)}};
}

// factoryScheme and userSchemes carry the same number, the count of user schemes: with 4 of them,
// both fields are 4.
Json toJson(const SchemeState& state) {
    return {{"scheme", state.scheme},
            {"userSchemes", state.userSchemes},
            {"factoryScheme", state.userSchemes},
            {"mode", state.mode}};
}

Json toJson(const ClockState& state) {
    return {{"secondsOfDay", state.secondsOfDay}, {"scheme", state.scheme}, {"passed", state.seconds}};
}

Json toJson(const LightState& state) { return {{"ir", state.ir}, {"white", state.white}}; }

// An empty file name goes out as null, so a client can test for "no file" without comparing
// strings.
Json toJson(const FlushResult& result) {
    return {{"scheme", result.scheme},
            {"file", result.file.empty() ? Json() : Json(result.file)},
            {"bytes", result.bytes}};
}

Json toJson(const ResetResult& result) {
    Json files = Json::array();
    for (const auto& file : result.files) files.push_back({{"file", file.first}, {"bytes", file.second}});
    return {{"scheme", result.scheme}, {"files", std::move(files)}};
}

Json toJson(const RangeResult& result) {
    return {{"cmd", result.cmd},
            {"hasList", result.hasList},
            {"default", result.defaultValue},
            {"values", result.values}};
}

Json toJson(const ZoomState& state) { return {{"position", state.position}, {"ratio", state.ratio}}; }

Json toJson(const ShutterState& state) { return {{"index", state.index}, {"ladder", state.ladder}}; }

// null stands for a unit the camera does not have; the page can thus tell a missing lens motor
// from one with a range. Both branches must be Json for the conditional to compile.
Json toJson(const std::optional<Limits>& limits) {
    return limits ? Json{{"min", limits->min}, {"max", limits->max}} : Json();
}

Json toJson(const UnitFeatures& features) {
    return {{"zoom", toJson(features.zoom)},
            {"focus", toJson(features.focus)},
            {"iris", toJson(features.iris)},
            {"shutter", features.shutter},
            {"ir", features.ir},
            {"white", features.white}};
}

// Puts the nested states together through the other overloads. In the unsaved list, "stored" is
// null when the file holds no value for the key, which differs from a stored 0.
Json toJson(const CameraState& state) {
    Json unsaved = Json::array();
    for (const UnsavedValue& value : state.unsaved)
        unsaved.push_back({{"key", value.key},
                           {"name", keyJson(value.key)},
                           {"value", value.value},
                           {"stored", value.stored ? Json(*value.stored) : Json()}});
    return {{"scheme", toJson(state.scheme)},
            {"clock", toJson(state.clock)},
            {"dayNight", state.dayNight},
            {"lights", toJson(state.lights)},
            {"root", state.root},
            {"profile", state.profile},
            {"detail", state.detail},
            {"channel", state.channel},
            {"channelNote", state.channelNote},
            {"deviceType", state.deviceType},
            {"generation", state.generation},
            {"startAssertions", state.startOutput},
            {"unsaved", std::move(unsaved)},
            {"features", toJson(state.features)},
            {"language", state.language}};
}

// For operations whose whole result is one number. It wraps the number in an object, so that every
// successful outcome() of such an operation has a named field.
Json toJson(int value) { return {{"value", value}}; }

// A change event of the library, for a page to follow without asking.
Json toJson(const SensorEvent& event) {
    Json out = {{"kind", sensorEventKindName(event.eKind)}, {"scheme", event.nScheme}};
    // kind and scheme are sent for each event; the switch adds what belongs to the kind. Without a
    // default branch, a compiler that checks enum switches can point out a kind added later and
    // not handled here.
    switch (event.eKind) {
        case SensorEventKind::SchemeSwitched:
            out["from"] = event.nFromScheme;
            out["why"] = switchReasonName(event.eReason);
            break;
        case SensorEventKind::ValueApplied:
        // Both kinds report the value after the event (nNew). The kind field is what tells a
        // correction from a plain change.
        case SensorEventKind::ValueCorrected:
            out["key"] = event.nKey;
            out["value"] = event.nNew;
            break;
        case SensorEventKind::FileStored:
            out["result"] = event.nResult;
            break;
        case SensorEventKind::AssertionReported:
            break;
    }
    return out;
}

// "event" and "values" are left out when the entry has none, instead of being sent as null. A
// client tests for the member's presence. The same object is used by the long poll and by the
// event stream.
Json toJson(const JournalEntry& entry) {
    Json out = {{"seq", entry.seq}, {"kind", entry.kind}, {"text", entry.text}};
    if (entry.event) out["event"] = toJson(*entry.event);
    if (!entry.values.empty()) {
        Json values = Json::array();
        for (const auto& value : entry.values)
            values.push_back({{"key", value.first}, {"value", value.second}});
        out["values"] = std::move(values);
    }
    return out;
}

Response json(int status, const Json& body) {
    Response response;
    response.status = status;
    // jsonText() writes one line of ASCII; the added newline ends it for command-line clients and
    // does not change the JSON.
    response.body = jsonText(body) + "\n";
    return response;
}

// An answer of the ONVIF endpoint as the server sends it.
Response soapResponse(const sensoronvif::OnvifResponse& answer) {
    Response response;
    response.status = answer.status;
    response.type = "application/soap+xml; charset=utf-8";
    response.body = answer.body;
    // The content type has its own field in Response, so it is taken out of the header list, in
    // whatever case it is written; "Content-Type" and "content-type" both end up in type. If it
    // stayed in the list too, the answer could carry two. Without such a header the SOAP type set
    // above stays.
    for (const auto& header : answer.headers) {
        if (strcasecmp(header.first.c_str(), "content-type") == 0)
            response.type = header.second;
        else
            response.headers.push_back(header);
    }
    return response;
}

// BadArgument means the request itself was wrong (400). The other kinds become 409: the request
// was understood, but the camera's state does not allow it. "key" is added only when the failure
// concerns one.
Response failureResponse(const Failure& failure) {
    Json body = {{"error", failure.message}, {"field", failure.field.empty() ? Json() : Json(failure.field)}};
    if (failure.key) body["key"] = *failure.key;
    return json(failure.kind == Failure::BadArgument ? 400 : 409, body);
}

// Turns a session result into an answer, with the toJson overload chosen by T. That overload must
// be declared above this template: ordinary lookup happens here at the definition, and lookup by
// argument type does not look into the unnamed namespace.
template <typename T>
Response outcome(const Outcome<T>& result) {
    if (result) return json(200, toJson(*result));
    return failureResponse(result.failure());
}

// The fields of a request: a read's query, a write's JSON object.
class Fields {
public:
    // nullopt with error set when the request does not carry its fields as it must, or
    // names a field not allowed.
    static std::optional<Fields> read(const Request& request, const std::set<std::string>& allowed,
                                      Response& error) {
        // Both ways of sending fields fill the same JSON object, so the check against allowed at
        // the end covers query and body alike, and handlers need not know which one was used.
        Fields fields;
        if (request.method == "GET" || request.method == "HEAD") {
            for (const auto& q : request.query) {
                // A second "cursor=5" is refused instead of replacing the first: a silent choice
                // between the two would hide a client's mistake. Query values are stored as
                // strings, even when they look like numbers.
                if (fields.m_values.contains(q.first)) {
                    error = http::errorResponse(400, "field '" + q.first + "' given more than once", q.first);
                    return std::nullopt;
                }
                fields.m_values[q.first] = q.second;
            }
        } else {
            // Checked before the body is looked at, so a change with fields in both places is
            // refused as a whole. The error names the first query field.
            if (!request.query.empty()) {
                error =
                    http::errorResponse(400, "a change takes its fields from a JSON body, not from the query",
                                        request.query.front().first);
                return std::nullopt;
            }
            // An empty body needs no content type and leaves the field object empty. That is how
            // /api/flush, /api/reload and /api/reset are called with a bare POST.
            if (!request.body.empty()) {
                std::string type = request.header("content-type").value_or("");
                // Reduces the header to the bare media type: "Application/JSON ; charset=utf-8" is
                // cut at the semicolon, loses its trailing blank and becomes "application/json".
                // Without a semicolon find() returns npos and the whole text stays.
                type = type.substr(0, type.find(';'));
                while (!type.empty() && type.back() == ' ') type.pop_back();
                // The cast to unsigned char is needed because tolower() is undefined for negative
                // values, which a char above 127 can be.
                for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (type != "application/json") {
                    error = http::errorResponse(415,
                                                "a change must come as a JSON object (Content-Type "
                                                "application/json), not " +
                                                    (type.empty() ? std::string("without a type") : type));
                    return std::nullopt;
                }
                // The last argument turns exceptions off: text that does not parse gives a
                // discarded value, which is not an object. Broken JSON and valid JSON of another
                // type, such as [1], thus get the same 400.
                fields.m_values = Json::parse(request.body, nullptr, false);
                if (!fields.m_values.is_object()) {
                    error = http::errorResponse(400, "the body is not a JSON object");
                    return std::nullopt;
                }
            }
        }
        // A misspelt field is refused rather than ignored. With an empty allowed set, any field at
        // all is an error.
        for (const auto& item : fields.m_values.items()) {
            if (allowed.count(item.key()) == 0) {
                error = http::errorResponse(400, "unknown field '" + item.key() + "'", item.key());
                return std::nullopt;
            }
        }
        return fields;
    }

    // A field given as null counts as present.
    bool has(const std::string& name) const { return m_values.contains(name); }
    // at() throws when the field is missing, so callers ask has() first.
    const Json& get(const std::string& name) const { return m_values.at(name); }
    // The field as the session reads it: a string as it is, a whole number in decimal,
    // anything else as JSON text (which the session's strict parsing refuses).
    std::optional<std::string> text(const std::string& name) const {
        // nullopt means the field is absent. A field that is there but null gives the text "null",
        // which then goes through the session's parsing like any other text.
        if (!has(name)) return std::nullopt;
        return textOf(get(name));
    }
    static std::string textOf(const Json& value) {
        // 60 and "60" both give "60", so a body may use either form, and a query value passes
        // unchanged. 60.5 gives "60.5" and a list its JSON text.
        if (value.is_string()) return value.get<std::string>();
        // Tested before the JSON fallback, which would give "true". So {"on": true} and {"on":
        // "1"} ask for the same thing.
        if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
        return jsonText(value);
    }

private:
    // Starts as an empty object, not null, so a request without fields behaves like one with {}.
    Json m_values = Json::object();
};

// The journal's entries as server-sent events, each formatted once however many streams
// send it. Each event's id names the server's run and the entry, so that a page
// reconnecting to another run starts over.
class EventTexts {
public:
    // Keeps a reference to the session, which must outlive it, and its own copy of the run's name.
    EventTexts(CameraSession& session, const std::string& run) : m_session(session), m_run(run) {}

    // Where a new stream from cursor starts: not before the oldest entry the journal holds.
    uint64_t start(uint64_t cursor) {
        // Asks for a single entry from the start, which is the oldest one held. With entries 500
        // and up in the journal, cursor 0 becomes 500, while 620 stays 620. Without this step
        // since() would take a cursor of 0 for a reader that fell behind and end the new stream.
        const std::vector<JournalEntry> oldest = m_session.journal(0, 0, 1);
        return oldest.empty() ? cursor : std::max(cursor, oldest.front().seq);
    }

    // Appends whole events from cursor on while out holds less than maxBytes (at least
    // one, if there is one); cursor moves past them. false when the journal no longer
    // holds the entry at cursor: the reader fell behind.
    bool since(uint64_t& cursor, std::string& out, size_t maxBytes) {
        // An empty out takes any event, however long. If the limit held there too, an event longer
        // than maxBytes would never be sent and the stream would stand still at it.
        const auto fits = [&](const std::string& text) {
            return out.empty() || out.size() + text.size() <= maxBytes;
        };
        uint64_t kept = 0;  // the oldest text kept; entries before it come from the journal
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            refresh();
            // With no texts kept, the largest number makes the test below fail, and everything is
            // read from the journal.
            kept = m_texts.empty() ? UINT64_MAX : m_texts.front().first;
            if (cursor >= kept) {
                // The texts have consecutive numbers, so the position is a subtraction: with the
                // oldest text at 100, cursor 103 starts at index 3. A cursor past the last text
                // skips the loop, and the stream waits for the next wake.
                for (size_t i = static_cast<size_t>(cursor - kept); i < m_texts.size() && fits(m_texts[i].second);
                     ++i) {
                    out += m_texts[i].second;
                    cursor = m_texts[i].first + 1;
                }
                return true;
            }
        }
        // Older than the texts kept: a few entries at a time, formatted outside the lock,
        // so that streams catching up do so side by side.
        while (cursor < kept) {
            // Reads at most kJournalBlock entries at a time, so a stream far behind does not copy
            // the whole journal for a block of a few KiB.
            const std::vector<JournalEntry> entries = m_session.journal(cursor, 0, kJournalBlock);
            if (entries.empty()) return true;
            // The first entry returned is not the one asked for, so entries between were dropped.
            // Returning false ends the stream instead of skipping them silently.
            if (entries.front().seq != cursor) return false;
            for (const JournalEntry& entry : entries) {
                // kept was read under the lock and may be out of date by now, which does no harm:
                // the next call looks again and takes the already formatted texts.
                if (entry.seq >= kept) return true;  // the next read goes on from the texts
                const std::string text = format(entry);
                // The text is thrown away and the cursor stays on this entry, so the next read
                // formats and sends it.
                if (!fits(text)) return true;
                out += text;
                cursor = entry.seq + 1;
            }
        }
        return true;
    }

private:
    // kKept bounds the memory for shared texts: the newest 4096 entries. Streams reading within
    // that range share one formatted copy; those further back format for themselves.
    static constexpr size_t kKept = 4096;
    static constexpr size_t kJournalBlock = 32;

    std::string format(const JournalEntry& entry) const {
        // An event must keep to this form: jsonText() escapes line breaks, so a single data line
        // holds the entire entry, and the empty line at the end completes the event for the
        // browser.
        return "id: " + m_run + ":" + std::to_string(entry.seq) + "\ndata: " + jsonText(toJson(entry)) + "\n\n";
    }

    // Takes the journal's new entries into the texts kept; lock held.
    void refresh() {
        // The texts go on from the last one kept; after a burst of more than they keep,
        // from the newest ones.
        const uint64_t end = m_session.cursor();
        // With no texts yet, it starts at the journal's end: entries before that are left to the
        // journal path of since(), and only those added from now on are kept.
        uint64_t fresh = m_texts.empty() ? end : m_texts.back().first + 1;
        // Example: last text 100, end 6000. fresh is 101, and 6000 is more than 101 + 4096, so
        // fresh moves up to 1904 and the loop takes 1904 to 5999.
        if (end > fresh + kKept) fresh = end - kKept;
        for (const JournalEntry& entry : m_session.journal(fresh, 0, kKept)) {
            // Keeps the numbers consecutive, which the index arithmetic in since() rests on. In
            // the example above 1904 does not follow 100, so the old texts go first. It also
            // covers a journal that no longer holds the entry at fresh.
            if (!m_texts.empty() && entry.seq != m_texts.back().first + 1) m_texts.clear();
            m_texts.emplace_back(entry.seq, format(entry));
            if (m_texts.size() > kKept) m_texts.pop_front();
        }
    }

    CameraSession& m_session;
    const std::string m_run;
    // Guards m_texts, which streams share. since() holds it while copying kept texts, but not
    // while formatting older entries.
    std::mutex m_mutex;
    std::deque<std::pair<uint64_t, std::string>> m_texts;  // seq without a gap
};

// The journal as server-sent events. Each read hands out a block of about kBlockBytes
// (whole events) and keeps the cursor, so that a client that does not read holds no more;
// a client that falls behind the journal is dropped (its page reconnects and reads the
// state anew).
class JournalStream : public http::Stream {
public:
    // Takes the texts by reference, so the stream must end before the EventTexts object does. The
    // cursor is not yet moved up to the oldest entry; the first read() does that.
    JournalStream(EventTexts& texts, const std::string& run, uint64_t cursor)
        : m_texts(texts), m_run(run), m_next(cursor) {}

    bool read(std::string& out) override {
        // The greeting goes out once, before any entry. It carries the run and the cursor as asked
        // for, and m_next is moved to the oldest entry only afterwards. "retry: 1000" makes the
        // browser reconnect after one second.
        if (!m_greeted) {
            m_greeted = true;
            out +=
                "retry: 1000\nevent: hello\ndata: " + jsonText({{"run", m_run}, {"cursor", m_next}}) + "\n\n";
            m_next = m_texts.start(m_next);
        }
        // On the first read the greeting already counts towards the block. The false of since() is
        // passed on and ends the stream.
        return m_texts.since(m_next, out, kBlockBytes);
    }
    // A line starting with a colon is a comment in an event stream: the page sees no event, but
    // the connection carries data and a lost client can be noticed.
    std::string idleText() override { return ": idle\n\n"; }

private:
    // Keeps to the few KiB that Stream::read() allows for one block.
    static constexpr size_t kBlockBytes = 4096;
    EventTexts& m_texts;
    const std::string m_run;
    uint64_t m_next;
    bool m_greeted = false;
};

std::string randomRun() {
    unsigned char bytes[8] = {};
    // If the system gives fewer bytes than asked for, the steady clock's count takes their place.
    // The name only has to differ from that of an earlier run; it is compared for equality and
    // nothing more.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        memcpy(bytes, &now, sizeof bytes);
    }
    static const char digits[] = "0123456789abcdef";
    std::string run;
    // Two digits a byte, high half first: 0x3f adds "3f", and eight bytes give 16 characters. The
    // result has no colon, so the first colon of an event id ends the run's name.
    for (unsigned char b : bytes) run += {digits[b >> 4], digits[b & 15]};
    return run;
}

// "Brightness 60 (saved 50), Contrast 40 (not in the file)"
std::string unsavedText(const std::vector<UnsavedValue>& values) {
    // Stays empty for an empty list; the comma is added before each further item, so none is left
    // at the end.
    std::string text;
    for (const UnsavedValue& value : values) {
        if (!text.empty()) text += ", ";
        text += keyLabel(value.key) + " " + std::to_string(value.value) +
                (value.stored ? " (saved " + std::to_string(*value.stored) + ")" : " (not in the file)");
    }
    return text;
}

// Ties one camera session to the HTTP server, the event stream and the ONVIF endpoint. Handlers
// run on the server's threads, while run() stays on the caller's thread, where it watches the
// style documents and drives the ONVIF ticks until a signal comes.
class Serve {
public:
    // Members are initialised in the order they are declared: m_run has to come before m_events,
    // which copies it. session, options and users are held without ownership and must outlive this
    // object.
    Serve(CameraSession& session, const ServeOptions& options, Users* users)
        : m_session(session),
          m_options(options),
          m_server(users),
          m_run(randomRun()),
          m_events(session, m_run) {}

    // Returns the exit status: 0 after a signal, 1 when something could not be opened or started,
    // kUsageError for a reachable address without a users file.
    int run() {
        std::string error;
        for (const std::string& name : m_options.hostNames) m_server.allowHost(name);
        // Opens the sockets but serves nothing yet, so the sign-in check below can look at the
        // addresses bind really resolved to before any request is answered.
        if (!m_server.listen(m_options.bind, m_options.port, error)) {
            std::cerr << "sensor-sim serve: " << error << std::endl;
            return 1;
        }
        // Decided on the opened addresses, not on the text of --bind: a host name may resolve to
        // several, and one that is not loopback is enough to demand a users file.
        if (!m_server.loopbackOnly() && m_options.usersFile.empty()) {
            std::cerr << "sensor-sim serve: " << m_options.bind
                      << " is reachable from other machines: give --users FILE (name:password lines, "
                         "readable by you only) to require a sign-in"
                      << std::endl;
            return kUsageError;
        }
        // Registers all handlers before start(), so the first request already finds the complete
        // set. It also creates m_onvif and m_discovery, which the code below tests.
        routes();
        // The order matters: events are handed to the ONVIF endpoint first, then waiting
        // connections are woken, so that a long poll asked again finds its message already there.
        m_session.onJournal([this] {
            forwardEvents();
            m_server.wake();
        });
        int inotify = -1;
        if (m_options.watch && !watchStyles(inotify, error)) {
            std::cerr << "sensor-sim serve: " << error << std::endl;
            // The callback captures this, and the session outlives this object, so it must be
            // taken out on each way out of run() from here on.
            m_session.onJournal(nullptr);
            return 1;
        }
        // A signal during the set-up skips the start. The loop below then ends at its first wait,
        // and the normal shutdown follows.
        if (!interrupted() && !m_server.start(error)) {
            std::cerr << "sensor-sim serve: " << error << std::endl;
            m_session.onJournal(nullptr);
            if (inotify >= 0) close(inotify);
            return 1;
        }
        const std::vector<std::string> urls = m_server.urls();
        // endl flushes, so a program reading the output through a pipe gets the address at once.
        // With port 0 this is where it learns the chosen port.
        for (const std::string& url : urls) std::cout << "listening on " << url << std::endl;
        if (m_discovery) {
            std::vector<std::string> services;
            for (const std::string& url : urls) services.push_back(url + "onvif/device_service");
            sensoronvif::OnvifDeviceInfo device;
            device.model = kOnvifModel;
            device.name = m_session.host().profileName();
            m_discovery->start(std::make_unique<sensoronvif::OnvifDiscovery>(device, services));
            std::cout << "sensor-sim serve: WS-Discovery answers probes on UDP port 3702" << std::endl;
        }
        if (!urls.empty()) std::cout << "open " << urls.front() << " (Ctrl-C stops)" << std::endl;

        // Until a signal: every wait of the tool also waits on the interrupt descriptor.
        for (;;) {
            // Without the ONVIF endpoint there is nothing to do between events, and the wait has
            // no time-out. Without --watch, inotify is -1, and just the interrupt descriptor and
            // the time-out count.
            const Wake wake = waitReadable(inotify, m_onvif ? kOnvifTickMs : -1);
            if (wake == Wake::Interrupted) break;
            if (wake == Wake::Ready) stylesChanged(inotify);
            // Runs after a time-out and also after a style change, so the gap between two ticks
            // can be shorter than kOnvifTickMs, or longer while a restart runs.
            if (m_onvif) m_onvif->tick();
        }
        // Shutdown goes from the outside in: first no more clients are pointed here, then stop()
        // returns once no handler runs, and only then is the callback removed that handlers'
        // journal entries use. The unsaved values are read last, when no request can change them
        // any more.
        if (m_discovery) m_discovery->stop();
        m_server.stop();
        m_session.onJournal(nullptr);
        if (inotify >= 0) close(inotify);
        warnUnsaved("sensor-sim serve: stopping with values not saved (Save writes them)");
        std::cout << "sensor-sim serve: stopped" << std::endl;
        return 0;
    }

    http::Server& server() { return m_server; }

private:
    // Tells the user on the terminal and, through the journal, whoever follows the page. Says
    // nothing when all values are saved.
    void warnUnsaved(const std::string& what) {
        const std::vector<UnsavedValue> values = m_session.unsaved();
        if (values.empty()) return;
        const std::string text = what + ": " + unsavedText(values);
        std::cout << text << std::endl;
        m_session.note(text);
    }

    bool watchStyles(int& fd, std::string& error) {
        // IN_NONBLOCK is required by stylesChanged(), which reads until nothing is left and would
        // otherwise block the main loop.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            error = std::string("cannot watch the style documents: ") + strerror(errno);
            return false;
        }
        // Watches the directories, not the files: many editors save by writing a new file and
        // renaming it over the old one, and a watch on the file would stay with the old one.
        for (const std::string& dir : SimHost::styleDirectories()) {
            const std::string path = m_session.host().root().path(dir);
            if (inotify_add_watch(fd, path.c_str(),
                                  IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE) < 0) {
                error = "cannot watch " + path + ": " + strerror(errno);
                close(fd);
                // run() does not close the descriptor on this path, so it is closed here and reset
                // to -1.
                fd = -1;
                return false;
            }
        }
        // Taken after the watches are set. A change made in between is in the snapshot and also
        // raises an event, and the comparison then finds nothing new; the other way round it would
        // be missed.
        m_styles = snapshot();
        return true;
    }

    // Maps each document's name to its full content, so comparing two snapshots finds added,
    // removed and edited documents in one step.
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> documents;
        for (const std::string& file : m_session.host().styleDocuments())
            documents[file] = m_session.host().root().readFile(file);
        return documents;
    }

    void stylesChanged(int fd) {
        alignas(inotify_event) char buffer[4096];
        // Empties the queue; the events themselves are not looked at. Left unread, they would keep
        // the descriptor readable and the main loop would never rest. It comes before the
        // snapshot, so a change during the snapshot raises a new event and another round.
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        std::map<std::string, std::string> now = snapshot();
        if (now == m_styles) return;  // touched, not changed
        // The new state is remembered before the restart, so the same change does not cause a
        // second one. Several events from a single save also end in one restart.
        m_styles.swap(now);
        // Must come before restart(): afterwards the unsaved values are gone and could not be
        // listed.
        warnUnsaved("the rebuild drops values not saved");
        m_session.note("style documents changed: uinit and init on the same root");
        m_session.restart(true);
    }

    void routes() {
        for (const char* path : {"/", "/index.html", "/page.css", "/page.js", "/favicon.svg"}) {
            // "/" has no asset of its own and shows /index.html. The pointer is captured by the
            // handler, so the asset table must last as long as the server.
            const WebAsset* asset = findWebAsset(std::string(path) == "/" ? "/index.html" : path);
            if (asset == nullptr) continue;
            m_server.route("GET", path, [asset](const Request&) {
                Response response;
                response.type = asset->mime;
                // Copies by length, so an asset may contain zero bytes.
                response.body.assign(asset->data, asset->size);
                // The browser may keep a copy but must ask before using it, so a page from an
                // older build does not stay on screen.
                response.headers.emplace_back("Cache-Control", "no-cache");
                return response;
            });
        }

        read("/api/state", {}, [this](const Fields&) {
            Outcome<CameraState> state = m_session.state();
            if (!state) return failureResponse(state.failure());
            Json body = toJson(*state);
            // With the run's name a page can tell whether its state and its journal cursor belong
            // to the same server run; after a restart of the program the numbers mean different
            // entries.
            body["run"] = m_run;
            return json(200, body);
        });
        // As text: a style document that carries markup must not run as a page.
        read("/api/style", {}, [this](const Fields&) {
            Response response;
            response.type = "text/plain; charset=utf-8";
            response.body = m_session.style();
            response.headers.emplace_back("Content-Disposition", "inline; filename=\"style.xml\"");
            return response;
        });
        read("/api/values", {"keys"}, [this](const Fields& fields) {
            if (const auto keys = fields.text("keys")) {
                std::vector<std::string> tokens;
                std::stringstream list(*keys);
                // "34,35" gives two tokens. "34,,35" gives an empty one in the middle, which is
                // passed on as it is; a comma at the end adds none. Blanks are not removed.
                for (std::string token; std::getline(list, token, ',');) tokens.push_back(token);
                return outcome(m_session.get(tokens));
            }
            return json(200, toJson(m_session.values()));
        });
        write("/api/values", {"text", "key", "value", "values"}, [this](const Fields& fields) {
            // Three forms are accepted, and mixing them is refused: text alone, key with value, or
            // a list in values. The checks go from text to values to the single pair, so each
            // error names the form that was begun.
            if (const auto text = fields.text("text")) {
                if (fields.has("key") || fields.has("value") || fields.has("values"))
                    return http::errorResponse(400, "give text, key and value, or values; not two of them",
                                               "text");
                return outcome(m_session.setText(*text));
            }
            std::vector<std::pair<std::string, std::string>> pairs;
            if (fields.has("values")) {
                if (fields.has("key") || fields.has("value"))
                    return http::errorResponse(400, "give key and value, or values; not both", "values");
                const Json& list = fields.get("values");
                if (!list.is_array() || list.empty())
                    return http::errorResponse(400, "values must be a list of {\"key\": K, \"value\": V}",
                                               "values");
                for (const Json& item : list) {
                    // The size test refuses extra members, as an unknown field is refused at the
                    // top level. The whole list is checked before the session is called, so one
                    // bad item means that nothing is set.
                    if (!item.is_object() || !item.contains("key") || !item.contains("value") ||
                        item.size() != 2)
                        return http::errorResponse(400, "values must be a list of {\"key\": K, \"value\": V}",
                                                   "values");
                    pairs.emplace_back(Fields::textOf(item["key"]), Fields::textOf(item["value"]));
                }
            } else {
                if (!fields.has("key"))
                    return http::errorResponse(400, "give text, key and value, or values", "key");
                if (!fields.has("value")) return http::errorResponse(400, "field 'value' missing", "value");
                // A single pair takes the same path as a list of one: {"key": "brightness",
                // "value": 60} becomes the pair "brightness", "60".
                pairs.emplace_back(*fields.text("key"), *fields.text("value"));
            }
            return outcome(m_session.set(pairs));
        });

        // The camera panel: a GET reads, a POST with the field changes.
        readWrite("/api/scheme", "scheme", [this](const auto& v) { return outcome(m_session.scheme(v)); });
        readWrite("/api/mode", "mode", [this](const auto& v) { return outcome(m_session.mode(v)); });
        readWrite("/api/daynight", "state", [this](const auto& v) { return outcome(m_session.dayNight(v)); });
        readWrite("/api/debug", "level", [this](const auto& v) { return outcome(m_session.debug(v)); });
        readWrite("/api/shutter", "move", [this](const auto& v) { return outcome(m_session.shutter(v)); });
        // The lens and lights only where the unit has them, within the style's limits.
        readWrite("/api/zoom", "position", [this](const auto& v) {
            // Read anew for each request, because a restart with changed style documents can
            // change the limits or take the unit away.
            const UnitFeatures unit = m_session.features();
            if (auto refused = unitRefusal(unit.zoom, "motorised zoom", "Zoom position", "position", v))
                return *refused;
            return outcome(m_session.zoom(v));
        });
        readWrite("/api/focus", "position", [this](const auto& v) {
            const UnitFeatures unit = m_session.features();
            if (auto refused = unitRefusal(unit.focus, "motorised focus", "Focus position", "position", v))
                return *refused;
            return outcome(m_session.focus(v));
        });
        readWrite("/api/iris", "value", [this](const auto& v) {
            const UnitFeatures unit = m_session.features();
            if (auto refused = unitRefusal(unit.iris, "iris", "Iris", "value", v)) return *refused;
            return outcome(m_session.iris(v));
        });
        readWrite("/api/ir", "on", [this](const auto& v) {
            // Applies to the GET as well: a camera without the light answers 409 instead of
            // reporting a state for it.
            if (!m_session.features().ir)
                return http::errorResponse(409, "this camera has no infrared light");
            return outcome(m_session.ir(v));
        });
        readWrite("/api/white", "on", [this](const auto& v) {
            if (!m_session.features().white)
                return http::errorResponse(409, "this camera has no white light");
            return outcome(m_session.white(v));
        });
        // Here the field may be missing, unlike with required(): the session then gets nullopt and
        // decides itself.
        write("/api/pass", {"seconds"},
              [this](const Fields& fields) { return outcome(m_session.pass(fields.text("seconds"))); });
        required("/api/clock", "time", [this](const std::string& v) { return outcome(m_session.clock(v)); });
        required("/api/restore", "key",
                 [this](const std::string& v) { return outcome(m_session.restore(v)); });
        required("/api/range", "cmd", [this](const std::string& v) { return outcome(m_session.range(v)); });
        write("/api/flush", {}, [this](const Fields&) { return outcome(m_session.flush()); });
        write("/api/reload", {}, [this](const Fields&) { return outcome(m_session.reload()); });
        write("/api/reset", {}, [this](const Fields&) { return outcome(m_session.reset()); });

        // The camera's picture as the pipeline makes it now.
        read("/api/snapshot.jpg", {"width"}, [this](const Fields& fields) {
            const Outcome<Picture> picture = m_session.snapshot(fields.text("width"));
            if (!picture) return failureResponse(picture.failure());
            Response response;
            response.type = "image/jpeg";
            response.body = picture->jpeg;
            return response;
        });

        // The journal: long polling from a cursor, or pushed as server-sent events.
        read("/api/log", {"cursor", "wait"}, [this](const Fields& fields) {
            // A missing cursor reads from the start. INT64_MAX is the limit because parseInteger()
            // is signed; negative numbers are refused, so the cast below cannot wrap around.
            const auto cursor = parseInteger(fields.text("cursor").value_or("0"), 0, INT64_MAX);
            if (!cursor) return http::errorResponse(400, "cursor must be a whole number from 0", "cursor");
            const auto wait = parseInteger(fields.text("wait").value_or("0"), 0, kMaxLogWaitMs);
            if (!wait)
                return http::errorResponse(
                    400,
                    "wait must be a whole number of milliseconds from 0 to " + std::to_string(kMaxLogWaitMs),
                    "wait");
            const uint64_t from = static_cast<uint64_t>(*cursor);
            Response response;
            // With wait 0 the poll is due at once and answers with what there is, even an empty
            // list.
            response.laterMs = static_cast<int>(*wait);
            // Runs after this handler has returned, possibly several times, so from is captured by
            // value; fields and cursor no longer exist by then.
            response.later = [this, from](bool last) -> std::optional<Response> {
                std::vector<JournalEntry> entries = m_session.journal(from);
                // nullopt keeps the client waiting. On the last call an empty list is sent
                // instead, and the cursor comes back unchanged.
                if (entries.empty() && !last) return std::nullopt;
                Json list = Json::array();
                uint64_t next = from;
                for (const JournalEntry& entry : entries) {
                    list.push_back(toJson(entry));
                    // The cursor for the next request is one past the last entry sent: from 5 with
                    // entries 5, 6 and 7 gives 8. No entry is sent twice, and none that follows is
                    // skipped.
                    next = entry.seq + 1;
                }
                return json(200, {{"run", m_run}, {"cursor", next}, {"entries", std::move(list)}});
            };
            return response;
        });
        // Last-Event-ID is a header, so the stream route reads the request itself.
        m_server.route("GET", "/api/events", [this](const Request& request) {
            Response error;
            const auto fields = Fields::read(request, {"cursor"}, error);
            if (!fields) return error;
            std::optional<long long> cursor =
                parseInteger(fields->text("cursor").value_or("0"), 0, INT64_MAX);
            if (!cursor) return http::errorResponse(400, "cursor must be a whole number from 0", "cursor");
            // A reconnecting page names the last event it had: the same run goes on after
            // it, another run starts from its beginning.
            if (const auto last = request.header("last-event-id")) {
                const size_t colon = last->find(':');
                // For "RUN:41" seq is 41 and the stream goes on at 42. The upper limit is
                // INT64_MAX - 1 so that adding one cannot overflow.
                const auto seq = colon == std::string::npos
                                     ? std::nullopt
                                     : parseInteger(last->substr(colon + 1), 0, INT64_MAX - 1);
                // The header wins over the query's cursor. An id of another run, without a colon
                // or without a valid number is no error: the cursor becomes 0, and the stream
                // begins at the oldest entry held.
                cursor = last->substr(0, colon) == m_run && seq ? *seq + 1 : 0;
            }
            Response response;
            response.type = "text/event-stream";
            // The stream refers to m_events, so it must be gone before this object is destroyed;
            // run() stops the server before it returns.
            response.stream =
                std::make_shared<JournalStream>(m_events, m_run, static_cast<uint64_t>(*cursor));
            return response;
        });
        // Exact routes come first, so this catches just the paths under /api/ that nothing else
        // serves, and answers them with a JSON error like the rest of the API.
        m_server.mount("/api/", [](const Request& request) {
            return http::errorResponse(404, "no such resource " + request.path);
        });
        // Other services mount here with the same checks and sign-in (HttpServer.h).
        mountOnvif();
    }

    // The ONVIF Device, Media, Imaging and Event services, signed in with WS-Security over the
    // same users; without a users file nobody could sign in, so they stay off.
    void mountOnvif() {
        if (m_server.users() == nullptr) {
            std::cout << "sensor-sim serve: ONVIF endpoint off (it needs --users FILE)" << std::endl;
            return;
        }
        m_onvifUsers = std::make_unique<OnvifUsers>(*m_server.users());
        sensoronvif::OnvifEndpointConfig config;
        sensoronvif::OnvifChannel channel;
        channel.channel = m_session.host().channel();
        // The session replaces its controller on a restart: reach it through the session.
        channel.access = [this](const std::function<void(ISensorController&)>& fn) {
            // fn gets the controller only for the length of the call and must not keep the
            // reference, which a restart would leave dangling.
            m_session.withController(fn);
        };
        config.channels.push_back(channel);
        config.device.model = kOnvifModel;
        config.device.name = m_session.host().profileName();
        // Found by WS-Discovery off the loopback, or on it when asked.
        if (m_options.discovery || !m_server.loopbackOnly()) {
            std::string error;
            m_discovery = std::make_unique<Discovery>();
            if (!m_discovery->open(error)) {
                std::cerr << "sensor-sim serve: " << error << "; not discoverable" << std::endl;
                // Failing to open is reported but does not stop the server. The empty pointer
                // makes discoverable false below and keeps run() from starting or stopping
                // discovery.
                m_discovery.reset();
            }
        }
        config.discoverable = m_discovery != nullptr;
        config.device.firmwareVersion = SENSORDLL_VERSION;
        // A raw pointer: m_onvifUsers is declared before m_onvif and so is destroyed after it.
        config.users = m_onvifUsers.get();
        // The same limit as the HTTP server's, so the endpoint does not refuse a body that the
        // server let through.
        config.maxBodyBytes = http::kMaxBody;
        // A waiting PullMessages is a long poll of the server.
        config.onMessages = [this] { m_server.wake(); };
        // Only entries from here on are published as ONVIF events. It is set before the journal
        // callback is installed, so forwardEvents() never sees the initial 0 while the endpoint
        // exists.
        m_eventCursor = m_session.cursor();
        m_onvif = std::make_unique<sensoronvif::OnvifEndpoint>(std::move(config));
        m_server.mount(
            "/onvif/",
            [this](const Request& request) {
                sensoronvif::OnvifRequest soap;
                soap.method = request.method;
                soap.path = request.path;
                soap.headers = request.headers;
                soap.body = request.body;
                // Must be passed on: when it is not empty, too many sign-ins of this client are
                // waiting, and the endpoint has to refuse without looking at credentials.
                soap.signInRefusal = request.signInRefusal;
                // The service addresses need the port that a client may leave out of Host.
                for (auto& header : soap.headers) {
                    // "camera" gets the server's port added, "camera:80" stays. For an IPv6 host
                    // in brackets the last colon may belong to the address; a ']' after it shows
                    // that no port follows. Only the copy in soap is changed.
                    const size_t colon = header.second.rfind(':');
                    if (header.first == "host" &&
                        (colon == std::string::npos || header.second.find(']', colon) != std::string::npos))
                        header.second += ":" + std::to_string(m_server.port());
                }
                const sensoronvif::OnvifResponse answer = m_onvif->handle(soap);
                if (!answer.notice.empty()) m_session.note("ONVIF: " + answer.notice);
                Response response;
                if (answer.later) {
                    response.laterMs = answer.waitMs;
                    // Captures a copy of the function, since answer is gone when the server asks
                    // again. A false from it means no message yet and keeps the connection
                    // waiting.
                    response.later = [later = answer.later](bool last) -> std::optional<Response> {
                        sensoronvif::OnvifResponse out;
                        if (!later(last, out)) return std::nullopt;
                        return soapResponse(out);
                    };
                } else {
                    response = soapResponse(answer);
                }
                // Only a wrong password or an unknown user is a failed sign-in.
                response.signInUser = answer.tokenUser;
                // Wrong is tested first, because tokenUser may be set in that case too. A request
                // without a token stays at None, so it counts neither for nor against anybody.
                if (answer.wrongCredentials)
                    response.signIn = Response::SignInResult::Wrong;
                else if (!answer.tokenUser.empty())
                    response.signIn = Response::SignInResult::Accepted;
                return response;
            },
            http::SignIn::ByHandler,
            [](int status, const std::string& message) {
                // Refusals that the server makes before the handler runs, such as for a wrong
                // Host, thus reach an ONVIF client as SOAP faults and not as JSON.
                return soapResponse(sensoronvif::OnvifEndpoint::refusal(status, message));
            });
        std::cout << "sensor-sim serve: ONVIF endpoint on /onvif/ (WS-Security UsernameToken, users of "
                  << m_options.usersFile << ")" << std::endl;
    }

    // The library's change events of the journal, to the ONVIF Event service. Called
    // after each journal entry, on the thread that added it.
    void forwardEvents() {
        if (!m_onvif) return;
        // Several threads can add entries at once. Under the lock each entry is published once and
        // in journal order: if 10 and 11 arrive together, one thread may publish both and the
        // other finds nothing left. publish() must not add a journal entry on this thread, since
        // that would come back here and wait for this same lock.
        std::lock_guard<std::mutex> lock(m_eventMutex);
        for (const JournalEntry& entry : m_session.journal(m_eventCursor)) {
            m_eventCursor = entry.seq + 1;
            // Plain notes carry no event and are passed over, but the cursor still moves past
            // them.
            if (entry.event) m_onvif->publish(m_session.host().channel(), *entry.event);
        }
    }

    // what names the part without an article: "this camera has no <what>".
    std::optional<Response> unitRefusal(const std::optional<Limits>& limits, const char* what,
                                        const char* label, const char* field,
                                        const std::optional<std::string>& value) {
        // A result means the request is refused; nullopt lets it go on. The missing unit is
        // checked before the value, so reading is refused too.
        if (!limits) return http::errorResponse(409, std::string("this camera has no ") + what);
        // A plain read has no value to check.
        if (!value) return std::nullopt;
        // Both limits are allowed values. With limits 0 to 100, "100" passes, while "101", "5.5"
        // and "abc" are refused with the range in the message. Without limits the code never gets
        // here.
        const auto n = parseInteger(*value, limits->min, limits->max);
        if (n) return std::nullopt;
        return http::errorResponse(400,
                                   std::string(label) + " goes from " + std::to_string(limits->min) + " to " +
                                       std::to_string(limits->max) + "; not '" + *value + "'",
                                   field);
    }

    // Registers a GET whose query is checked before fn runs, so fn sees allowed fields only.
    // allowed and fn are captured by value because the handler outlives this call. fn must return
    // a Response to match error in the conditional.
    template <typename Fn>
    void read(const char* path, std::set<std::string> allowed, Fn fn) {
        m_server.route("GET", path, [allowed, fn](const Request& request) {
            Response error;
            const auto fields = Fields::read(request, allowed, error);
            return fields ? fn(*fields) : error;
        });
    }

    // As read(), for a POST with its fields in a JSON body. allowed lists what may be there, not
    // what must: fn checks for missing fields.
    template <typename Fn>
    void write(const char* path, std::set<std::string> allowed, Fn fn) {
        m_server.route("POST", path, [allowed, fn](const Request& request) {
            Response error;
            const auto fields = Fields::read(request, allowed, error);
            return fields ? fn(*fields) : error;
        });
    }

    // GET reads; POST with the field changes first.
    template <typename Fn>
    void readWrite(const char* path, const std::string& field, Fn fn) {
        // The empty optional tells fn to read and change nothing. The query must be empty, so a
        // GET with "?mode=1" is refused instead of being taken for a change.
        read(path, {}, [fn](const Fields&) { return fn(std::optional<std::string>()); });
        write(path, {field}, [fn, field](const Fields& fields) {
            const auto value = fields.text(field);
            // Without this check a POST lacking its field would reach fn as an empty optional and
            // pass for a read.
            if (!value) return http::errorResponse(400, "field '" + field + "' missing", field);
            return fn(value);
        });
    }

    // For changes that make no sense without their field: fn gets a plain string and needs no case
    // for a missing one.
    template <typename Fn>
    void required(const char* path, const std::string& field, Fn fn) {
        write(path, {field}, [fn, field](const Fields& fields) {
            const auto value = fields.text(field);
            if (!value) return http::errorResponse(400, "field '" + field + "' missing", field);
            return fn(*value);
        });
    }

    CameraSession& m_session;
    // A reference to the caller's options, which must outlive this object.
    const ServeOptions& m_options;
    http::Server m_server;
    const std::string m_run;
    EventTexts m_events;
    // The documents as last seen. Used on the thread of run() alone, so it needs no lock.
    std::map<std::string, std::string> m_styles;
    std::unique_ptr<OnvifUsers> m_onvifUsers;
    std::unique_ptr<sensoronvif::OnvifEndpoint> m_onvif;
    std::unique_ptr<Discovery> m_discovery;
    std::mutex m_eventMutex;    // the events forwarded so far
    // The next entry to forward, guarded by m_eventMutex once the callback is installed.
    uint64_t m_eventCursor = 0;
};

}  // namespace

// Owns what Serve only refers to. users, host and session are declared in this order, so the
// session is destroyed before its host, and both after the Serve object.
int runServe(const ServeOptions& options) {
    Users users;
    std::string error;
    // Loaded before the camera is set up, so a wrong file is reported without starting anything.
    if (!options.usersFile.empty() && !users.load(options.usersFile, error)) {
        std::cerr << "sensor-sim serve: " << error << std::endl;
        return kUsageError;
    }
    // create() may set a more exact exit status; 1 is what remains if it does not.
    int status = 1;
    std::unique_ptr<SimHost> host = SimHost::create(options.host, error, status);
    if (!host) {
        std::cerr << "sensor-sim serve: " << error << std::endl;
        return status;
    }
    // A client that closes its connection during an answer, or a closed output pipe, would
    // otherwise end the program by signal. Ignored, it shows up as a failed write.
    signal(SIGPIPE, SIG_IGN);
    CameraSession session(*host);
    std::cout << "sensor-sim serve: camera root " << host->root().dir() << ", sensor " << host->profileName()
              << std::endl;
    // The session runs before Serve is built, so the first request already finds a camera.
    session.start(true);
    // A null Users pointer means no sign-in at all; run() then refuses addresses that other
    // machines can reach.
    return Serve(session, options, options.usersFile.empty() ? nullptr : &users).run();
}

}  // namespace sensorsim
