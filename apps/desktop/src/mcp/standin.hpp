#pragma once
// Stand-in for what the MCP tools read from the sandbox, which is not built yet: its capabilities
// (the libraries by name and version, without their exports). The sandbox's own definition
// replaces it; delete it then.

#include <expected>
#include <string>

#include "display_info/display_info.hpp"
#include "sandbox/capabilities.hpp"

namespace platform::shell {
class App;
}

