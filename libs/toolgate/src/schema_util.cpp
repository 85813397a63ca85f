/*
 * Makes a schema describe an object: one whose `type` is exactly "object" passes unchanged with
 * false, any other becomes the required property `result` of a new object, with true.
 */
#include "toolgate/schema_util.hpp"

namespace toolgate::schema {

std::pair<nlohmann::json, bool> object_or_wrapped(nlohmann::json schema) {
    if (schema.is_object()) {
        auto it = schema.find("type");
        if (it != schema.end() && *it == "object") return {std::move(schema), false};
    }
    nlohmann::json wrapper = {
        {"type", "object"},
        {"properties", {{"result", std::move(schema)}}},
        {"required", nlohmann::json::array({"result"})},
    };
    return {std::move(wrapper), true};
}

}  // namespace toolgate::schema
