// The server of sensor-sim serve as a service mounted on it sees it: the checks every
// request passes, exact routes before prefixes, and the sign-in shared through the users.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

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

}  // namespace
