#pragma once
// Window behaviour that keeps the program in the tray: closing hides, the micro-breath window's
// moves go to its position memory, and the start-up places of the two small windows.

#include "platform/shell/app.hpp"
#include "windows/window_position.hpp"

#include <expected>
#include <string>

namespace zeduv_lib::windows {

// Every close request hides the window instead (a reminder window's reminder is released by the
// scheduler first).
void handle_window_event(platform::shell::App& app, const window_position::WindowPosition& tracker,
                         platform::shell::Window& window, platform::shell::WindowEvent& event);

// The remembered place of the micro-breath window, else centred 180 px above the monitor's bottom.
std::expected<void, std::string> place_micro_breath(platform::shell::App& app,
                                                    const window_position::WindowPosition& tracker);
// 100 px in from the top-right corner of the monitor, then focusable and focused.
std::expected<void, std::string> place_notification(platform::shell::App& app);

// The computed places, for a monitor and the window's outer size.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};
Point micro_breath_place(const platform::shell::Monitor& monitor, platform::shell::Size size);
Point notification_place(const platform::shell::Monitor& monitor, platform::shell::Size size);

}  // namespace zeduv_lib::windows
