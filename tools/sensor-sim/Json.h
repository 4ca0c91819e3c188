// A JSON value to write the API's answers: objects keep their keys in insertion order.
#ifndef SENSOR_SIM_JSON_H
#define SENSOR_SIM_JSON_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sensorsim {

class Json {
public:
    Json() : m_kind(Null) {}
    Json(bool value) : m_kind(Bool), m_number(value ? 1 : 0) {}
    Json(int value) : m_kind(Number), m_number(value) {}
    Json(long long value) : m_kind(Number), m_number(value) {}
    Json(uint32_t value) : m_kind(Number), m_number(value) {}
    Json(uint64_t value) : m_kind(Number), m_number(static_cast<long long>(value)) {}
    Json(const char* text) : m_kind(String), m_text(text) {}
    Json(std::string text) : m_kind(String), m_text(std::move(text)) {}

    static Json object() { return Json(Object); }
    static Json array() { return Json(Array); }

    // Adds a member to an object.
    Json& set(const std::string& key, Json value);
    // Adds an element to an array.
    Json& push(Json value);
    std::string dump() const;

private:
    enum Kind { Null, Bool, Number, String, Array, Object };
    explicit Json(Kind kind) : m_kind(kind) {}
    void write(std::string& out) const;

    Kind m_kind;
    long long m_number = 0;
    std::string m_text;
    std::vector<std::pair<std::string, Json>> m_members;  // arrays leave the keys empty
};

// text as a JSON string literal, quotes included.
std::string jsonString(const std::string& text);

}  // namespace sensorsim

#endif
