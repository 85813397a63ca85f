#pragma once
// Where the companion bridge program lives. Beside the executable normally; when running from an
// AppImage (whose mount point changes every run) it is copied to a stable place under the data
// home, so that MCP clients configured with its path keep working.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/xdg.hpp"

namespace zeduv_lib {

inline constexpr std::string_view kBridgeName = "mcp-stdio-bridge";

// The path the MCP bridge is told about; copies the program when `APPIMAGE` is set. Never fails:
// a failed copy is reported on standard error and the path beside the executable is used.
std::filesystem::path resolve_bridge_path();

// The same, with the executable's path and the environment given.
std::filesystem::path resolve_bridge_path(const std::optional<std::filesystem::path>& executable,
                                          const platform::fs::Environment& env, std::string_view identifier);

}  // namespace zeduv_lib
