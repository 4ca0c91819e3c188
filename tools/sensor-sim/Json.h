// JSON of the API: nlohmann's ordered JSON (objects keep their keys in insertion order).
#ifndef SENSOR_SIM_JSON_H
#define SENSOR_SIM_JSON_H

#include <nlohmann/json.hpp>
#include <string>

namespace sensorsim {

using Json = nlohmann::ordered_json;

// One line of ASCII: every character beyond it escaped, and bytes that are not UTF-8
// (a request's, echoed in an error) replaced rather than written through.
inline std::string jsonText(const Json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace sensorsim

#endif
