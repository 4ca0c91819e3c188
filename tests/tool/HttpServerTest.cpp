// The server of sensor-sim serve as a service mounted on it sees it: the checks every
// request passes, exact routes before prefixes, the sign-in shared through the users,
// and the sign-in's defences: replays, honest clients at once, guessers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DigestAuth.h"
#include "HttpServer.h"
#include "SensorTestFixture.h"
#include "SignInLimit.h"
#include "Users.h"

namespace {

using sensorsim::SignInLimit;
using sensorsim::SignInPolicy;
using sensorsim::Users;
using sensorsim::http::md5Hex;
using sensorsim::http::Request;
using sensorsim::http::Response;
using sensorsim::http::Server;
using sensorsim::http::SignIn;
using namespace std::chrono_literals;

// A connection from a loopback address of the test's choosing. A read waits at most
// 60 s, so that an answer held back for good fails the test instead of hanging it.
class Connection {
public:
    explicit Connection(int port, const std::string& from = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const timeval patience{60, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot connect from " << from;
    }
    ~Connection() { close(m_fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void send(const std::string& request) {
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            ADD_FAILURE() << "cannot send the request";
    }
    // The answer up to the end of the connection.
    std::string answer() {
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        return answer;
    }

private:
    int m_fd = -1;
};

// One request on its own connection; the whole answer.
std::string ask(int port, const std::string& request, const std::string& from = "127.0.0.1") {
    Connection connection(port, from);
    connection.send(request);
    return connection.answer();
}

std::string getRequest(int port, const std::string& path, const std::string& headers = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n" +
           headers + "\r\n";
}

std::string get(int port, const std::string& path, const std::string& headers = "",
                const std::string& from = "127.0.0.1") {
    return ask(port, getRequest(port, path, headers), from);
}

std::string status(const std::string& answer) { return answer.size() < 12 ? "none" : answer.substr(9, 3); }

bool staleChallenge(const std::string& answer) {
    return std::regex_search(answer, std::regex("WWW-Authenticate: Digest [^\r]*stale=true"));
}

std::string nonceOf(const std::string& answer) {
    std::smatch found;
    return std::regex_search(answer, found, std::regex("WWW-Authenticate: Digest [^\r]*nonce=\"([^\"]*)\""))
               ? found[1].str()
               : std::string();
}

// The Authorization header line of a digest answer, as a browser or curl writes it.
std::string authorization(const std::string& user, const std::string& password, const std::string& nonce,
                          unsigned count, const std::string& path, const std::string& method = "GET") {
    char nc[9];
    snprintf(nc, sizeof nc, "%08x", count);
    const std::string cnonce = "c" + std::to_string(count);
    const std::string ha1 = md5Hex(user + ":sensor-sim:" + password);
    const std::string ha2 = md5Hex(method + ":" + path);
    const std::string response = md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    return "Authorization: Digest username=\"" + user + "\", realm=\"sensor-sim\", nonce=\"" + nonce +
           "\", uri=\"" + path + "\", algorithm=MD5, response=\"" + response + "\", qop=auth, nc=" + nc +
           ", cnonce=\"" + cnonce + "\"\r\n";
}

// Signs in as a browser does: takes a nonce from a challenge, counts up its uses, and
// answers a stale challenge again at once with the new nonce.
class DigestClient {
public:
    DigestClient(int port, std::string user, std::string password, std::string from = "127.0.0.1")
        : m_port(port), m_user(std::move(user)), m_password(std::move(password)), m_from(std::move(from)) {}
    // The final answer to a GET of path.
    std::string get(const std::string& path) {
        if (m_nonce.empty()) m_nonce = nonceOf(::get(m_port, path, "", m_from));
        std::string answer;
        for (int round = 0; round < 3; ++round) {
            answer = ::get(m_port, path, authorization(m_user, m_password, m_nonce, ++m_count, path), m_from);
            if (status(answer) != "401" || !staleChallenge(answer)) break;
            ++stale;
            m_nonce = nonceOf(answer);
            m_count = 0;
        }
        return answer;
    }
    // Uses another client's nonce and counts on its own.
    void share(const DigestClient& other) { m_nonce = other.m_nonce; }
    int stale = 0;

private:
    int m_port;
    std::string m_user, m_password, m_from;
    std::string m_nonce;
    unsigned m_count = 0;
};

// A wait far beyond any test: an answer held that long is never read in time.
constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);

// A limit that holds every wrong answer past the free ones beyond the test.
SignInPolicy holding(double freeFailures) {
    SignInPolicy policy;
    policy.freeFailures = freeFailures;
    policy.firstDelay = kForever;
    policy.maxDelay = kForever;
    return policy;
}

class HttpServerTest : public ::testing::Test {
protected:
    // A server on a free loopback port with a service under /svc/ and one exact route in it.
    void start(Users* users, SignIn signIn, const SignInPolicy& policy = {}) {
        m_server.reset(new Server(users, policy));
        m_server->route("GET", "/svc/exact", [](const Request&) {
            Response r;
            r.body = "exact";
            return r;
        });
        m_server->mount(
            "/svc/",
            [this](const Request& request) {
                Response r;
                r.type = "text/plain";
                r.body = "service " + request.path + " user=" + request.user +
                         " users=" + (m_server->users() ? "yes" : "no") + " refusal=" + request.signInRefusal;
                // A service that signs in itself, from two headers.
                if (const auto name = request.header("x-user"); name && request.signInRefusal.empty()) {
                    const bool right = m_server->users()->check(*name, request.header("x-password").value_or(""));
                    r.signIn = right ? Response::SignInResult::Accepted : Response::SignInResult::Wrong;
                    r.signInUser = *name;
                    if (!right) r.status = 403;
                }
                return r;
            },
            signIn, [](int status, const std::string& message) {
                Response r;
                r.status = status;
                r.type = "text/plain";
                r.body = "service refusal: " + message;
                return r;
            });
        std::string error;
        ASSERT_TRUE(m_server->listen("127.0.0.1", 0, error)) << error;
        ASSERT_TRUE(m_server->start(error)) << error;
    }
    int port() const { return m_server->port(); }
    // A users file with admin:secret.
    void loadUsers(Users& users) {
        const std::string file = m_tmp.dir() + "/users";
        std::ofstream(file) << "admin:secret\n";
        chmod(file.c_str(), 0600);
        std::string error;
        ASSERT_TRUE(users.load(file, error)) << error;
    }
    // Waits until the loopback client has that many answers waiting.
    void untilWaiting(int count) {
        while (m_server->signInLimit().waiting("loopback") != count) std::this_thread::sleep_for(1ms);
    }

    sensortest::TempRoot m_tmp{false};
    std::unique_ptr<Server> m_server;
};

TEST_F(HttpServerTest, AMountedServicePassesTheChecksOfEveryRequest) {
    start(nullptr, SignIn::Digest);
    const std::string served = get(port(), "/svc/device");
    EXPECT_EQ(status(served), "200");
    EXPECT_NE(served.find("service /svc/device user= users=no"), std::string::npos) << served;
    EXPECT_NE(served.find("X-Content-Type-Options: nosniff"), std::string::npos);
    EXPECT_NE(get(port(), "/svc/exact").find("\r\n\r\nexact"), std::string::npos);  // the route wins
    EXPECT_EQ(status(get(port(), "/other")), "404");
    // A host name it does not listen on, and a page of another site; the mount words the
    // server's refusals on its paths.
    const std::string rebound =
        ask(port(), "GET /svc/device HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status(rebound), "421");
    EXPECT_NE(rebound.find("service refusal: this server does not answer for the host name"), std::string::npos)
        << rebound;
    EXPECT_NE(ask(port(), "GET /other HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n")
                  .find("{\"error\""),
              std::string::npos);
    // An address it listens on is no rebinding name, with the port or without; a name
    // needs the port, and another port is not this server.
    const struct {
        std::string host;
        const char* status;
    } hosts[] = {{"127.0.0.1", "200"},
                 {"127.0.0.1:" + std::to_string(port()), "200"},
                 {"localhost:" + std::to_string(port()), "200"},
                 {"localhost", "421"},
                 {"127.0.0.1:1", "421"},
                 {"127.0.0.2", "421"}};
    for (const auto& row : hosts)
        EXPECT_EQ(status(ask(port(), "GET /svc/device HTTP/1.1\r\nHost: " + row.host +
                                         "\r\nConnection: close\r\n\r\n")),
                  row.status)
            << row.host;
    EXPECT_EQ(status(get(port(), "/svc/device", "Origin: http://evil.example\r\n")), "403");
    EXPECT_EQ(status(get(port(), "/svc/device", "Sec-Fetch-Site: cross-site\r\n")), "403");
}

TEST_F(HttpServerTest, TheSignInIsTheServersOrTheServicesOverTheSameUsers) {
    Users users;
    loadUsers(users);
    for (const SignIn signIn : {SignIn::Digest, SignIn::ByHandler}) {
        SCOPED_TRACE(signIn == SignIn::Digest ? "digest" : "by handler");
        start(&users, signIn);
        const std::string first = get(port(), "/svc/device");
        if (signIn == SignIn::Digest) {
            EXPECT_EQ(status(first), "401");
            EXPECT_NE(first.find("WWW-Authenticate: Digest realm=\"sensor-sim\", qop=\"auth\", algorithm=MD5"),
                      std::string::npos)
                << first;
            EXPECT_FALSE(staleChallenge(first));
            EXPECT_NE(status(DigestClient(port(), "admin", "secret").get("/svc/device")), "401");
        } else {
            EXPECT_NE(first.find("service /svc/device user= users=yes"), std::string::npos) << first;
        }
        EXPECT_EQ(status(get(port(), "/svc/exact")), "401");  // the page's own routes always sign in
        EXPECT_EQ(status(DigestClient(port(), "admin", "secret").get("/svc/exact")), "200");
        m_server.reset();
    }
}

TEST_F(HttpServerTest, AServiceThatSignsInItselfSharesTheLimit) {
    Users users;
    loadUsers(users);
    SignInPolicy policy = holding(0);
    policy.maxWaiting = 2;
    start(&users, SignIn::ByHandler, policy);
    EXPECT_EQ(status(get(port(), "/svc/device", "X-User: admin\r\nX-Password: secret\r\n")), "200");
    // The wrong credentials the service found wait like the server's own...
    Connection first(port()), second(port(), "127.0.0.2");
    first.send(getRequest(port(), "/svc/device", "X-User: admin\r\nX-Password: guess\r\n"));
    second.send(getRequest(port(), "/svc/device", "X-User: root\r\nX-Password: secret\r\n"));
    untilWaiting(2);
    // ... and with the client's waiting answers full the service checks no credentials,
    // and the server's own sign-in refuses before it looks.
    const std::string refused = get(port(), "/svc/device", "X-User: admin\r\nX-Password: secret\r\n", "127.0.0.3");
    EXPECT_EQ(status(refused), "200");
    EXPECT_NE(refused.find("refusal=too many sign-ins waiting from 127.0.0.3"), std::string::npos) << refused;
    const std::string busy = DigestClient(port(), "admin", "secret", "127.0.0.4").get("/svc/exact");
    EXPECT_EQ(status(busy), "429") << busy;
    EXPECT_NE(busy.find("Retry-After: 3600"), std::string::npos) << busy;
    // Stopping answers what waits.
    m_server->stop();
    EXPECT_EQ(status(first.answer()), "403");
    EXPECT_EQ(status(second.answer()), "403");
}

TEST_F(HttpServerTest, AReplayedDigestHeaderIsWorthNothing) {
    Users users;
    loadUsers(users);
    // A counted failure would hold its answer past the test: every answer read was not one.
    start(&users, SignIn::Digest, holding(0));
    const std::string nonce = nonceOf(get(port(), "/svc/exact"));
    ASSERT_FALSE(nonce.empty());
    const std::string header = authorization("admin", "secret", nonce, 1, "/svc/exact");
    ASSERT_EQ(status(get(port(), "/svc/exact", header)), "200");
    for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.9", "127.0.0.1", "127.1.2.3"}) {
        const std::string replayed = get(port(), "/svc/exact", header, from);
        EXPECT_EQ(status(replayed), "401") << from;
        EXPECT_TRUE(staleChallenge(replayed)) << replayed;
    }
    // A count not above the last one, a nonce the server never gave, another URI, another
    // realm: no sign-in, no failure.
    EXPECT_EQ(status(get(port(), "/svc/exact", authorization("admin", "secret", nonce, 3, "/svc/exact"))), "200");
    const struct {
        const char* name;
        std::string header;
        bool stale;
    } rows[] = {
        {"count as the last", authorization("admin", "secret", nonce, 3, "/svc/exact"), true},
        {"count below the last", authorization("admin", "secret", nonce, 2, "/svc/exact"), true},
        {"unknown nonce", authorization("admin", "secret", md5Hex("mine"), 1, "/svc/exact"), true},
        {"unknown nonce, wrong password", authorization("admin", "guess", md5Hex("mine"), 1, "/svc/exact"), true},
        {"another URI", authorization("admin", "secret", nonce, 4, "/svc/device"), false},
        {"count 0", authorization("admin", "secret", nonce, 0, "/svc/exact"), false},
        {"basic", "Authorization: Basic YWRtaW46c2VjcmV0\r\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = get(port(), "/svc/exact", row.header);
        EXPECT_EQ(status(answer), "401");
        EXPECT_EQ(staleChallenge(answer), row.stale) << answer;
    }
    EXPECT_EQ(status(get(port(), "/svc/exact", authorization("admin", "secret", nonce, 4, "/svc/exact"))), "200");
}

TEST_F(HttpServerTest, HonestClientsAtOnceNeverLockEachOtherOut) {
    Users users;
    loadUsers(users);
    start(&users, SignIn::Digest, holding(0));
    // Eight clients at once, two pairs of them sharing a nonce and each counting on its
    // own, so that one falls behind the other again and again.
    std::vector<std::unique_ptr<DigestClient>> clients;
    for (int i = 0; i < 8; ++i) clients.emplace_back(new DigestClient(port(), "admin", "secret"));
    clients[0]->get("/svc/exact");
    clients[2]->get("/svc/exact");
    clients[1]->share(*clients[0]);
    clients[3]->share(*clients[2]);
    std::vector<std::string> refused[8];
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 40; ++round) {
                const std::string answer = clients[i]->get("/svc/exact");
                if (status(answer) != "200") refused[i].push_back(answer);
            }
        });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(refused[i].empty()) << "client " << i << ": " << refused[i].front();
    EXPECT_GT(clients[1]->stale + clients[3]->stale, 0);  // the shared nonces did clash
}

TEST_F(HttpServerTest, GuessesFromManyLoopbackAddressesAreOneClient) {
    Users users;
    loadUsers(users);
    SignInPolicy policy = holding(3);
    policy.maxWaiting = 4;
    start(&users, SignIn::Digest, policy);
    // Every guess from its own address, each with a nonce of its own.
    int address = 0;
    auto from = [&address] {
        ++address;
        return "127." + std::to_string(address % 200) + ".0." + std::to_string(address);
    };
    auto guess = [&](Connection& connection, const std::string& password) {
        const std::string nonce = nonceOf(get(port(), "/svc/exact", "", from()));
        connection.send(getRequest(port(), "/svc/exact", authorization("admin", password, nonce, 1, "/svc/exact")));
    };
    for (int i = 0; i < 3; ++i) {  // the free failures are answered at once
        Connection connection(port(), from());
        guess(connection, "guess" + std::to_string(i));
        EXPECT_EQ(status(connection.answer()), "401");
    }
    std::vector<std::unique_ptr<Connection>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.emplace_back(new Connection(port(), from()));
        guess(*waiting.back(), "wait" + std::to_string(i));
    }
    untilWaiting(4);
    // Further attempts from any loopback address are refused before their password is
    // looked at, the right one too, until an answer waiting has gone.
    for (const char* password : {"more", "secret"}) {
        Connection connection(port(), from());
        guess(connection, password);
        EXPECT_EQ(status(connection.answer()), "429") << password;
    }
    m_server->stop();
    for (auto& connection : waiting) EXPECT_EQ(status(connection->answer()), "401");
}

TEST_F(HttpServerTest, TheRightPasswordGetsInNextToAGuesser) {
    Users users;
    loadUsers(users);
    SignInPolicy policy;
    policy.freeFailures = 2;
    policy.firstDelay = 20ms;
    policy.maxDelay = 80ms;
    policy.maxWaiting = 8;
    start(&users, SignIn::Digest, policy);
    // The guesser sends its next wrong answer as soon as the last one is answered.
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
    bool done = false;
    auto guesses = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return waits.size();
    };
    std::thread guesser([&] {
        DigestClient client(port(), "admin", "guess");
        for (;;) {
            const auto before = std::chrono::steady_clock::now();
            EXPECT_EQ(status(client.get("/svc/exact")), "401");
            std::lock_guard<std::mutex> lock(mutex);
            waits.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before));
            if (done) return;
        }
    });
    DigestClient user(port(), "admin", "secret");
    for (int i = 0; i < 30; ++i) {
        const size_t before = guesses();
        while (guesses() == before) std::this_thread::sleep_for(1ms);  // between two guesses
        EXPECT_EQ(status(user.get("/svc/exact")), "200") << i;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    guesser.join();
    // Past the free failures the guesser's answers waited, doubling to the longest wait.
    EXPECT_GE(waits[2], policy.firstDelay);
    EXPECT_GE(waits[3], 2 * policy.firstDelay);
    EXPECT_GE(waits.back(), policy.maxDelay);
}

TEST(SignInLimitTest, WrongAnswersWaitLongerAndLongerPerUserAndClient) {
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SignInPolicy policy;
    policy.freeFailures = 2;
    policy.firstDelay = 1000ms;
    policy.maxDelay = 4000ms;
    policy.halfLife = std::chrono::minutes(1);
    policy.globalFailures = 1000;
    policy.maxEntries = 3;
    SignInLimit limit(policy, [&now] { return now; });
    const std::chrono::milliseconds expected[] = {0ms, 0ms, 1000ms, 2000ms, 4000ms, 4000ms};
    for (const auto wait : expected) EXPECT_EQ(limit.failed("admin", "loopback"), wait);
    // Another name, another client: counted apart; the right password waits not at all.
    EXPECT_EQ(limit.failed("root", "loopback"), 0ms);
    EXPECT_EQ(limit.failed("admin", "192.0.2.7"), 0ms);
    EXPECT_EQ(limit.accepted(), 0ms);
    // Failures fade: after three half-lives the six count as 0.75.
    now += std::chrono::minutes(3);
    EXPECT_EQ(limit.failed("admin", "loopback"), 0ms);
    EXPECT_EQ(limit.failed("admin", "loopback"), 1000ms);
    // Past maxEntries the least recently failed is forgotten.
    for (const char* name : {"x", "y", "z"}) limit.failed(name, "198.51.100.1");
    EXPECT_EQ(limit.failed("admin", "loopback"), 0ms);
}

TEST(SignInLimitTest, OverTheGlobalCapEverySignInWaits) {
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    SignInPolicy policy;
    policy.freeFailures = 5;
    policy.globalFailures = 20;
    policy.globalDelay = 500ms;
    policy.maxDelay = 8000ms;
    SignInLimit limit(policy, [&now] { return now; });
    // One guess from each of many addresses: none reaches its own limit.
    for (int i = 0; i < 19; ++i) EXPECT_EQ(limit.failed("admin", "192.0.2." + std::to_string(i)), 0ms) << i;
    EXPECT_EQ(limit.accepted(), 0ms);
    EXPECT_EQ(limit.failed("admin", "198.51.100.1"), 8000ms);
    EXPECT_EQ(limit.accepted(), 500ms);
    now += policy.globalHalfLife;  // the failures fade to half
    EXPECT_EQ(limit.accepted(), 0ms);
}

TEST(SignInLimitTest, WaitingPlacesPerClient) {
    SignInPolicy policy;
    policy.maxWaiting = 2;
    SignInLimit limit(policy);
    SignInLimit::Waiting first = limit.reserve("loopback");
    SignInLimit::Waiting second = limit.reserve("loopback");
    EXPECT_TRUE(first && second);
    EXPECT_FALSE(limit.reserve("loopback"));
    EXPECT_TRUE(limit.reserve("192.0.2.1"));
    first.reset();
    EXPECT_EQ(limit.waiting("loopback"), 1);
    EXPECT_TRUE(limit.reserve("loopback"));
}

TEST(SignInLimitTest, OneMachineIsOneClient) {
    const struct {
        const char* address;
        const char* client;
    } rows[] = {
        {"127.0.0.1", "loopback"},
        {"127.45.3.9", "loopback"},
        {"::1", "loopback"},
        {"::ffff:127.0.0.2", "loopback"},
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
    };
    for (const auto& row : rows) EXPECT_EQ(SignInLimit::clientOf(row.address), row.client) << row.address;
}

TEST(DigestTest, KnownAnswers) {
    const struct {
        std::string text;
        const char* md5;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},  // the padding's edges
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& row : rows) EXPECT_EQ(md5Hex(row.text), row.md5) << row.text.size();
    // RFC 2617's example: the browser's answer for Mufasa.
    const std::string ha1 = md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = md5Hex("GET:/dir/index.html");
    EXPECT_EQ(md5Hex(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" + ha2),
              "6629fae49393a05397450978507c4ef1");
    const auto fields = sensorsim::http::parseDigestFields(
        "Digest username=\"Mu\\\"fasa\", qop=auth, nc=00000001 ,uri=\"/a?b=c,d\"");
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)[0].second, "Mu\"fasa");
    EXPECT_EQ((*fields)[3].second, "/a?b=c,d");
    for (const char* bad : {"Digest username=\"x", "Digest a=1, a=2", "Digest =1", "Digest a=1 b=2"})
        EXPECT_FALSE(sensorsim::http::parseDigestFields(bad)) << bad;
}

// Lines that a test adds; a stream sends those it has not sent yet.
class Lines {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    std::string since(size_t& next) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        for (; next < m_lines.size(); ++next) out += m_lines[next] + "\n";
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class LineStream : public sensorsim::http::Stream {
public:
    explicit LineStream(Lines& lines) : m_lines(lines) {}
    bool read(std::string& out) override {
        out += m_lines.since(m_next);
        return true;
    }

private:
    Lines& m_lines;
    size_t m_next = 0;
};

// A connection that reads until a text has come (or the connection ends).
class Reader {
public:
    Reader(int port, const std::string& request) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            send(m_fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            ADD_FAILURE() << "cannot send the request";
    }
    ~Reader() { close(m_fd); }
    // false when the connection ended first.
    bool until(const std::string& text) {
        char buffer[4096];
        while (m_seen.find(text) == std::string::npos) {
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            m_seen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    // Reads to the end of the connection.
    void toTheEnd() {
        char buffer[4096];
        for (ssize_t n; (n = recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            m_seen.append(buffer, static_cast<size_t>(n));
    }
    const std::string& seen() const { return m_seen; }

private:
    int m_fd = -1;
    std::string m_seen;
};

TEST_F(HttpServerTest, StreamsAndLongPollsAnswerAtEachWakeAndEndWithTheServer) {
    Lines lines;
    std::atomic<bool> ready{false};
    std::atomic<int> asked{0};
    m_server.reset(new Server(nullptr));
    m_server->route("GET", "/stream", [&](const Request&) {
        Response r;
        r.type = "text/plain";
        r.stream = std::make_shared<LineStream>(lines);
        return r;
    });
    m_server->route("GET", "/poll", [&](const Request&) {
        Response r;
        r.laterMs = 600000;  // far beyond the test: only a wake answers it
        r.later = [&](bool last) -> std::optional<Response> {
            ++asked;
            if (!ready && !last) return std::nullopt;
            Response answer;
            answer.body = ready ? "ready" : "given up";
            return answer;
        };
        return r;
    });
    std::string error;
    ASSERT_TRUE(m_server->listen("127.0.0.1", 0, error)) << error;
    ASSERT_TRUE(m_server->start(error)) << error;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n";

    std::vector<std::unique_ptr<Reader>> streams;
    for (int i = 0; i < 8; ++i) streams.emplace_back(new Reader(port(), "GET /stream HTTP/1.1\r\n" + host));
    for (auto& stream : streams) ASSERT_TRUE(stream->until("200 OK")) << stream->seen();
    for (int i = 0; i < 20; ++i) {
        lines.add("line " + std::to_string(i));
        m_server->wake();
        if (i % 5 == 4) {  // now and then every stream is waited for, so that some sleep in between
            for (auto& stream : streams) ASSERT_TRUE(stream->until("line " + std::to_string(i) + "\n"));
        }
    }
    for (auto& stream : streams) EXPECT_TRUE(stream->until("line 19\n")) << stream->seen();

    Reader poll(port(), "GET /poll HTTP/1.1\r\n" + host);
    while (asked == 0) usleep(1000);  // the poll waits in the server
    ready = true;
    m_server->wake();
    EXPECT_TRUE(poll.until("ready")) << poll.seen();

    // The server's end ends every stream and answers the long poll still waiting.
    ready = false;
    const int before = asked;
    Reader late(port(), "GET /poll HTTP/1.1\r\nConnection: close\r\n" + host);
    while (asked == before) usleep(1000);
    m_server->stop();
    late.toTheEnd();
    EXPECT_NE(late.seen().find("given up"), std::string::npos) << late.seen();
    for (auto& stream : streams) {
        stream->toTheEnd();
        EXPECT_NE(stream->seen().find("line 19\n"), std::string::npos);
    }
}

}  // namespace
