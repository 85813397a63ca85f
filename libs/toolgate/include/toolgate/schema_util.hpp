// Output schemas of MCP tools must be objects: anything else is wrapped as {"result": ...}.
#pragma once

#include <utility>

#include <nlohmann/json.hpp>

namespace toolgate::schema {

// The schema itself and false when it is an object schema ("type" = "object"); otherwise the
// wrapper {"properties":{"result": schema},"required":["result"],"type":"object"} and true.
std::pair<nlohmann::json, bool> object_or_wrapped(nlohmann::json schema);

}  // namespace toolgate::schema
