#pragma once

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

// Whether the local MCP server runs.
struct MCPSettings {
    bool enabled{false};
    bool operator==(const MCPSettings&) const = default;
};

// No rules: the section only enters and leaves its path.
template <>
struct Validate<MCPSettings> {
    static void check(MCPSettings&, Check&) {}
};

}  // namespace zeduv_data::settings

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::MCPSettings> = record<zeduv_data::settings::MCPSettings>(
    "MCPSettings", "zeduv_data::settings::mcp", field("enabled", &zeduv_data::settings::MCPSettings::enabled));

}  // namespace platform::json
