#pragma once
// Stand-ins for what the MCP tools read from subsystems that are not built yet: the display
// information (from the breathing window and the desktop's monitors, without scaling or surfaces)
// and the sandbox's capabilities (the libraries by name and version, without their exports). Each
// subsystem's own definition replaces its function here; delete it then.

#include <expected>
#include <string>

#include "display_info/display_info.hpp"
#include "sandbox/capabilities.hpp"

namespace platform::shell {
class App;
}

namespace zeduv_lib::display_info {
// The breathing window's monitor and every monitor, with `visuals.fullscreen` from the settings
// file; "The breathing prompt window is missing." without that window. Main thread.
std::expected<DisplayInfo, std::string> get(platform::shell::App& app);
}  // namespace zeduv_lib::display_info
