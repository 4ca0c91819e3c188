/*
 * Builds a JSON tree and turns it into compact text. The set() and push() methods append to the
 * same member list, and dump() has write() walk the tree recursively into one string, with quoting
 * and escapes left to jsonString(). Members come out in the order they were added.
 */
#include "Json.h"

#include <cstdio>

namespace sensorsim {

// The key is appended without looking for an earlier one, so setting a key twice writes it twice.
Json& Json::set(const std::string& key, Json value) {
    m_members.emplace_back(key, std::move(value));
    return *this;
}

Json& Json::push(Json value) {
    m_members.emplace_back(std::string(), std::move(value));
    return *this;
}

std::string Json::dump() const {
    std::string out;
    write(out);
    return out;
}

void Json::write(std::string& out) const {
    switch (m_kind) {
        case Null:
            out += "null";
            break;
        case Bool:
            // Booleans share m_number with numbers; any value but 0 is true.
            out += m_number ? "true" : "false";
            break;
        case Number:
            out += std::to_string(m_number);
            break;
        case String:
            out += jsonString(m_text);
            break;
        case Array:
        case Object:
            out += m_kind == Array ? '[' : '{';
            for (size_t i = 0; i < m_members.size(); ++i) {
                if (i) out += ',';
                if (m_kind == Object) out += jsonString(m_members[i].first) + ':';
                m_members[i].second.write(out);
            }
            out += m_kind == Array ? ']' : '}';
            break;
    }
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace sensorsim
