// The read-only Device operations a recorder makes while it adds a camera: scopes,
// network interfaces, host name, NTP, discovery mode, WSDL location. The network facts
// are the machine's own, read when asked.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "EndpointPrivate.h"

namespace sensoronvif {

namespace {

constexpr const char kScopePrefix[] = "onvif://www.onvif.org/";
constexpr const char kDeviceWsdl[] = "http://www.onvif.org/ver10/device/wsdl/devicemgmt.wsdl";

// An entry stands for one interface name, not for one address. machineInterfaces folds the further
// addresses of a name into ipv4, so getNetworkInterfaces can write one element per interface.
struct InterfaceFacts {
    std::string name;
    std::string mac;  // empty when the system gives none
    int mtu = 0;
    bool up = false;
    std::vector<std::pair<std::string, int>> ipv4;  // address, prefix length
};

// A file that can't be opened or is empty gives an empty string. machineInterfaces relies on this:
// an empty MAC stays empty, and an empty MTU turns into 0.
std::string firstLine(const std::string& p_strFile) {
    std::ifstream in(p_strFile);
    std::string line;
    std::getline(in, line);
    return line;
}

int prefixLength(const sockaddr* p_pMask) {
    if (p_pMask == nullptr) return 32;
    // The mask arrives in network byte order. Without ntohl the top-bit test would look at the
    // wrong octet on a little-endian machine.
    uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(p_pMask)->sin_addr.s_addr);
    int bits = 0;
    while (mask & 0x80000000u) {
        ++bits;
        mask <<= 1;
    }
    return bits;
}

// Every interface with an IPv4 address, in the system's order.
std::vector<InterfaceFacts> machineInterfaces() {
    std::vector<InterfaceFacts> out;
    ifaddrs* list = nullptr;
    // A failed query gives an empty list, so GetNetworkInterfaces then answers with no interface
    // instead of a fault.
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs returns one entry per address, and an entry may have no address at all. The
        // null test has to come before the family is read. An interface that has only IPv6 or
        // link-layer entries is left out.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        auto facts = std::find_if(out.begin(), out.end(),
                                  [a](const InterfaceFacts& f) { return f.name == a->ifa_name; });
        if (facts == out.end()) {
            InterfaceFacts fresh;
            fresh.name = a->ifa_name;
            // State, MAC and MTU are read once, when a name first turns up. Later entries of the
            // same name just add an address.
            fresh.up = (a->ifa_flags & IFF_UP) != 0;
            // The name comes from the kernel, never from a request.
            const std::string sys = "/sys/class/net/" + fresh.name + "/";
            fresh.mac = firstLine(sys + "address");
            fresh.mtu = std::atoi(firstLine(sys + "mtu").c_str());
            out.push_back(fresh);
            // push_back may move the vector's storage and leaves the old end iterator invalid, so
            // facts is taken anew before it is used below.
            facts = out.end() - 1;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        facts->ipv4.emplace_back(text, prefixLength(a->ifa_netmask));
    }
    // Names and addresses were copied into strings, so the result holds no pointer into the freed
    // list.
    freeifaddrs(list);
    return out;
}

std::string machineHostname() {
    // The zeroed buffer and the byte held back keep the name terminated even if gethostname cuts
    // it short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

// Just the text is escaped. The element name goes in as it is, so it must be a fixed, valid XML
// name.
std::string element(const char* p_szName, const std::string& p_strText) {
    return std::string("<") + p_szName + ">" + escapeXml(p_strText) + "</" + p_szName + ">";
}

// A scope's last segment: unreserved characters as they are, the rest percent-encoded.
std::string scopeSegment(const std::string& p_strText) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps isalnum defined for bytes above 127 and both hex indexes within 0 to
    // 15. "Cam 1" becomes "Cam%201", and a two-byte UTF-8 letter becomes two percent groups.
    // Blanks must not survive here, because discovery sends the scopes as one blank-separated
    // list.
    for (unsigned char c : p_strText) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An NTP server as tt:NetworkHost: an IPv4 or IPv6 address, or a DNS name.
std::string networkHost(const char* p_szElement, const std::string& p_strHost) {
    // The parsed addresses are thrown away; inet_pton just decides the type, and the text is sent
    // as configured. "fe80::1" is written as IPv6, while text that parses as neither kind falls
    // through to DNS.
    in_addr v4{};
    in6_addr v6{};
    std::string body;
    if (inet_pton(AF_INET, p_strHost.c_str(), &v4) == 1)
        body = element("tt:Type", "IPv4") + element("tt:IPv4Address", p_strHost);
    else if (inet_pton(AF_INET6, p_strHost.c_str(), &v6) == 1)
        body = element("tt:Type", "IPv6") + element("tt:IPv6Address", p_strHost);
    else
        body = element("tt:Type", "DNS") + element("tt:DNSname", p_strHost);
    return std::string("<") + p_szElement + ">" + body + "</" + p_szElement + ">";
}

}  // namespace

// GetScopes and the OnvifDiscovery constructor both take their scopes from here, so a client sees
// the same list either way. A device without a name is given its model as the name scope.
std::vector<std::string> deviceScopes(const OnvifDeviceInfo& p_objDevice) {
    return {std::string(kScopePrefix) + "type/NetworkVideoTransmitter",
            std::string(kScopePrefix) + "hardware/" + scopeSegment(p_objDevice.model),
            std::string(kScopePrefix) + "name/" +
                scopeSegment(p_objDevice.name.empty() ? p_objDevice.model : p_objDevice.name)};
}

std::vector<std::string> OnvifEndpoint::Impl::scopes() const { return deviceScopes(m_objConfig.device); }

Reply OnvifEndpoint::Impl::getScopes(const Call&) {
    std::string body = "<tds:GetScopesResponse>";
    for (const std::string& scope : scopes())
        body += "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef>" + element("tt:ScopeItem", scope) + "</tds:Scopes>";
    return Reply::of(body + "</tds:GetScopesResponse>");
}

// The interface name serves as the token too, so a token stays the same from call to call as long
// as the system keeps the name. An unknown MAC is sent as zeros, whereas an unknown MTU is left
// out.
Reply OnvifEndpoint::Impl::getNetworkInterfaces(const Call&) {
    std::string body = "<tds:GetNetworkInterfacesResponse>";
    for (const InterfaceFacts& facts : machineInterfaces()) {
        body += "<tds:NetworkInterfaces token=\"" + escapeXml(facts.name) + "\">" +
                element("tt:Enabled", facts.up ? "true" : "false") + "<tt:Info>" + element("tt:Name", facts.name) +
                element("tt:HwAddress", facts.mac.empty() ? "00:00:00:00:00:00" : facts.mac);
        if (facts.mtu > 0) body += element("tt:MTU", std::to_string(facts.mtu));
        body += "</tt:Info><tt:IPv4>" + element("tt:Enabled", "true") + "<tt:Config>";
        // The configuration's origin is the system's business: the addresses it has.
        for (const auto& address : facts.ipv4)
            body += "<tt:Manual>" + element("tt:Address", address.first) +
                    element("tt:PrefixLength", std::to_string(address.second)) + "</tt:Manual>";
        body += element("tt:DHCP", "false") + "</tt:Config></tt:IPv4></tds:NetworkInterfaces>";
    }
    return Reply::of(body + "</tds:GetNetworkInterfacesResponse>");
}

// If the host name can't be read, the answer is still a success, just without the name element.
Reply OnvifEndpoint::Impl::getHostname(const Call&) {
    const std::string name = machineHostname();
    return Reply::of("<tds:GetHostnameResponse><tds:HostnameInformation>" + element("tt:FromDHCP", "false") +
                     (name.empty() ? std::string() : element("tt:Name", name)) +
                     "</tds:HostnameInformation></tds:GetHostnameResponse>");
}

// Servers are written in configured order, one element each. With none configured the answer holds
// just the DHCP flag.
Reply OnvifEndpoint::Impl::getNTP(const Call&) {
    std::string body = "<tds:GetNTPResponse><tds:NTPInformation>" + element("tt:FromDHCP", "false");
    for (const std::string& server : m_objConfig.ntpServers) body += networkHost("tt:NTPManual", server);
    return Reply::of(body + "</tds:NTPInformation></tds:GetNTPResponse>");
}

Reply OnvifEndpoint::Impl::getDiscoveryMode(const Call&) {
    return Reply::of("<tds:GetDiscoveryModeResponse>" +
                     element("tds:DiscoveryMode", m_objConfig.discoverable ? "Discoverable" : "NonDiscoverable") +
                     "</tds:GetDiscoveryModeResponse>");
}

Reply OnvifEndpoint::Impl::getWsdlUrl(const Call&) {
    return Reply::of("<tds:GetWsdlUrlResponse>" + element("tds:WsdlUrl", kDeviceWsdl) + "</tds:GetWsdlUrlResponse>");
}

}  // namespace sensoronvif
