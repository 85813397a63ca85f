#pragma once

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
