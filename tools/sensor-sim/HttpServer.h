// The HTTP server of sensor-sim serve, on GNU libmicrohttpd: an event loop on a few
// threads, so that long-lived event streams and long polls hold no thread (their
// connections are suspended until there is something to send), with limits per
// connection (memory, headers, body, idle time) and per client address.
//
// Every request passes the same checks before any handler sees it: the Host header
// must name an address the server listens on (or a name given with allowHost), a
// browser's request from another site is refused (Origin, Sec-Fetch-Site), and with a
// users file the client must sign in (HTTP digest on the server's own nonces,
// DigestAuth.h), wrong credentials making their answers wait (SignInLimit.h): a waiting
// answer is a suspended connection, which holds no thread. Every answer carries nosniff
// and a strict content security policy.
//
// Handlers are routed by exact path, or by prefix with mount(): a service such as an
// ONVIF endpoint is mounted with one call and shares the checks and the sign-in.
#ifndef SENSOR_SIM_HTTP_SERVER_H
#define SENSOR_SIM_HTTP_SERVER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DigestAuth.h"
#include "SignInLimit.h"
#include "Users.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace sensorsim {
namespace http {

constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kMaxHeaderBytes = 64 * 1024;

struct Request {
    std::string method;
    std::string path;  // without the query
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string user;    // who signed in; empty without a users file
    std::string peer;    // the client's address
    std::string client;  // the client as the sign-in limit counts it (SignInLimit::clientOf)
    // For a service that signs in itself (SignIn::ByHandler): non-empty when this client
    // has too many sign-ins waiting; the service must then look at no credentials and
    // refuse what needs a sign-in with this text.
    std::string signInRefusal;
    // The first header of that (lower-case) name.
    std::optional<std::string> header(const std::string& name) const;
};

// An answer that does not end: read() is asked for more whenever the server is woken
// (wake()), and at least every keepAliveSeconds, when nothing came, for idleText().
class Stream {
public:
    virtual ~Stream() = default;
    // Appends what is ready to out, a block of a few KiB at most (it is asked again once
    // that is sent: what a client does not read stays with the stream, not in the
    // server); false ends the stream (after out is sent).
    virtual bool read(std::string& out) = 0;
    virtual std::string idleText() { return std::string(); }
};

struct Response {
    int status = 200;
    std::string type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // An endless answer (body ignored).
    std::shared_ptr<Stream> stream;
    // A long poll: asked again at every wake() and once laterMs have passed (last =
    // true: it must answer then).
    std::function<std::optional<Response>(bool last)> later;
    int laterMs = 0;
    // A service that signs in itself (SignIn::ByHandler) says what it found: the server
    // counts wrong credentials against user and holds the answer as it holds its own.
    enum class SignInResult { None, Accepted, Wrong };
    SignInResult signIn = SignInResult::None;
    std::string signInUser;
};

using Handler = std::function<Response(const Request&)>;

// A JSON error answer {"error": message, "field": field or null}.
Response errorResponse(int status, const std::string& message, const std::string& field = std::string());

// Who checks the sign-in of a mounted service's requests (with a users file).
enum class SignIn {
    Digest,     // the server, with HTTP digest, before the handler sees the request
    ByHandler,  // the handler (WS-Security, say) against users(); it says so in Response::signIn
};

// How a mounted service answers the server's own refusals (status, message in words),
// e.g. as a SOAP fault; errorResponse when none is given.
using Refusal = std::function<Response(int status, const std::string& message)>;

class Server {
public:
    // users: nullptr for no sign-in (loopback only: the caller checks).
    explicit Server(Users* users, SignInPolicy policy = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Exact path; a request for the path with another method gets 405.
    void route(const std::string& method, const std::string& path, Handler handler);
    // Every request whose path starts with prefix and has no exact route, e.g.
    //   server.mount("/onvif/", [](const http::Request& r) { return onvif(r.headers, r.body); });
    // The host and origin checks apply, and the sign-in limit; refusal words them.
    void mount(const std::string& prefix, Handler handler, SignIn signIn = SignIn::Digest,
               Refusal refusal = nullptr);
    // The users file's users, for a handler that signs in itself; nullptr without a
    // users file.
    Users* users() const { return m_users; }
    SignInLimit& signInLimit() { return m_limit; }
    // A host name the Host header may carry besides the listen addresses.
    void allowHost(const std::string& name);

    // Opens the listen sockets of bind (an address or host name: every address it
    // resolves to) on port (0: a free one, the same for all). false with error, the
    // system's reason included, when one cannot be opened; nothing is served yet.
    bool listen(const std::string& bind, int port, std::string& error);
    // Whether every listen address is a loopback one.
    bool loopbackOnly() const;
    // http://ADDRESS:PORT/ of every address served; an IPv6 address in brackets, and a
    // wildcard listen address as the addresses of the machine's interfaces.
    std::vector<std::string> urls() const;
    int port() const { return m_port; }

    bool start(std::string& error);
    // Streams and long polls look again.
    void wake();
    // Ends every stream and long poll, then the event loop; returns once no handler
    // runs.
    void stop();

private:
    struct Listener;
    struct Connection;
    friend struct ServerCallbacks;

    int handle(MHD_Connection* connection, Connection& state, const char* url, const char* method,
               const char* upload, size_t* uploadSize);
    int answer(MHD_Connection* connection, Connection& state, Response response);
    // The host, origin and sign-in checks: an answer when the request is refused.
    std::optional<Response> check(Connection& state);
    // The handler's answer, held as the sign-in limit says.
    Response serve(Connection& state);
    // A refusal of the server's own, in the words of the path's mount.
    Response refusal(const std::string& path, int status, const std::string& message) const;
    // 401 with a fresh challenge.
    Response challenge(const std::string& path, bool stale, const std::string& message);
    // Asks a long poll again; suspends it when it has no answer yet.
    int poll(MHD_Connection* connection, Connection& state);
    Response dispatch(const Request& request);
    bool hostAllowed(const std::string& host) const;
    void timers();
    void doneWaiting();

    struct Mount {
        std::string prefix;
        Handler handler;
        SignIn signIn;
        Refusal refusal;
    };
    // The mount that serves a path without an exact route; nullptr when none.
    const Mount* mountFor(const std::string& path) const;
    std::vector<std::string> listenUrls() const;

    Users* m_users;
    std::vector<std::pair<std::pair<std::string, std::string>, Handler>> m_routes;
    std::vector<Mount> m_mounts;
    std::vector<std::string> m_allowedHosts;
    std::vector<std::unique_ptr<Listener>> m_listeners;
    std::vector<std::string> m_urls;  // of the interfaces when listen() ran
    int m_port = 0;
    DigestAuth m_digest;
    SignInLimit m_limit;

    std::atomic<uint64_t> m_wakes{0};  // counts wake() calls
    std::mutex m_mutex;                // the suspended connections, stopping
    std::vector<std::pair<MHD_Connection*, Connection*>> m_suspended;
    bool m_stopping = false;
    int m_waiting = 0;  // streams and long polls not yet completed
    struct TimerThread;
    std::unique_ptr<TimerThread> m_timer;
};

}  // namespace http
}  // namespace sensorsim

#endif
