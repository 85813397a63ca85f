// The non-template core of reading and writing: it walks the run-time `Node` of a type.
// The typed front end is in json.hpp.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/json/node.hpp"

namespace platform::json::engine {

// Read the value of `node`'s type into `out` (a value-initialised object of that type).
// On failure returns false and sets `error` to the full message.
bool read_text(const Node& node, void* out, std::string_view text, std::string& error);
bool read_value(const Node& node, void* out, const nlohmann::json& value, std::string& error);

void write_text(const Node& node, const void* value, std::string& out, bool pretty);
nlohmann::json write_value(const Node& node, const void* value);
nlohmann::ordered_json write_ordered_value(const Node& node, const void* value);

// Any JSON text to a value (objects keep the last of repeated members).
bool parse(std::string_view text, nlohmann::json& out, std::string& error);
// A value written with our number rules; `pretty` indents by two spaces.
void dump(const nlohmann::json& value, std::string& out, bool pretty);
void dump(const nlohmann::ordered_json& value, std::string& out, bool pretty);

}  // namespace platform::json::engine
