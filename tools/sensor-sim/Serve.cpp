// sensor-sim serve: the camera's image-settings page and a JSON API over one camera
// session, on a local HTTP server. The page (embedded files) talks only to the API;
// the API is a thin layer over the session's operations.

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "CameraSession.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Json.h"
#include "KeyNames.h"
#include "WebAssets.h"

namespace sensorsim {

namespace {

constexpr size_t kMaxBody = 64 * 1024;
constexpr int kEventWaitMs = 500;
constexpr int kMaxLogWaitMs = 30000;
constexpr int kWatchPeriodMs = 250;
constexpr int kStopRetryMs = 20;

using httplib::Request;
using httplib::Response;

Json keyJson(uint32_t key) {
    const KeyInfo* info = findKey(key);
    return info ? Json(info->name) : Json();
}

Json toJson(const KeyValue& value) {
    Json out = Json::object();
    out.set("key", value.key).set("name", keyJson(value.key));
    out.set("value", value.value ? Json(*value.value) : Json());
    return out;
}

Json toJson(const std::vector<KeyValue>& values) {
    Json list = Json::array();
    for (const KeyValue& value : values) list.push(toJson(value));
    return list;
}

Json toJson(const SetResult& result) {
    Json entries = Json::array();
    for (const SetEntry& entry : result.entries) {
        Json e = Json::object();
        e.set("key", entry.key).set("name", keyJson(entry.key)).set("asked", entry.asked);
        e.set("value", entry.value).set("status", setStatusName(entry.status)).set("verdict", entry.verdict);
        entries.push(std::move(e));
    }
    Json out = Json::object();
    out.set("ok", result.result == 0).set("result", result.result);
    out.set("factoryCurrent", result.factoryCurrent).set("entries", std::move(entries));
    return out;
}

Json toJson(const SchemeState& state) {
    Json out = Json::object();
    out.set("scheme", state.scheme)
        .set("userSchemes", state.userSchemes)
        .set("factoryScheme", state.userSchemes);
    out.set("mode", state.mode);
    return out;
}

Json toJson(const ClockState& state) {
    Json out = Json::object();
    out.set("secondsOfDay", state.secondsOfDay).set("scheme", state.scheme).set("passed", state.seconds);
    return out;
}

Json toJson(const LightState& state) {
    Json out = Json::object();
    out.set("ir", state.ir).set("white", state.white);
    return out;
}

Json toJson(const FlushResult& result) {
    Json out = Json::object();
    out.set("scheme", result.scheme);
    out.set("file", result.file.empty() ? Json() : Json(result.file)).set("bytes", result.bytes);
    return out;
}

Json toJson(const ResetResult& result) {
    Json files = Json::array();
    for (const auto& file : result.files) {
        Json f = Json::object();
        f.set("file", file.first).set("bytes", file.second);
        files.push(std::move(f));
    }
    Json out = Json::object();
    out.set("scheme", result.scheme).set("files", std::move(files));
    return out;
}

Json toJson(const RangeResult& result) {
    Json out = Json::object();
    out.set("cmd", result.cmd).set("hasList", result.hasList).set("default", result.defaultValue);
    out.set("values", result.values);
    return out;
}

Json toJson(const ZoomState& state) {
    Json out = Json::object();
    out.set("position", state.position).set("ratio", state.ratio);
    return out;
}

Json toJson(const ShutterState& state) {
    Json out = Json::object();
    out.set("index", state.index).set("ladder", state.ladder);
    return out;
}

Json toJson(const CameraState& state) {
    Json lines = Json::array();
    for (const std::string& line : state.startOutput) lines.push(line);
    Json out = Json::object();
    out.set("scheme", toJson(state.scheme)).set("clock", toJson(state.clock)).set("dayNight", state.dayNight);
    out.set("lights", toJson(state.lights)).set("root", state.root).set("profile", state.profile);
    out.set("detail", state.detail).set("channel", state.channel).set("generation", state.generation);
    out.set("startAssertions", std::move(lines));
    return out;
}

Json toJson(int value) {
    Json out = Json::object();
    out.set("value", value);
    return out;
}

Json toJson(const JournalEntry& entry) {
    Json out = Json::object();
    out.set("seq", entry.seq).set("kind", entry.kind).set("text", entry.text);
    return out;
}

void sendJson(Response& res, int status, const Json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump() + "\n", "application/json");
}

void sendError(Response& res, int status, const std::string& field, const std::string& message) {
    Json body = Json::object();
    body.set("error", message).set("field", field.empty() ? Json() : Json(field));
    sendJson(res, status, body);
}

template <typename T>
void sendOutcome(Response& res, const Outcome<T>& outcome) {
    if (outcome) {
        sendJson(res, 200, toJson(*outcome));
        return;
    }
    const Failure& failure = outcome.failure();
    sendError(res, failure.kind == Failure::BadArgument ? 400 : 409, failure.field, failure.message);
}

// The request's parameters (query and form body); false with a 400 sent when one is
// not among the allowed names or is given twice where only one is allowed.
bool checkParams(const Request& req, Response& res, const std::set<std::string>& allowed,
                 const std::set<std::string>& repeatable = {}) {
    std::map<std::string, int> seen;
    for (const auto& param : req.params) {
        if (allowed.count(param.first) == 0) {
            sendError(res, 400, param.first, "unknown field '" + param.first + "'");
            return false;
        }
        if (++seen[param.first] > 1 && repeatable.count(param.first) == 0) {
            sendError(res, 400, param.first, "field '" + param.first + "' given more than once");
            return false;
        }
    }
    return true;
}

std::optional<std::string> param(const Request& req, const std::string& name) {
    if (!req.has_param(name.c_str())) return std::nullopt;
    return req.get_param_value(name.c_str());
}

// The style and diversity documents of the root, to notice an author's edit.
std::map<std::string, std::string> styleSnapshot(SimHost& host) {
    std::map<std::string, std::string> snapshot;
    for (const std::string& file : host.styleDocuments()) snapshot[file] = host.root().readFile(file);
    return snapshot;
}

class Server {
public:
    Server(CameraSession& session, const ServeOptions& options) : m_session(session), m_options(options) {}

    int run() {
        m_server.set_payload_max_length(kMaxBody);
        m_server.set_keep_alive_timeout(1);  // a stop waits for idle connections
        m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        routes();
        const int port = m_options.port == 0
                             ? m_server.bind_to_any_port(m_options.bind)
                             : (m_server.bind_to_port(m_options.bind, m_options.port) ? m_options.port : -1);
        if (port < 0) {
            std::cerr << "sensor-sim serve: cannot listen on " << m_options.bind << " port " << m_options.port
                      << std::endl;
            return 1;
        }
        std::cout << "sensor-sim serve: camera root " << m_session.host().root().dir() << ", sensor "
                  << m_session.host().profileName() << std::endl;
        std::cout << "open http://" << (m_options.bind == "0.0.0.0" ? "127.0.0.1" : m_options.bind) << ":"
                  << port << "/ (Ctrl-C stops)" << std::endl;

        // The server's own stop() does nothing before listen has started: ask again
        // until listen has returned, so a signal at any moment ends it.
        int listenDone[2];
        if (pipe2(listenDone, O_CLOEXEC) != 0) {
            std::cerr << "sensor-sim serve: cannot create a pipe" << std::endl;
            return 1;
        }
        std::thread stopper([this, done = listenDone[0]] {
            if (waitReadable(done) != Wake::Interrupted) return;
            pollfd listenReturned = {done, POLLIN, 0};
            while (poll(&listenReturned, 1, kStopRetryMs) <= 0) stop();
        });
        std::thread watcher;
        if (m_options.watch) watcher = std::thread([this] { watch(); });
        const bool served = m_server.listen_after_bind();
        stop();
        const char byte = 1;
        while (write(listenDone[1], &byte, 1) < 0 && errno == EINTR) {
        }
        stopper.join();
        close(listenDone[0]);
        close(listenDone[1]);
        if (watcher.joinable()) watcher.join();
        std::cout << "sensor-sim serve: stopped" << std::endl;
        return served || interrupted() ? 0 : 1;
    }

private:
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_stopMutex);
            m_stopping = true;
        }
        m_stopChanged.notify_all();
        m_server.stop();
    }

    void watch() {
        std::map<std::string, std::string> seen = styleSnapshot(m_session.host());
        std::unique_lock<std::mutex> lock(m_stopMutex);
        while (!m_stopChanged.wait_for(lock, std::chrono::milliseconds(kWatchPeriodMs),
                                       [this] { return m_stopping; })) {
            lock.unlock();
            std::map<std::string, std::string> now = styleSnapshot(m_session.host());
            if (now != seen) {
                seen.swap(now);
                m_session.note("style documents changed: uinit and init on the same root");
                m_session.restart(true);
            }
            lock.lock();
        }
    }

    void routes() {
        m_server.set_error_handler([](const Request& req, Response& res) {
            if (!res.body.empty()) return;
            if (res.status == 413)
                sendError(res, 413, "", "request body over " + std::to_string(kMaxBody / 1024) + " KiB");
            else if (res.status == 404)
                sendError(res, 404, "", "no such resource " + req.path);
            else
                sendError(res, res.status, "",
                          "bad request (HTTP status " + std::to_string(res.status) + ")");
        });
        m_server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
            sendError(res, 500, "", "internal error");
        });

        m_server.Get(R"(/|/[a-z]+\.(css|js|html))", [](const Request& req, Response& res) {
            const WebAsset* asset = findWebAsset(req.path == "/" ? "/index.html" : req.path);
            if (asset == nullptr) {
                sendError(res, 404, "", "no such resource " + req.path);
                return;
            }
            res.set_content(std::string(asset->data, asset->size), asset->mime);
        });

        m_server.Get("/api/state", [this](const Request& req, Response& res) {
            if (checkParams(req, res, {})) sendOutcome(res, m_session.state());
        });
        m_server.Get("/api/style", [this](const Request& req, Response& res) {
            if (!checkParams(req, res, {})) return;
            res.set_header("Cache-Control", "no-store");
            res.set_content(m_session.style(), "application/xml");
        });
        m_server.Get("/api/values", [this](const Request& req, Response& res) {
            if (!checkParams(req, res, {"keys"})) return;
            if (const auto keys = param(req, "keys")) {
                std::vector<std::string> tokens;
                std::stringstream fields(*keys);
                for (std::string field; std::getline(fields, field, ',');) tokens.push_back(field);
                sendOutcome(res, m_session.get(tokens));
                return;
            }
            sendJson(res, 200, toJson(m_session.values()));
        });
        m_server.Post("/api/values", [this](const Request& req, Response& res) {
            if (!checkParams(req, res, {"text", "key", "value"}, {"key", "value"})) return;
            if (const auto text = param(req, "text")) {
                if (req.has_param("key") || req.has_param("value")) {
                    sendError(res, 400, "text", "give either text or key and value fields, not both");
                    return;
                }
                sendOutcome(res, m_session.setText(*text));
                return;
            }
            const size_t keys = req.get_param_value_count("key");
            if (keys == 0 || keys != req.get_param_value_count("value")) {
                sendError(res, 400, keys == 0 ? "key" : "value",
                          "give text, or as many value fields as key fields");
                return;
            }
            std::vector<std::pair<std::string, std::string>> pairs;
            for (size_t i = 0; i < keys; ++i)
                pairs.emplace_back(req.get_param_value("key", i), req.get_param_value("value", i));
            sendOutcome(res, m_session.set(pairs));
        });

        // The camera panel: a GET reads, a POST with the field changes.
        optionalRoute("/api/scheme", "scheme", [this](const auto& v) { return m_session.scheme(v); });
        optionalRoute("/api/mode", "mode", [this](const auto& v) { return m_session.mode(v); });
        optionalRoute("/api/daynight", "state", [this](const auto& v) { return m_session.dayNight(v); });
        optionalRoute("/api/zoom", "position", [this](const auto& v) { return m_session.zoom(v); });
        optionalRoute("/api/focus", "position", [this](const auto& v) { return m_session.focus(v); });
        optionalRoute("/api/iris", "value", [this](const auto& v) { return m_session.iris(v); });
        optionalRoute("/api/shutter", "move", [this](const auto& v) { return m_session.shutter(v); });
        optionalRoute("/api/ir", "on", [this](const auto& v) { return m_session.ir(v); });
        optionalRoute("/api/white", "on", [this](const auto& v) { return m_session.white(v); });
        optionalRoute("/api/debug", "level", [this](const auto& v) { return m_session.debug(v); });
        m_server.Post("/api/pass", [this](const Request& req, Response& res) {
            if (checkParams(req, res, {"seconds"})) sendOutcome(res, m_session.pass(param(req, "seconds")));
        });
        requiredRoute("/api/clock", "time", [this](const std::string& v) { return m_session.clock(v); });
        requiredRoute("/api/restore", "key", [this](const std::string& v) { return m_session.restore(v); });
        requiredRoute("/api/range", "cmd", [this](const std::string& v) { return m_session.range(v); });
        m_server.Post("/api/flush", [this](const Request& req, Response& res) {
            if (checkParams(req, res, {})) sendOutcome(res, m_session.flush());
        });
        m_server.Post("/api/reload", [this](const Request& req, Response& res) {
            if (checkParams(req, res, {})) sendOutcome(res, m_session.reload());
        });
        m_server.Post("/api/reset", [this](const Request& req, Response& res) {
            if (checkParams(req, res, {})) sendOutcome(res, m_session.reset());
        });

        // The journal: long polling from a cursor, or pushed as server-sent events.
        m_server.Get("/api/log", [this](const Request& req, Response& res) {
            if (!checkParams(req, res, {"cursor", "wait"})) return;
            const auto cursor = parseInteger(param(req, "cursor").value_or("0"), 0, INT64_MAX);
            if (!cursor) return sendError(res, 400, "cursor", "cursor must be a whole number from 0");
            const auto wait = parseInteger(param(req, "wait").value_or("0"), 0, kMaxLogWaitMs);
            if (!wait)
                return sendError(
                    res, 400, "wait",
                    "wait must be a whole number of milliseconds from 0 to " + std::to_string(kMaxLogWaitMs));
            Json entries = Json::array();
            uint64_t next = static_cast<uint64_t>(*cursor);
            for (const JournalEntry& entry : m_session.journal(next, static_cast<int>(*wait))) {
                entries.push(toJson(entry));
                next = entry.seq + 1;
            }
            Json out = Json::object();
            out.set("cursor", std::max(next, static_cast<uint64_t>(*cursor)))
                .set("entries", std::move(entries));
            sendJson(res, 200, out);
        });
        m_server.Get("/api/events", [this](const Request& req, Response& res) {
            if (!checkParams(req, res, {"cursor"})) return;
            std::optional<long long> cursor = parseInteger(param(req, "cursor").value_or("0"), 0, INT64_MAX);
            if (req.has_header("Last-Event-ID")) {
                const auto last = parseInteger(req.get_header_value("Last-Event-ID"), 0, INT64_MAX - 1);
                if (last) cursor = *last + 1;
            }
            if (!cursor) return sendError(res, 400, "cursor", "cursor must be a whole number from 0");
            res.set_header("Cache-Control", "no-store");
            auto next = std::make_shared<uint64_t>(static_cast<uint64_t>(*cursor));
            res.set_chunked_content_provider("text/event-stream", [this, next](size_t,
                                                                               httplib::DataSink& sink) {
                std::string chunk;
                for (const JournalEntry& entry : m_session.journal(*next, kEventWaitMs)) {
                    chunk += "id: " + std::to_string(entry.seq) + "\ndata: " + toJson(entry).dump() + "\n\n";
                    *next = entry.seq + 1;
                }
                if (chunk.empty()) chunk = ": idle\n\n";
                if (!sink.write(chunk.data(), chunk.size())) return false;
                if (stopping()) sink.done();
                return true;
            });
        });
        m_server.Get(R"(/api/.*)", [](const Request& req, Response& res) {
            sendError(res, 404, "", "no such resource " + req.path);
        });
    }

    // GET reads; POST with the optional field changes first.
    template <typename Fn>
    void optionalRoute(const char* path, const char* field, Fn fn) {
        m_server.Get(path, [fn](const Request& req, Response& res) {
            if (checkParams(req, res, {})) sendOutcome(res, fn(std::optional<std::string>()));
        });
        m_server.Post(path, [fn, field](const Request& req, Response& res) {
            if (!checkParams(req, res, {field})) return;
            const auto value = param(req, field);
            if (!value) return sendError(res, 400, field, std::string("field '") + field + "' missing");
            sendOutcome(res, fn(value));
        });
    }

    template <typename Fn>
    void requiredRoute(const char* path, const char* field, Fn fn) {
        m_server.Post(path, [fn, field](const Request& req, Response& res) {
            if (!checkParams(req, res, {field})) return;
            const auto value = param(req, field);
            if (!value) return sendError(res, 400, field, std::string("field '") + field + "' missing");
            sendOutcome(res, fn(*value));
        });
    }

    bool stopping() {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        return m_stopping;
    }

    CameraSession& m_session;
    const ServeOptions& m_options;
    httplib::Server m_server;
    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
};

}  // namespace

int runServe(const ServeOptions& options) {
    std::string error;
    std::unique_ptr<SimHost> host = SimHost::create(options.host, error);
    if (!host) {
        std::cerr << "sensor-sim serve: " << error << std::endl;
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    CameraSession session(*host);
    session.start(true);
    return Server(session, options).run();
}

}  // namespace sensorsim
