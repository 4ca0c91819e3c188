#include "Soap.h"

#include <cstring>

namespace sensoronvif {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// Only env:Sender blames the client with 400; other codes, env:VersionMismatch included, give 500.
int Fault::httpStatus() const { return code == "env:Sender" ? 400 : 500; }

namespace {

// Subcodes are stored outermost first, the order in which faultEnvelope nests them. An empty
// string adds no level.
Fault makeFault(const char* p_szCode, const std::string& p_strSubcode, const std::string& p_strDetail,
                const std::string& p_strReason) {
    Fault fault;
    fault.code = p_szCode;
    if (!p_strSubcode.empty()) fault.subcodes.push_back(p_strSubcode);
    if (!p_strDetail.empty()) fault.subcodes.push_back(p_strDetail);
    fault.reason = p_strReason;
    return fault;
}

// Only elements, text, comments and the leading XML declaration may appear.
bool plainMarkup(const XMLNode* p_pNode, bool p_bTop) {
    // Recursion goes through elements only, with p_bTop false, so a declaration inside an element
    // is refused wherever it stands.
    for (const XMLNode* n = p_pNode->FirstChild(); n != nullptr; n = n->NextSibling()) {
        if (n->ToUnknown() != nullptr) return false;
        // TinyXML-2 reads any <?...?> as a declaration, so this also refuses processing
        // instructions that come after the first node.
        if (n->ToDeclaration() != nullptr && (!p_bTop || n != p_pNode->FirstChild())) return false;
        if (n->ToElement() != nullptr && !plainMarkup(n, false)) return false;
    }
    return true;
}

// Points at the colon, or is null without a prefix. Callers use it both as the end of the prefix
// and, one further, as the start of the local name.
const char* prefixEnd(const char* p_szName) { return std::strchr(p_szName, ':'); }

}  // namespace

Fault senderFault(const std::string& p_strSubcode, const std::string& p_strDetail,
                  const std::string& p_strReason) {
    return makeFault("env:Sender", p_strSubcode, p_strDetail, p_strReason);
}

Fault receiverFault(const std::string& p_strSubcode, const std::string& p_strDetail,
                    const std::string& p_strReason) {
    return makeFault("env:Receiver", p_strSubcode, p_strDetail, p_strReason);
}

// On success header and operation point into p_objEnvelope.doc, so the envelope must outlive their
// use. On failure the fault is filled and the envelope may be half set, so callers must go by the
// return value.
bool parseEnvelope(const std::string& p_strBody, Envelope& p_objEnvelope, Fault& p_objFault) {
    // SOAP forbids document type declarations; refusing them before the parse keeps
    // entity declarations away from any parser.
    if (p_strBody.find("<!DOCTYPE") != std::string::npos || p_strBody.find("<!ENTITY") != std::string::npos) {
        // The search covers the raw text, so these strings are refused even inside a comment or a
        // CDATA section.
        p_objFault = senderFault("ter:WellFormed", "", "document type declarations are not accepted");
        return false;
    }
    // The parser works on zero-terminated text: without the first test it would stop at a zero
    // byte and the rest of the request would be silently ignored.
    if (p_strBody.find('\0') != std::string::npos ||
        p_objEnvelope.doc.Parse(p_strBody.data(), p_strBody.size()) != tinyxml2::XML_SUCCESS) {
        p_objFault = senderFault("ter:WellFormed", "", "the request is not well-formed XML");
        return false;
    }
    if (!plainMarkup(&p_objEnvelope.doc, true)) {
        p_objFault =
            senderFault("ter:WellFormed", "", "the request holds markup other than elements and text");
        return false;
    }
    const XMLElement* root = p_objEnvelope.doc.RootElement();
    // The null test must come first, since localName reads the element. A document can parse and
    // still have no root, for example when it holds only a comment.
    if (root == nullptr || localName(root) != "Envelope") {
        p_objFault = senderFault("ter:WellFormed", "", "the request is not a SOAP envelope");
        return false;
    }
    // Checked after the local name, so that a SOAP 1.1 envelope, also called Envelope, gets a
    // version fault and not a malformed one.
    const std::string envNs = namespaceOf(root);
    if (envNs != ns::kSoap12) {
        p_objFault.code = "env:VersionMismatch";
        // The fault is the caller's object and is set member by member here, so subcodes left from
        // earlier use must go.
        p_objFault.subcodes.clear();
        p_objFault.reason = envNs == ns::kSoap11 ? "SOAP 1.1 is not supported; use SOAP 1.2"
                                                 : "the envelope is not in the SOAP 1.2 namespace";
        return false;
    }
    p_objEnvelope.header = childNamed(root, "Header", ns::kSoap12);
    const XMLElement* body = childNamed(root, "Body", ns::kSoap12);
    if (body == nullptr || body->FirstChildElement() == nullptr) {
        p_objFault = senderFault("ter:InvalidArgs", "", "the envelope has no operation in its body");
        return false;
    }
    // Further children of the Body are not looked at here.
    p_objEnvelope.operation = body->FirstChildElement();
    return true;
}

std::string namespaceOf(const XMLElement* p_pElement) {
    const char* name = p_pElement->Name();
    const char* colon = prefixEnd(name);
    // The attribute that declares the prefix: env:Body looks for xmlns:env, a plain Body for the
    // default xmlns.
    const std::string attr = colon != nullptr ? "xmlns:" + std::string(name, colon) : std::string("xmlns");
    // The nearest declaration wins. The root's parent is the document, for which ToElement gives
    // null, and that ends the walk.
    for (const XMLElement* e = p_pElement; e != nullptr;
         e = e->Parent() ? e->Parent()->ToElement() : nullptr) {
        const char* value = e->Attribute(attr.c_str());
        // An empty xmlns="" also stops here and yields no namespace, which is how XML cancels an
        // outer default.
        if (value != nullptr) return value;
    }
    return std::string();
}

std::string localName(const XMLElement* p_pElement) {
    const char* name = p_pElement->Name();
    const char* colon = prefixEnd(name);
    return colon != nullptr ? std::string(colon + 1) : std::string(name);
}

// Searches direct children only. A null parent gives null, so look-ups can be chained without a
// test between them.
const XMLElement* childNamed(const XMLElement* p_pParent, const char* p_szLocal, const char* p_szNamespace) {
    if (p_pParent == nullptr) return nullptr;
    for (const XMLElement* e = p_pParent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        if (localName(e) != p_szLocal) continue;
        if (p_szNamespace == nullptr || namespaceOf(e) == p_szNamespace) return e;
    }
    return nullptr;
}

std::string textOf(const XMLElement* p_pElement) {
    // GetText gives only text at the start of the element, not text that follows a child element.
    if (p_pElement == nullptr || p_pElement->GetText() == nullptr) return std::string();
    std::string text = p_pElement->GetText();
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    // For two blanks, AUTO and a newline, first is 2 and last is 5, so 4 characters are kept.
    return text.substr(first, last - first + 1);
}

const char* attributeNamed(const XMLElement* p_pElement, const char* p_szLocal, const char* p_szNamespace) {
    for (const tinyxml2::XMLAttribute* a = p_pElement->FirstAttribute(); a != nullptr; a = a->Next()) {
        const char* name = a->Name();
        const char* colon = prefixEnd(name);
        const std::string local = colon != nullptr ? std::string(colon + 1) : std::string(name);
        if (local != p_szLocal) continue;
        if (p_szNamespace == nullptr) return a->Value();
        if (colon == nullptr) continue;  // unprefixed attributes have no namespace
        const std::string attr = "xmlns:" + std::string(name, colon);
        for (const XMLElement* e = p_pElement; e != nullptr;
             e = e->Parent() ? e->Parent()->ToElement() : nullptr) {
            const char* value = e->Attribute(attr.c_str());
            if (value != nullptr) {
                // A nearest declaration with another URI settles this attribute: the break skips
                // outer ones it hides, and the outer loop tries the next attribute.
                if (std::strcmp(value, p_szNamespace) == 0) return a->Value();
                break;
            }
        }
    }
    return nullptr;
}

std::string escapeXml(const std::string& p_strText) {
    std::string out;
    out.reserve(p_strText.size());
    // Works byte by byte in one pass, so an ampersand it has written is never escaped again. The
    // cast below keeps UTF-8 bytes from 0x80 up from counting as negative, and so as control
    // characters, where char is signed.
    for (char c : p_strText) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters other than blanks cannot appear in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += '?';
                else
                    out += c;
        }
    }
    return out;
}

std::string responseEnvelope(const std::string& p_strBody, const std::string& p_strHeader) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope xmlns:env=\"";
    out += ns::kSoap12;
    out += "\" xmlns:tt=\"";
    out += ns::kSchema;
    out += "\" xmlns:tds=\"";
    out += ns::kDevice;
    out += "\" xmlns:trt=\"";
    out += ns::kMedia;
    out += "\" xmlns:timg=\"";
    out += ns::kImaging;
    out += "\" xmlns:ter=\"";
    out += ns::kError;
    out += "\" xmlns:tev=\"";
    out += ns::kEvents;
    out += "\" xmlns:wsnt=\"";
    out += ns::kWsnt;
    out += "\" xmlns:wstop=\"";
    out += ns::kWstop;
    out += "\" xmlns:wsa=\"";
    out += ns::kWsa;
    out += "\" xmlns:snst=\"";
    out += ns::kTopics;
    out += "\">";
    if (!p_strHeader.empty()) out += "<env:Header>" + p_strHeader + "</env:Header>";
    out += "<env:Body>" + p_strBody + "</env:Body></env:Envelope>\n";
    return out;
}

std::string faultEnvelope(const Fault& p_objFault) {
    std::string body = "<env:Fault><env:Code><env:Value>" + p_objFault.code + "</env:Value>";
    // Each subcode is opened inside the one before and all are closed together afterwards: with A
    // and B, B ends up within A's Subcode element. Only the reason is escaped, so code and
    // subcodes must be plain qualified names.
    for (const std::string& sub : p_objFault.subcodes)
        body += "<env:Subcode><env:Value>" + sub + "</env:Value>";
    for (size_t i = 0; i < p_objFault.subcodes.size(); ++i) body += "</env:Subcode>";
    body += "</env:Code><env:Reason><env:Text xml:lang=\"en\">" + escapeXml(p_objFault.reason) +
            "</env:Text></env:Reason></env:Fault>";
    return responseEnvelope(body);
}

}  // namespace sensoronvif
