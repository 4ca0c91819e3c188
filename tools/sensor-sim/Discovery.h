// WS-Discovery for serve's ONVIF endpoint: a UDP socket on the discovery group's port,
// a thread that answers probes, Hello once started and Bye at stop.
#ifndef SENSOR_SIM_DISCOVERY_H
#define SENSOR_SIM_DISCOVERY_H

#include <memory>
#include <string>
#include <thread>

#include <sensordll/OnvifDiscovery.h>

namespace sensorsim {

class Discovery {
public:
    Discovery() = default;
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Opens the socket and joins the group; false with the system's reason.
    bool open(std::string& error);
    // Sends Hello and answers probes from now on, until stop().
    void start(std::unique_ptr<sensoronvif::OnvifDiscovery> device);
    // Sends Bye and ends the thread.
    void stop();

private:
    void run();
    void sendToGroup(const std::string& message);

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::unique_ptr<sensoronvif::OnvifDiscovery> m_device;
    std::thread m_thread;
};

}  // namespace sensorsim

#endif
