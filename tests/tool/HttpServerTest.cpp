// The server of sensor-sim serve as a service mounted on it sees it: the checks every
// request passes, exact routes before prefixes, and the sign-in shared through the users.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "HttpServer.h"
#include "SensorTestFixture.h"
#include "Users.h"

namespace {

using sensorsim::Users;
using sensorsim::http::Request;
using sensorsim::http::Response;
using sensorsim::http::Server;
using sensorsim::http::SignIn;

// One request on its own connection; the whole answer.
std::string ask(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

std::string get(int port, const std::string& path, const std::string& headers = "") {
    return ask(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\nConnection: close\r\n" + headers + "\r\n");
}

std::string status(const std::string& answer) { return answer.substr(9, 3); }

class HttpServerTest : public ::testing::Test {
protected:
    // A server on a free loopback port with a service under /svc/ and one exact route in it.
    void start(Users* users, SignIn signIn) {
        m_server.reset(new Server(users));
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
                         " users=" + (m_server->users() ? "yes" : "no");
                return r;
            },
            signIn);
        std::string error;
        ASSERT_TRUE(m_server->listen("127.0.0.1", 0, error)) << error;
        ASSERT_TRUE(m_server->start(error)) << error;
    }
    int port() const { return m_server->port(); }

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
    // A host name it does not listen on, and a page of another site.
    EXPECT_EQ(
        status(ask(port(), "GET /svc/device HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n")),
        "421");
    EXPECT_EQ(status(get(port(), "/svc/device", "Origin: http://evil.example\r\n")), "403");
    EXPECT_EQ(status(get(port(), "/svc/device", "Sec-Fetch-Site: cross-site\r\n")), "403");
}

TEST_F(HttpServerTest, TheSignInIsTheServersOrTheServicesOverTheSameUsers) {
    const std::string file = m_tmp.dir() + "/users";
    std::ofstream(file) << "admin:secret\n";
    chmod(file.c_str(), 0600);
    for (const SignIn signIn : {SignIn::Digest, SignIn::ByHandler}) {
        SCOPED_TRACE(signIn == SignIn::Digest ? "digest" : "by handler");
        Users users;
        std::string error;
        ASSERT_TRUE(users.load(file, error)) << error;
        start(&users, signIn);
        const std::string first = get(port(), "/svc/device");
        if (signIn == SignIn::Digest) {
            EXPECT_EQ(status(first), "401");
            EXPECT_NE(first.find("WWW-Authenticate: Digest realm=\"sensor-sim\""), std::string::npos)
                << first;
        } else {
            EXPECT_NE(first.find("service /svc/device user= users=yes"), std::string::npos) << first;
            EXPECT_TRUE(m_server->users()->check("admin", "secret"));
        }
        EXPECT_EQ(status(get(port(), "/svc/exact")), "401");  // the page's own routes always sign in
        // Failures the service notes block the address for every path.
        for (int i = 0; i < Users::kMaxFailures; ++i) m_server->users()->noteFailure("127.0.0.1");
        EXPECT_EQ(status(get(port(), "/svc/device")), "429");
        m_server.reset();
    }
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
