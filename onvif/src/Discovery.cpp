// WS-Discovery (2005/04, as ONVIF uses it): Hello, Bye and ProbeMatches of one device.
#include <sensordll/OnvifDiscovery.h>

#include <sys/random.h>

#include <chrono>
#include <cstring>

#include "EndpointPrivate.h"

namespace sensoronvif {

namespace {

constexpr const char kDiscovery[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char kAddressing[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char kNetwork[] = "http://www.onvif.org/ver10/network/wsdl";
constexpr const char kDiscoveryTo[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr const char kAnonymous[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
constexpr const char kRfc3986[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
constexpr const char kStrcmp0[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";
// Upper bound in bytes for a datagram that answer will parse.
constexpr size_t kMaxDatagram = 64 * 1024;

std::string randomUuid() {
    unsigned char b[16] = {};
    // A failed or short read falls back to the clock. Its tick count overwrites the leading bytes,
    // so the id still varies with time.
    if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
        const auto t = std::chrono::system_clock::now().time_since_epoch().count();
        std::memcpy(b, &t, sizeof t);
    }
    // The masks keep the random low bits and set the fixed UUID fields: 0xAB in byte 6 becomes
    // 0x4B, and 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string out = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        // Hyphens go in front of bytes 4, 6, 8 and 10, which gives the usual groups of 8, 4, 4, 4
        // and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += {digits[b[i] >> 4], digits[b[i] & 15]};
    }
    return out;
}

// Splits an XML list value at blanks, tabs and line ends. A NUL byte separates too, because strchr
// also finds the terminator of its search string.
std::vector<std::string> words(const std::string& p_strText) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < p_strText.size()) {
        while (i < p_strText.size() && std::strchr(" \t\r\n", p_strText[i]) != nullptr) ++i;
        const size_t start = i;
        while (i < p_strText.size() && std::strchr(" \t\r\n", p_strText[i]) == nullptr) ++i;
        // Trailing blanks leave start at the end of the text. The test keeps them from adding an
        // empty word.
        if (i > start) out.push_back(p_strText.substr(start, i - start));
    }
    return out;
}

std::string join(const std::vector<std::string>& p_vecWords) {
    std::string out;
    for (const std::string& w : p_vecWords) out += (out.empty() ? "" : " ") + w;
    return out;
}

// A probed type, prefix resolved: one of the two this device is.
bool isOurType(const tinyxml2::XMLElement* p_pTypes, const std::string& p_strType) {
    // "dn:Device" splits into the prefix "dn" and the local name "Device". A type without a colon
    // is looked up through the default namespace instead.
    const size_t colon = p_strType.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : p_strType.substr(0, colon);
    const std::string local = colon == std::string::npos ? p_strType : p_strType.substr(colon + 1);
    const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    std::string uri;
    // Climbs from the Types element towards the root and stops at the nearest declaration, since
    // an inner one overrides an outer one. The document node is not an element, so ToElement ends
    // the climb there. An undeclared prefix leaves uri empty and matches neither type.
    for (const tinyxml2::XMLElement* e = p_pTypes; e != nullptr; e = e->Parent() ? e->Parent()->ToElement() : nullptr)
        if (const char* value = e->Attribute(attr.c_str())) {
            uri = value;
            break;
        }
    return (uri == kNetwork && local == "NetworkVideoTransmitter") || (uri == ns::kDevice && local == "Device");
}

// RFC 3986 matching of WS-Discovery: the same scheme and authority, the probe's path
// segments a leading part of ours.
bool scopeMatches(const std::string& p_strProbe, const std::string& p_strOurs, bool p_bExact) {
    if (p_bExact) return p_strProbe == p_strOurs;
    std::string probe = p_strProbe;
    while (!probe.empty() && probe.back() == '/') probe.pop_back();
    // The slash test keeps a match on whole segments: a probe ending in "/name" matches our
    // ".../name/Cam", but one ending in "/na" does not. The index is within our scope, because an
    // equal text was accepted before and a shorter one fails the compare.
    return p_strOurs == probe || (p_strOurs.compare(0, probe.size(), probe) == 0 && p_strOurs[probe.size()] == '/');
}

}  // namespace

// Without a given endpoint the device gets a new random address each time this object is built, so
// a caller that wants a lasting identity must pass its own. The instance number is the start time
// in seconds, which lets a later start be told from an earlier one as long as the clock doesn't go
// back.
OnvifDiscovery::OnvifDiscovery(const OnvifDeviceInfo& p_objDevice, std::vector<std::string> p_vecDeviceServices,
                               std::string p_strEndpoint)
    : m_strEndpoint(p_strEndpoint.empty() ? randomUuid() : std::move(p_strEndpoint)),
      m_vecScopes(deviceScopes(p_objDevice)),
      m_vecDeviceServices(std::move(p_vecDeviceServices)),
      m_nInstance(static_cast<unsigned long>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count())) {}

// An empty p_strRelatesTo marks an announcement, addressed to the discovery URN. Otherwise the
// message is a reply, tied to the request's id and sent to the anonymous address. p_strBody goes
// in unescaped, so callers must escape the values in it. Each call uses up a message number.
std::string OnvifDiscovery::envelope(const char* p_szAction, const std::string& p_strRelatesTo,
                                     const std::string& p_strBody) {
    std::string out = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"") + ns::kSoap12 +
                      "\" xmlns:a=\"" + kAddressing + "\" xmlns:d=\"" + kDiscovery + "\" xmlns:dn=\"" + kNetwork +
                      "\" xmlns:tds=\"" + ns::kDevice + "\"><s:Header><a:Action s:mustUnderstand=\"1\">" + kDiscovery +
                      "/" + p_szAction + "</a:Action><a:MessageID>" + randomUuid() + "</a:MessageID>";
    if (p_strRelatesTo.empty())
        out += std::string("<a:To s:mustUnderstand=\"1\">") + kDiscoveryTo + "</a:To>";
    else
        out += "<a:RelatesTo>" + escapeXml(p_strRelatesTo) + "</a:RelatesTo><a:To s:mustUnderstand=\"1\">" +
               kAnonymous + "</a:To>";
    out += "<d:AppSequence s:mustUnderstand=\"1\" InstanceId=\"" + std::to_string(m_nInstance) +
           "\" MessageNumber=\"" + std::to_string(++m_nMessage) + "\"/></s:Header><s:Body>" + p_strBody +
           "</s:Body></s:Envelope>";
    return out;
}

std::string OnvifDiscovery::description() const {
    // The prefixes dn and tds inside the Types text are resolved by the receiver against the
    // declarations in envelope. Renaming one there without changing it here would make the types
    // unrecognizable.
    return "<a:EndpointReference><a:Address>" + escapeXml(m_strEndpoint) +
           "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types><d:Scopes>" +
           escapeXml(join(m_vecScopes)) + "</d:Scopes><d:XAddrs>" + escapeXml(join(m_vecDeviceServices)) +
           "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>";
}

std::string OnvifDiscovery::hello() { return envelope("Hello", "", "<d:Hello>" + description() + "</d:Hello>"); }

// Bye carries just the endpoint address, which is enough for a client to drop the device it knows
// by that address.
std::string OnvifDiscovery::bye() {
    return envelope("Bye", "",
                    "<d:Bye><a:EndpointReference><a:Address>" + escapeXml(m_strEndpoint) +
                        "</a:Address></a:EndpointReference></d:Bye>");
}

// An empty result means that no reply is to be sent. Each check that fails ends this way, without
// a fault.
std::string OnvifDiscovery::answer(const std::string& p_strDatagram) {
    if (p_strDatagram.size() > kMaxDatagram) return std::string();
    Envelope request;
    Fault fault;
    if (!parseEnvelope(p_strDatagram, request, fault)) return std::string();
    const tinyxml2::XMLElement* probe = request.operation;
    if (localName(probe) != "Probe" || namespaceOf(probe) != kDiscovery) return std::string();
    const tinyxml2::XMLElement* types = childNamed(probe, "Types", kDiscovery);
    // Each type asked for must be one of ours; a single foreign one silences the device. An empty
    // list passes.
    for (const std::string& type : words(textOf(types)))
        if (!isOurType(types, type)) return std::string();
    const tinyxml2::XMLElement* scopes = childNamed(probe, "Scopes", kDiscovery);
    if (scopes != nullptr) {
        const char* by = scopes->Attribute("MatchBy");
        // Without MatchBy the segment-wise RFC 3986 rule applies. A rule other than the two known
        // ones gets no reply, since the match can't be judged.
        if (by != nullptr && std::strcmp(by, kRfc3986) != 0 && std::strcmp(by, kStrcmp0) != 0) return std::string();
        const bool exact = by != nullptr && std::strcmp(by, kStrcmp0) == 0;
        // Each asked scope needs a match among ours, but different asked scopes may match
        // different ones of ours.
        for (const std::string& asked : words(textOf(scopes))) {
            bool found = false;
            for (const std::string& ours : m_vecScopes) found = found || scopeMatches(asked, ours, exact);
            if (!found) return std::string();
        }
    }
    const std::string id = textOf(childNamed(request.header, "MessageID", kAddressing));
    // The id goes back as RelatesTo. An empty one would make envelope write an announcement
    // instead of a reply, and the length limit bounds what a probe can have echoed.
    if (id.empty() || id.size() > 256) return std::string();
    return envelope("ProbeMatches", id, "<d:ProbeMatches><d:ProbeMatch>" + description() + "</d:ProbeMatch></d:ProbeMatches>");
}

}  // namespace sensoronvif
