#pragma once
// The setup hook: runs once on the main thread when the loop is ready and the windows exist,
// and turns the bare shell into the running program, in a fixed order.

#include "ipc/table.hpp"
#include "platform/shell/app.hpp"
#include "windows/window_position.hpp"

#include <expected>
#include <string>

namespace zeduv_lib {

// The failure of a step that fails the hook (placing a window, the tray, the scheduler); fatal
// steps end the process themselves.
std::expected<void, std::string> setup_app(platform::shell::App& app, const ipc::Table& table,
                                           const window_position::WindowPosition& tracker);

}  // namespace zeduv_lib
