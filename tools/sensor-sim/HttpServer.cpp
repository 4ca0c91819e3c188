/*
 * Answers HTTP requests over libmicrohttpd, with one daemon per listening address. Routes, mounts
 * and allowed names are set first, then listen() opens the sockets, start() runs the daemons and
 * the timer thread, and stop() ends them. For a request, handle() is called repeatedly: it runs
 * check() on the headers, collects the body, and passes serve()'s result to answer(). Long polls
 * and streams with nothing to send are suspended and listed in m_suspended, from which timers()
 * resumes them at a wake() or at their deadline. m_mutex guards that list, the waiting count and
 * the stop flag, while m_wakes lets a reader notice news that arrived just before it suspends.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "Json.h"

namespace sensorsim {
namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// Threads and connection limits apply to one daemon, and each listening address has its own: two
// addresses mean 8 threads and room for 8192 connections.
constexpr unsigned kThreads = 4;
constexpr int kListenBacklog = 1024;
constexpr int kSendBuffer = 256 * 1024;
constexpr size_t kConnectionMemory = 128 * 1024;  // the headers' 64 KiB and the buffers
constexpr unsigned kConnections = 4096;
constexpr unsigned kConnectionsPerAddress = 512;
constexpr unsigned kIdleSeconds = 30;
// A stream's response buffer, allocated and zeroed with it but used only for a client
// that takes no chunks (HTTP/1.0); a chunked answer is written into the connection's pool.
constexpr size_t kUnchunkedBlock = 1024;
// How long a sign-in nonce lasts and how many are kept, both handed to m_digest by the
// constructor.
constexpr std::chrono::seconds kNonceLifetime{300};
constexpr size_t kNonces = 4096;  // about 100 bytes each
constexpr char kRealm[] = "sensor-sim";
const std::string kBodyTooLarge = "request body over " + std::to_string(kMaxBody / 1024) + " KiB";
// A stream with nothing to send for this long is resumed to send its idle text. The time starts
// anew at each suspension.
constexpr std::chrono::seconds kKeepAlive{15};
// Wakes within this time go together: an operation journals a burst of entries, and
// each stream should read the burst once.
constexpr std::chrono::milliseconds kWakeGathering{25};
// The longest stop() waits for streams and long polls to finish before it stops the daemons
// regardless.
constexpr std::chrono::seconds kStopGrace{1};

// answer() adds these to every response it queues, errors and refusals included.
const char* const kSecurityHeaders[][2] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
};

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a header
// byte above 127 can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The buffer has the IPv6 length, which also holds any IPv4 text. An address of another family
// gives an empty string.
std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// An address as it stands in a URL or a Host header.
std::string hostForm(const std::string& address, int family) {
    return family == AF_INET6 ? "[" + address + "]" : address;
}

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

bool isWildcard(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == htonl(INADDR_ANY);
    if (address->sa_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return false;
}

// Iterator for MHD_get_connection_values, used for both headers and query arguments. A query
// argument without a value comes with a null pointer and is stored as empty text; repeated names
// are all kept, in order.
MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* list = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    list->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

}  // namespace

// A listening socket and the daemon that serves it. While daemon is null the socket belongs to
// this server, which must close it; a running daemon closes it itself when stopped.
struct Server::Listener {
    int fd = -1;
    MHD_Daemon* daemon = nullptr;
    int family = AF_INET;
    std::string address;
    bool loopback = false;
    bool wildcard = false;
};

// One request: what was read of it, and what waits to be sent.
struct Server::Connection {
    Server* server = nullptr;
    // Needed to suspend and resume the request from the code that finds nothing to send.
    MHD_Connection* mhd = nullptr;
    Request request;
    bool admitted = false;
    // A sign-in's place among its client's waiting answers, and how long the
    // handler's answer waits (over the global cap of the sign-in limit).
    SignInLimit::Waiting signInSlot;
    std::chrono::milliseconds admitDelay{0};
    bool tooLarge = false;
    // A long poll, asked again at each wake.
    std::function<std::optional<Response>(bool)> later;
    Clock::time_point deadline;  // the long poll's end; a stream's next keep-alive
    bool due = false;            // the deadline passed while suspended
    bool waiting = false;        // a stream or a long poll: counted in m_waiting
    // An endless answer.
    std::shared_ptr<Stream> stream;
    // Stream text already read but not yet handed over, and how many of its bytes have gone out.
    // The stream is read again only when sent has reached the end of pending.
    std::string pending;
    size_t sent = 0;
    bool ended = false;
};

// State shared with the timer thread, guarded by m_mutex. Both timers() and stop() wait on the
// same condition variable, so changes are announced with notify_all: notify_one could wake the
// wrong one.
struct Server::TimerThread {
    std::condition_variable changed;
    bool stop = false;
    std::optional<Clock::time_point> wakeAt;  // a wake() is due
    std::thread thread;
};

// The functions libmicrohttpd calls on its own threads. They turn its untyped pointers back into
// Server and Connection.
struct ServerCallbacks {
    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* upload, size_t* uploadSize, void** state) {
        auto* server = static_cast<Server*>(cls);
        // The state pointer is null at the first call for a request and is handed back at the
        // later ones. The Connection made here is freed in completed().
        if (*state == nullptr) {
            auto* fresh = new Server::Connection();
            fresh->server = server;
            fresh->mhd = connection;
            *state = fresh;
        }
        return server->handle(connection, *static_cast<Server::Connection*>(*state), url, method, upload,
                              uploadSize) == MHD_YES
                   ? MHD_YES
                   : MHD_NO;
    }

    // Runs when a request ends, however it ended. The state can be null if access() was not
    // reached. A request counted in m_waiting is taken off here, exactly once, which is what
    // stop() waits for.
    static void completed(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        auto* connection = static_cast<Server::Connection*>(*state);
        if (connection != nullptr && connection->waiting) static_cast<Server*>(cls)->doneWaiting();
        delete connection;
        *state = nullptr;
    }

    // Supplies the next piece of a stream. Leftover text goes first: 3000 pending bytes with room
    // for 1024 go out as 1024, 1024 and 952. Only then is the stream read again, and if it has
    // nothing the connection is suspended and 0 is returned.
    static ssize_t read(void* cls, uint64_t, char* buffer, size_t max) {
        auto& c = *static_cast<Server::Connection*>(cls);
        Server& server = *c.server;
        if (c.sent >= c.pending.size()) {
            c.pending.clear();
            c.sent = 0;
            if (c.ended) return MHD_CONTENT_READER_END_OF_STREAM;
            // Read without the lock; suspend under it only if no wake came since.
            for (;;) {
                // Taken before the stream is read, so that a wake during the read shows up as a
                // changed count below.
                const uint64_t wakes = server.m_wakes.load();
                {
                    std::lock_guard<std::mutex> lock(server.m_mutex);
                    if (server.m_stopping) return MHD_CONTENT_READER_END_OF_STREAM;
                    // The keep-alive time has passed. The idle text is only a fallback, since
                    // fresh text read below replaces it.
                    if (c.due) c.pending = c.stream->idleText();
                    c.due = false;
                }
                std::string fresh;
                // The last read may return text and report the end together. That text is still
                // sent, and the next call with nothing pending ends the stream.
                c.ended = !c.stream->read(fresh);
                if (!fresh.empty()) c.pending = std::move(fresh);
                if (!c.pending.empty()) break;
                if (c.ended) return MHD_CONTENT_READER_END_OF_STREAM;
                std::lock_guard<std::mutex> lock(server.m_mutex);
                if (server.m_stopping) return MHD_CONTENT_READER_END_OF_STREAM;
                // News came between the read and this point, and its wake() may have found nothing
                // suspended, so the stream must be read again. A wake that counts up after this
                // check has to wait for the lock and then finds the connection in the list.
                if (server.m_wakes.load() != wakes) continue;
                c.deadline = Clock::now() + kKeepAlive;
                // Listing and suspending happen under one lock, so the timer thread cannot resume
                // a connection that is not suspended yet.
                server.m_suspended.emplace_back(c.mhd, &c);
                MHD_suspend_connection(c.mhd);
                server.m_timer->changed.notify_all();
                return 0;
            }
        }
        const size_t n = std::min(max, c.pending.size() - c.sent);
        memcpy(buffer, c.pending.data() + c.sent, n);
        c.sent += n;
        return static_cast<ssize_t>(n);
    }
};

// Names are compared exactly. handle() stores them in lower case, so callers must ask in lower
// case too. Of repeated headers the first one counts.
std::optional<std::string> Request::header(const std::string& name) const {
    for (const auto& h : headers)
        if (h.first == name) return h.second;
    return std::nullopt;
}

// The JSON body always has both keys: without a field name, "field" is null rather than left out.
Response errorResponse(int status, const std::string& message, const std::string& field) {
    Response response;
    response.status = status;
    Json body = {{"error", message}, {"field", field.empty() ? Json() : Json(field)}};
    response.body = jsonText(body) + "\n";
    return response;
}

// The users object is not owned and must outlive the server; a null pointer turns the sign-in off
// in check(). The timer object exists from here on, but its thread starts only in start().
Server::Server(Users* users, SignInPolicy policy)
    : m_users(users), m_digest(kRealm, kNonces, kNonceLifetime), m_limit(policy), m_timer(new TimerThread()) {}

// stop() goes first so that no daemon still uses a socket. What is left to close are sockets that
// were opened by listen() but never given to a daemon.
Server::~Server() {
    stop();
    for (auto& listener : m_listeners)
        if (listener->daemon == nullptr && listener->fd >= 0) close(listener->fd);
}

// The daemons' threads read the routes, mounts and allowed names without a lock, so all of them
// must be added before start().
void Server::route(const std::string& method, const std::string& path, Handler handler) {
    m_routes.push_back({{method, path}, std::move(handler)});
}

void Server::mount(const std::string& prefix, Handler handler, SignIn signIn, Refusal refusal) {
    m_mounts.push_back({prefix, std::move(handler), signIn, std::move(refusal)});
}

// An exact route wins over a mount, whatever the request's method. Otherwise the first mount added
// whose prefix starts the path is taken, so a longer prefix must be added before a shorter one
// that covers it.
const Server::Mount* Server::mountFor(const std::string& path) const {
    for (const auto& r : m_routes)
        if (r.first.second == path) return nullptr;
    for (const Mount& m : m_mounts)
        if (path.rfind(m.prefix, 0) == 0) return &m;
    return nullptr;
}

void Server::allowHost(const std::string& name) { m_allowedHosts.push_back(lower(name)); }

// Opens one socket for each address that bind resolves to; one failure fails the whole call. The
// caller must pass error in empty, because text in it is what marks a failure after the loop.
bool Server::listen(const std::string& bind, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(bind.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        error = "cannot listen on " + bind + ": " + gai_strerror(resolved);
        return false;
    }
    m_port = port;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        auto listener = std::make_unique<Listener>();
        listener->family = a->ai_family;
        listener->address = addressText(a->ai_addr);
        listener->loopback = isLoopback(a->ai_addr);
        listener->wildcard = isWildcard(a->ai_addr);
        // The port is written into each address again because m_port may have changed since the
        // lookup. With port 0, the first socket gets a free port from the system, say 40123, and
        // the remaining addresses are then bound to 40123 as well.
        if (a->ai_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_port = htons(m_port);
        if (a->ai_family == AF_INET) reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port = htons(m_port);
        const std::string where = "cannot listen on " + hostForm(listener->address, a->ai_family) + " port " +
                                  std::to_string(m_port) + ": ";
        listener->fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener->fd < 0) {
            error = where + strerror(errno);
            break;
        }
        // Address reuse only for sockets in TIME_WAIT; no port sharing with a running server.
        const int on = 1;
        setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Inherited by every connection: what a client that does not read leaves in the
        // kernel is bounded too, and a stream that it stalls falls behind the journal.
        setsockopt(listener->fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        if (a->ai_family == AF_INET6) setsockopt(listener->fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (::bind(listener->fd, a->ai_addr, a->ai_addrlen) != 0 ||
            ::listen(listener->fd, kListenBacklog) != 0) {
            // The reason is read before close(), which may change errno. The socket has to be
            // closed here because the listener is not in m_listeners yet.
            error = where + strerror(errno);
            close(listener->fd);
            break;
        }
        if (m_port == 0) {
            sockaddr_storage bound{};
            socklen_t size = sizeof bound;
            getsockname(listener->fd, reinterpret_cast<sockaddr*>(&bound), &size);
            m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                       : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        }
        m_listeners.push_back(std::move(listener));
    }
    freeaddrinfo(found);
    if (!error.empty()) return false;
    if (m_listeners.empty()) {
        error = "cannot listen on " + bind + ": no address";
        return false;
    }
    // Worked out once, when the port is known. hostAllowed() compares with this list, so an
    // address that an interface gains later is not accepted unless it was added with allowHost().
    m_urls = listenUrls();
    return true;
}

bool Server::loopbackOnly() const {
    for (const auto& listener : m_listeners)
        if (!listener->loopback) return false;
    return true;
}

std::vector<std::string> Server::urls() const { return m_urls; }

// A wildcard listener is replaced by the addresses of the interfaces of its family; if they cannot
// be read, it adds no URL. Duplicates are dropped and the first order is kept.
std::vector<std::string> Server::listenUrls() const {
    std::vector<std::pair<std::string, int>> hosts;
    for (const auto& listener : m_listeners) {
        if (!listener->wildcard) {
            hosts.emplace_back(listener->address, listener->family);
            continue;
        }
        ifaddrs* interfaces = nullptr;
        if (getifaddrs(&interfaces) != 0) continue;
        for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != listener->family) continue;
            if (i->ifa_addr->sa_family == AF_INET6 &&
                IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr))
                continue;  // reached only with a zone, which no Host header names
            hosts.emplace_back(addressText(i->ifa_addr), listener->family);
        }
        freeifaddrs(interfaces);
    }
    std::vector<std::string> urls;
    for (const auto& host : hosts) {
        const std::string url =
            "http://" + hostForm(host.first, host.second) + ":" + std::to_string(m_port) + "/";
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
    }
    return urls;
}

// Decides whether a Host header names this server. This stops a foreign DNS name that was pointed
// at this machine from reaching it through a browser.
bool Server::hostAllowed(const std::string& given) const {
    const std::string host = lower(given);
    const std::string port = ":" + std::to_string(m_port);
    auto named = [&](const std::string& name) {
        // The port must be given, except on port 80, where clients leave the default out.
        return host == name + port || (m_port == 80 && host == name);
    };
    // An address the server listens on cannot be a rebinding name: with or without the
    // port (clients leave it out).
    for (const std::string& url : m_urls) {
        const std::string address = url.substr(7, url.rfind(':') - 7);
        if (host == address || named(address)) return true;
    }
    for (const auto& listener : m_listeners)
        if (listener->loopback && named("localhost")) return true;
    for (const std::string& name : m_allowedHosts)
        if (named(name)) return true;
    return false;
}

bool Server::start(std::string& error) {
    // Many streams and clients: as many descriptors as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    unsigned char random[32];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        error = std::string("cannot get random bytes for the sign-in: ") + strerror(errno);
        return false;
    }
    // The seed must be in place before the first daemon starts, since a request can arrive at
    // once.
    m_digest.seed(std::string(reinterpret_cast<const char*>(random), sizeof random));
    for (auto& listener : m_listeners) {
        // The port argument is 0 because the open socket is passed instead. MHD_suspend_connection
        // works only with the suspend flag set here.
        listener->daemon = MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
            &ServerCallbacks::access, this, MHD_OPTION_LISTEN_SOCKET, listener->fd,
            MHD_OPTION_THREAD_POOL_SIZE, kThreads, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_CONNECTION_LIMIT, kConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
            kConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_COMPLETED,
            &ServerCallbacks::completed, this, MHD_OPTION_END);
        // Daemons started in earlier rounds keep running; stop(), which the destructor also calls,
        // ends them.
        if (listener->daemon == nullptr) {
            error = "cannot start the HTTP server on " + hostForm(listener->address, listener->family);
            return false;
        }
    }
    // A connection suspended before this thread runs is not lost: it is already in m_suspended,
    // and the first round reads its deadline.
    m_timer->thread = std::thread([this] { timers(); });
    return true;
}

// Sleeps until the earliest deadline or due wake, then resumes the connections concerned. The
// times are compared again after each sleep, so an early or spurious wake-up does no harm. The
// Connection pointers stay good because a suspended request is not completed before it is resumed.
void Server::timers() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_timer->stop) {
        Clock::time_point next = m_timer->wakeAt.value_or(Clock::now() + std::chrono::hours(1));
        for (const auto& s : m_suspended) next = std::min(next, s.second->deadline);
        m_timer->changed.wait_until(lock, next);
        const Clock::time_point now = Clock::now();
        const bool wakeAll = m_timer->wakeAt && *m_timer->wakeAt <= now;
        if (wakeAll) m_timer->wakeAt.reset();
        for (auto it = m_suspended.begin(); it != m_suspended.end();) {
            // A wake resumes everyone without setting due. A long poll that still has no answer
            // suspends again with its old deadline, so one that has already passed is handled in
            // the next round.
            if (wakeAll) {
                MHD_resume_connection(it->first);
                it = m_suspended.erase(it);
                continue;
            }
            if (it->second->deadline > now) {
                ++it;
                continue;
            }
            // Tells the resumed request that its time is up rather than that there is news: a
            // stream sends its idle text, a long poll its last answer.
            it->second->due = true;
            MHD_resume_connection(it->first);
            it = m_suspended.erase(it);
        }
    }
}

void Server::wake() {
    ++m_wakes;  // a reader between its read and its suspension reads again
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first wake fixes the time and later ones join it: wakes at 0, 10 and 24 ms lead to one
    // resume at 25 ms. A steady flow of wakes therefore cannot put it off. With nothing suspended,
    // the raised count is enough.
    if (m_timer->wakeAt || m_suspended.empty()) return;
    m_timer->wakeAt = Clock::now() + kWakeGathering;
    m_timer->changed.notify_all();
}

void Server::doneWaiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_waiting;
    m_timer->changed.notify_all();
}

// Ends the server; a second call returns at once. The flag is set and the suspended connections
// are resumed under one lock, and readers check the flag under that lock before suspending, so
// none can suspend afterwards. libmicrohttpd requires that no connection is suspended when its
// daemon is stopped.
void Server::stop() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
        for (const auto& s : m_suspended) MHD_resume_connection(s.first);
        m_suspended.clear();
        m_timer->stop = true;
        m_timer->changed.notify_all();
        // Streams end and long polls answer before the connections close; a client that
        // does not read is not waited for long.
        if (!m_listeners.empty() && m_listeners.front()->daemon != nullptr)
            m_timer->changed.wait_for(lock, kStopGrace, [this] { return m_waiting == 0; });
    }
    // Both the join and the daemon stop need m_mutex released: timers() takes it to see the flag,
    // and completed() takes it when a waiting request ends.
    if (m_timer->thread.joinable()) m_timer->thread.join();
    for (auto& listener : m_listeners) {
        if (listener->daemon == nullptr) continue;
        MHD_stop_daemon(listener->daemon);  // closes the listen socket
        listener->daemon = nullptr;
        listener->fd = -1;
    }
}

// Called several times for one request: first with the headers alone, then with each piece of the
// body, then without data once the body is complete, and again after each resume. Returning
// MHD_YES without queuing an answer asks for the next call.
int Server::handle(MHD_Connection* connection, Connection& state, const char* url, const char* method,
                   const char* upload, size_t* uploadSize) {
    if (!state.admitted) {
        Request& request = state.request;
        request.method = method;
        request.path = url;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect, &request.headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect, &request.query);
        size_t headerBytes = 0;
        for (auto& h : request.headers) {
            headerBytes += h.first.size() + h.second.size() + 4;
            h.first = lower(h.first);
        }
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            request.peer = addressText(info->client_addr);
        request.client = SignInLimit::clientOf(request.peer);
        if (headerBytes > kMaxHeaderBytes)
            return answer(connection, state,
                          refusal(request.path, 431,
                                  "request headers over " + std::to_string(kMaxHeaderBytes / 1024) + " KiB"));
        state.admitted = true;
        if (std::optional<Response> refused = check(state)) return answer(connection, state, std::move(*refused));
        // A body announced too long is refused before it is read.
        const auto length = request.header("content-length");
        // More than 9 digits is refused by length alone, so strtoul only sees numbers that fit.
        if (length && (length->size() > 9 || strtoul(length->c_str(), nullptr, 10) > kMaxBody))
            return answer(connection, state, refusal(request.path, 413, kBodyTooLarge));
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // This also covers a body sent in chunks, which announces no length. Once over the limit
        // the data is still consumed, by setting the size to 0, and the 413 follows when the
        // upload has ended.
        if (state.request.body.size() + *uploadSize > kMaxBody)
            state.tooLarge = true;
        else
            state.request.body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (state.tooLarge) return answer(connection, state, refusal(state.request.path, 413, kBodyTooLarge));
    // A request resumed from suspension comes back here and asks its long poll again instead of
    // running the handler a second time.
    if (state.later) return poll(connection, state);
    return answer(connection, state, serve(state));
}

namespace {

// The answer once delay has passed (at once without one); slot is held until then.
Response held(Response response, std::chrono::milliseconds delay, SignInLimit::Waiting slot) {
    // Without a delay the answer passes through and slot is released on return. Otherwise a long
    // poll is made that ignores wakes and yields the answer only at its last call, at the deadline
    // or at stop. The wait is capped to fit the int it is stored in.
    if (delay.count() <= 0) return response;
    Response waiting;
    waiting.laterMs = static_cast<int>(std::min<long long>(delay.count(), INT32_MAX));
    waiting.later = [response = std::move(response), slot = std::move(slot)](bool last) -> std::optional<Response> {
        if (!last) return std::nullopt;
        return response;
    };
    return waiting;
}

}  // namespace

// Runs the handler once the body is complete. For a mount that signs in by itself, the handler
// reports the result in the response, and a wrong or accepted sign-in may delay that response
// here. Other responses go out at once.
Response Server::serve(Connection& state) {
    SignInLimit::Waiting slot = std::move(state.signInSlot);
    if (state.admitDelay.count() > 0) {
        // Over the limit's global cap even the right credentials wait; then the handler runs.
        Response waiting;
        waiting.laterMs = static_cast<int>(state.admitDelay.count());
        // The state is captured by reference, which holds because the Connection lives until
        // completed(). The captured slot keeps the client's place taken while it waits.
        waiting.later = [this, &state, slot](bool last) -> std::optional<Response> {
            if (!last) return std::nullopt;
            return dispatch(state.request);
        };
        state.admitDelay = std::chrono::milliseconds(0);
        return waiting;
    }
    Response response = dispatch(state.request);
    std::chrono::milliseconds delay{0};
    if (response.signIn == Response::SignInResult::Wrong)
        delay = m_limit.failed(response.signInUser, state.request.client);
    else if (response.signIn == Response::SignInResult::Accepted)
        delay = m_limit.accepted();
    return held(std::move(response), delay, std::move(slot));
}

// Lets a mount word errors in its own format; everything else gets the JSON form.
Response Server::refusal(const std::string& path, int status, const std::string& message) const {
    const Mount* mount = mountFor(path);
    if (mount != nullptr && mount->refusal) return mount->refusal(status, message);
    return errorResponse(status, message);
}

Response Server::challenge(const std::string& path, bool stale, const std::string& message) {
    Response response = refusal(path, 401, message);
    response.headers.emplace_back("WWW-Authenticate", m_digest.challenge(stale));
    return response;
}

// Checks a request by its headers alone: first the host, then the site it comes from, then the
// sign-in. An empty result means it may go on, with request.user set if it signed in here.
std::optional<Response> Server::check(Connection& state) {
    Request& request = state.request;
    const std::string& path = request.path;
    const auto host = request.header("host");
    if (!host) return refusal(path, 400, "the request names no host (Host header)");
    if (!hostAllowed(*host))
        return refusal(path, 421, "this server does not answer for the host name '" + *host + "'");

    // A browser says where a request comes from; only this server's own page may act.
    const std::string own = "http://" + lower(*host);
    const auto origin = request.header("origin");
    if (origin && lower(*origin) != own)
        return refusal(path, 403, "requests from another site (Origin " + *origin + ") are refused");
    const auto site = request.header("sec-fetch-site");
    if (site && *site != "same-origin" && *site != "none") {
        // Following a link from another site is let through as a plain page visit, but not into
        // /api/. Clients that send no Sec-Fetch-Site header skip this test.
        const bool link = (request.method == "GET" || request.method == "HEAD") &&
                          request.header("sec-fetch-mode").value_or("") == "navigate" &&
                          request.path.rfind("/api/", 0) != 0;
        if (!link) return refusal(path, 403, "requests from another site (" + *site + ") are refused");
    }

    if (m_users == nullptr) return std::nullopt;
    const std::string busy = "too many sign-ins waiting from " + request.peer + "; try again later";
    const Mount* mount = mountFor(path);
    // The handler does the sign-in, so only a waiting place is reserved. If there is none the
    // request still goes on, with signInRefusal telling the handler what to answer.
    if (mount != nullptr && mount->signIn == SignIn::ByHandler) {
        state.signInSlot = m_limit.reserve(request.client);
        if (!state.signInSlot) request.signInRefusal = busy;
        return std::nullopt;
    }
    const DigestAuth::Answer given = m_digest.read(request.header("authorization"), path, request.query);
    const std::string ask = "sign in with a name and password of the users file";
    switch (given.kind) {
        case DigestAuth::Kind::None:
        case DigestAuth::Kind::Invalid:
            return challenge(path, false, ask);
        // Marking the challenge stale tells the client that only its nonce is too old, so it can
        // retry with the same password without asking the user.
        case DigestAuth::Kind::Stale:
            return challenge(path, true, ask);
        case DigestAuth::Kind::Ready:
            break;
    }
    // Waiting answers bound the guesses only if a client cannot have any number of them.
    SignInLimit::Waiting slot = m_limit.reserve(request.client);
    if (!slot) {
        Response refused = refusal(path, 429, busy);
        refused.headers.emplace_back(
            "Retry-After",
            std::to_string(std::chrono::ceil<std::chrono::seconds>(m_limit.policy().maxDelay).count()));
        return refused;
    }
    switch (m_digest.check(given, request.method, m_users->password(given.user))) {
        case DigestAuth::Verdict::Stale:
            return challenge(path, true, ask);
        case DigestAuth::Verdict::Wrong:
            // The refusal is prepared now but sent only after the delay, and the slot stays taken
            // until then. Parallel guesses therefore use up the client's places.
            return held(challenge(path, false, "the name or password is wrong"),
                        m_limit.failed(given.user, request.client), std::move(slot));
        case DigestAuth::Verdict::Accepted:
            break;
    }
    request.user = given.user;
    state.admitDelay = m_limit.accepted();
    // The slot is kept only if the accepted request has to wait; otherwise it is released when
    // this function returns.
    if (state.admitDelay.count() > 0) state.signInSlot = std::move(slot);
    return std::nullopt;
}

// Exact routes are tried first, then the mounts. HEAD is served by the GET handler, and
// libmicrohttpd leaves the body out of the reply.
Response Server::dispatch(const Request& request) {
    bool pathKnown = false;
    std::string allowed;
    for (const auto& r : m_routes) {
        if (r.first.second != request.path) continue;
        pathKnown = true;
        if (r.first.first == request.method || (request.method == "HEAD" && r.first.first == "GET"))
            return r.second(request);
        // Collects the methods of the path for the Allow header: a path with GET and POST routes
        // that gets a PUT answers 405 with "GET, POST".
        allowed += (allowed.empty() ? "" : ", ") + r.first.first;
    }
    if (pathKnown) {
        Response wrong =
            errorResponse(405, request.method + " is not one of " + allowed + " for " + request.path);
        wrong.headers.emplace_back("Allow", allowed);
        return wrong;
    }
    if (const Mount* mount = mountFor(request.path)) return mount->handler(request);
    return errorResponse(404, "no such resource " + request.path);
}

// Asks the long poll for its answer and suspends the request if there is none yet. As in the
// stream reader, the wake count is taken before asking and compared under the lock, so news in
// between leads to another question instead of a missed wake.
int Server::poll(MHD_Connection* connection, Connection& state) {
    std::optional<Response> response;
    for (;;) {
        const uint64_t wakes = m_wakes.load();
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // On the last call the long poll has to settle for an answer, because its time is up
            // or the server is stopping.
            last = m_stopping || (state.due && Clock::now() >= state.deadline);
            state.due = false;
        }
        response = state.later(last);
        if (response) break;
        // Suspended only if no wake came since the answer was asked for.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wakes.load() != wakes) continue;
        if (m_stopping) {
            response = state.later(true);
            break;
        }
        m_suspended.emplace_back(connection, &state);
        MHD_suspend_connection(connection);
        m_timer->changed.notify_all();
        return MHD_YES;
    }
    // Cleared first, since the answer may itself be a long poll: a request held back by the
    // sign-in limit can reach a handler that waits, and answer() then starts that second wait with
    // its own deadline.
    state.later = nullptr;
    return answer(connection, state, std::move(*response));
}

// Queues a finished response, or starts a wait if the response has a later function.
int Server::answer(MHD_Connection* connection, Connection& state, Response response) {
    // The waiting flag makes sure a request is counted once even if it waits several times;
    // completed() takes it off again.
    if (response.later && !state.waiting) {
        std::lock_guard<std::mutex> lock(m_mutex);
        state.waiting = true;
        ++m_waiting;
    }
    if (response.later) {
        state.later = std::move(response.later);
        state.deadline = Clock::now() + std::chrono::milliseconds(response.laterMs);
        return poll(connection, state);  // the answer may be there already
    }
    if ((response.stream || state.later) && !state.waiting) {
        std::lock_guard<std::mutex> lock(m_mutex);
        state.waiting = true;
        ++m_waiting;
    }
    MHD_Response* out = nullptr;
    if (response.stream) {
        state.stream = std::move(response.stream);
        // The size is unknown, so the body goes out piece by piece through read(). It gets the
        // Connection itself, which stays alive until completed().
        out = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kUnchunkedBlock, &ServerCallbacks::read, &state,
                                                nullptr);
    } else {
        // The body belongs to a local response that is gone when this function returns, so
        // libmicrohttpd must take a copy.
        out = MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                              MHD_RESPMEM_MUST_COPY);
    }
    if (out == nullptr) return MHD_NO;
    MHD_add_response_header(out, "Content-Type", response.type.c_str());
    bool cacheSet = false;
    for (const auto& h : response.headers) {
        MHD_add_response_header(out, h.first.c_str(), h.second.c_str());
        cacheSet = cacheSet || lower(h.first) == "cache-control";
    }
    // Answers are not to be cached unless the handler set its own Cache-Control, in whatever
    // letter case.
    if (!cacheSet) MHD_add_response_header(out, "Cache-Control", "no-store");
    for (const auto& h : kSecurityHeaders) MHD_add_response_header(out, h[0], h[1]);
    const int result = MHD_queue_response(connection, static_cast<unsigned>(response.status), out);
    // Gives up only this function's reference; a queued response is kept by libmicrohttpd until it
    // has been sent.
    MHD_destroy_response(out);
    return result;
}

}  // namespace http
}  // namespace sensorsim
