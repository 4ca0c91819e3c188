#include "Discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace sensorsim {

namespace {

sockaddr_in groupAddress() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sensoronvif::kDiscoveryPort);
    inet_pton(AF_INET, sensoronvif::kDiscoveryGroup, &to.sin_addr);
    return to;
}

}  // namespace

Discovery::~Discovery() {
    stop();
    if (m_socket >= 0) close(m_socket);
    for (int fd : m_wake)
        if (fd >= 0) close(fd);
}

bool Discovery::open(std::string& error) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(sensoronvif::kDiscoveryPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq group{};
    inet_pton(AF_INET, sensoronvif::kDiscoveryGroup, &group.imr_multiaddr);
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    // Other discovery listeners of the machine share the port.
    if (m_socket < 0 || setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        error = std::string("WS-Discovery on UDP port 3702: ") + strerror(errno);
        return false;
    }
    return true;
}

void Discovery::sendToGroup(const std::string& message) {
    const sockaddr_in to = groupAddress();
    if (sendto(m_socket, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        std::cerr << "sensor-sim serve: WS-Discovery: " << strerror(errno) << std::endl;
}

void Discovery::start(std::unique_ptr<sensoronvif::OnvifDiscovery> device) {
    m_device = std::move(device);
    sendToGroup(m_device->hello());
    m_thread = std::thread([this] { run(); });
}

void Discovery::run() {
    std::string buffer(65536, '\0');
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(m_socket, &buffer[0], buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) continue;
        // Our own Hello and Bye come back over the loop; only a probe gets an answer.
        const std::string reply = m_device->answer(buffer.substr(0, static_cast<size_t>(n)));
        if (!reply.empty())
            sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
    }
}

void Discovery::stop() {
    if (!m_thread.joinable()) return;
    const char stopByte = 0;
    if (write(m_wake[1], &stopByte, 1) != 1) std::cerr << "sensor-sim serve: WS-Discovery did not stop" << std::endl;
    m_thread.join();
    sendToGroup(m_device->bye());
}

}  // namespace sensorsim
