/**
 * @file OnvifDiscovery.h
 * @brief The WS-Discovery messages of an ONVIF device (Hello, Bye, the answer to a
 * Probe), independent of any socket: the host sends hello() and bye() to
 * 239.255.255.250:3702 and answers each datagram received there with answer().
 */
#ifndef SENSOR_ONVIF_DISCOVERY_H
#define SENSOR_ONVIF_DISCOVERY_H

#include <string>
#include <vector>

#include <sensordll/OnvifEndpoint.h>
#include <sensordll/OnvifExport.h>

namespace sensoronvif {

/// The multicast group of WS-Discovery.
constexpr const char kDiscoveryGroup[] = "239.255.255.250";
/// The UDP port of WS-Discovery.
constexpr int kDiscoveryPort = 3702;

/// A device as WS-Discovery shows it: types tds:Device and dn:NetworkVideoTransmitter,
/// the endpoint's scopes (its model and name), and the device service's addresses.
class SENSOR_ONVIF_API OnvifDiscovery {
public:
    /// @param p_objDevice what the scopes name (model, name).
    /// @param p_vecDeviceServices the device service's URLs (XAddrs), e.g.
    ///   "http://192.0.2.10:8080/onvif/device_service".
    /// @param p_strEndpoint the device's endpoint reference ("urn:uuid:..."); empty: a
    ///   random one.
    OnvifDiscovery(const OnvifDeviceInfo& p_objDevice, std::vector<std::string> p_vecDeviceServices,
                   std::string p_strEndpoint = std::string());
    /// The device's endpoint reference.
    const std::string& endpoint() const { return m_strEndpoint; }
    /// The scopes it announces and matches probes against.
    const std::vector<std::string>& scopes() const { return m_vecScopes; }
    /// The announcement at start (Hello). One thread at a time.
    std::string hello();
    /// The announcement at stop (Bye). One thread at a time.
    std::string bye();
    /// The ProbeMatches for a Probe that this device matches (its types, its scopes by
    /// the rfc3986 or strcmp0 rule); empty for anything else, malformed or not.
    std::string answer(const std::string& p_strDatagram);

private:
    std::string envelope(const char* p_szAction, const std::string& p_strRelatesTo, const std::string& p_strBody);
    std::string description() const;

    std::string m_strEndpoint;
    std::vector<std::string> m_vecScopes;
    std::vector<std::string> m_vecDeviceServices;
    unsigned long m_nInstance;
    unsigned long m_nMessage = 0;
};

}  // namespace sensoronvif

#endif
