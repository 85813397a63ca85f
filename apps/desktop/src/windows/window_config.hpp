#pragma once
// How the shell builds a window of the window table.

#include "platform/shell/app.hpp"
#include "windows/window_table.hpp"

namespace zeduv_lib::windows {

// The shell's configuration of a window, built from its row: for the windows created at start
// and for one created on first use alike.
platform::shell::WindowConfig window_config(AppWindow window);

}  // namespace zeduv_lib::windows
