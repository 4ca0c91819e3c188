// SOAP 1.2 envelopes: a safe parse of the request, namespace-aware element look-ups,
// and the writer of responses and faults.
#ifndef SENSOR_ONVIF_SOAP_H
#define SENSOR_ONVIF_SOAP_H

#include <tinyxml2.h>

#include <string>
#include <vector>

namespace sensoronvif {

namespace ns {
constexpr const char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char kSchema[] = "http://www.onvif.org/ver10/schema";
constexpr const char kDevice[] = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char kMedia[] = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char kImaging[] = "http://www.onvif.org/ver20/imaging/wsdl";
constexpr const char kError[] = "http://www.onvif.org/ver10/error";
constexpr const char kWsse[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char kWsu[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char kNotice[] = "urn:sensordll:onvif";
constexpr const char kEvents[] = "http://www.onvif.org/ver10/events/wsdl";
constexpr const char kWsnt[] = "http://docs.oasis-open.org/wsn/b-2";
constexpr const char kWstop[] = "http://docs.oasis-open.org/wsn/t-1";
constexpr const char kWsa[] = "http://www.w3.org/2005/08/addressing";
// The topics of this project's events.
constexpr const char kTopics[] = "urn:sensordll:onvif:topics";
}  // namespace ns

// A SOAP fault: code (env:Sender, env:Receiver, ...), the ter: subcodes, the reason.
struct Fault {
    std::string code;
    std::vector<std::string> subcodes;
    std::string reason;
    int httpStatus() const;
};

Fault senderFault(const std::string& p_strSubcode, const std::string& p_strDetail,
                  const std::string& p_strReason);
Fault receiverFault(const std::string& p_strSubcode, const std::string& p_strDetail,
                    const std::string& p_strReason);

// The parts of a request envelope.
struct Envelope {
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* header = nullptr;     // may be null
    const tinyxml2::XMLElement* operation = nullptr;  // the first child of the Body
};

// Parses a request body. No document type declaration, entity or other markup that
// could reach outside the text is accepted; TinyXML-2 bounds the nesting depth.
// false with the fault to send.
bool parseEnvelope(const std::string& p_strBody, Envelope& p_objEnvelope, Fault& p_objFault);

// Namespace URI of an element (its prefix resolved through the ancestors' xmlns).
std::string namespaceOf(const tinyxml2::XMLElement* p_pElement);
// Name without prefix.
std::string localName(const tinyxml2::XMLElement* p_pElement);
// First child element with this local name (and namespace, unless null).
const tinyxml2::XMLElement* childNamed(const tinyxml2::XMLElement* p_pParent, const char* p_szLocal,
                                       const char* p_szNamespace = nullptr);
// Text of an element with surrounding blanks removed; empty for null.
std::string textOf(const tinyxml2::XMLElement* p_pElement);
// Value of an attribute given by local name and namespace (null: no namespace check).
const char* attributeNamed(const tinyxml2::XMLElement* p_pElement, const char* p_szLocal,
                           const char* p_szNamespace);

// Text escaped for element content and attribute values.
std::string escapeXml(const std::string& p_strText);

// The response envelope around a body that uses the prefixes tt, tds, trt, timg, ter, tev,
// wsnt, wstop, wsa and snst (the project's topics).
std::string responseEnvelope(const std::string& p_strBody, const std::string& p_strHeader = std::string());
std::string faultEnvelope(const Fault& p_objFault);

}  // namespace sensoronvif

#endif
