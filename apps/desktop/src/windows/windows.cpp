/*
 * Answers window events and works out where the two small windows go. Both place functions look up
 * their window by label, take a monitor from monitor_for and turn its rectangle and the window's
 * outer size into a top-left corner. A missing window or monitor counts as success and leaves
 * things as they are.
 */
#include "windows/windows.hpp"

#include "platform/log/log.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_lib::windows {

namespace {
using platform::shell::App;
using platform::shell::Monitor;
using platform::shell::Window;

// The monitor the window is on now, else the primary one.
std::optional<Monitor> monitor_for(App& app, Window& window) {
    if (auto current = window.current_monitor()) return current;
    return app.primary_monitor();
}
}  // namespace

void handle_window_event(App& app, const window_position::WindowPosition& tracker, Window& window,
                         platform::shell::WindowEvent& event) {
    using Kind = platform::shell::WindowEvent::Kind;
    if (event.kind == Kind::CloseRequested) {
        event.prevent_close();
        // A reminder window's scheduler hides it too, later; hiding now gives the window manager
        // its answer.
        window.hide();
        return;
    }
    // Moves of windows other than the tracker's own are dropped here.
    if (event.kind == Kind::Moved && window.label() == tracker.label()) {
        tracker.on_moved(app, event.x, event.y);
    }
}

// A 220x220 window on a 1920x1080 monitor at 0,0 goes to x = 960 - 110 = 850, y = 1080 - 220 - 180
// = 680. Adding m.x and m.y keeps it on a monitor that does not start at 0,0.
Point micro_breath_place(const Monitor& m, platform::shell::Size size) {
    return Point{m.x + (m.width / 2) - (size.width / 2), m.y + m.height - size.height - 180};
}

Point notification_place(const Monitor& m, platform::shell::Size size) {
    return Point{m.x + m.width - size.width - 100, m.y + 100};
}

std::expected<void, std::string> place_micro_breath(App& app, const window_position::WindowPosition& tracker) {
    Window* window = app.window(label(AppWindow::MicroBreath));
    if (!window) return {};
    // A restored place ends the work: nothing is computed and placed_at is not called.
    if (tracker.restore(app, *window)) return {};
    auto monitor = monitor_for(app, *window);
    if (!monitor) return {};
    const Point p = micro_breath_place(*monitor, window->outer_size());
    window->set_outer_position(p.x, p.y);
    tracker.placed_at(p.x, p.y);
    return {};
}

std::expected<void, std::string> place_notification(App& app) {
    Window* window = app.window(label(AppWindow::Notification));
    if (!window) return {};
    auto monitor = monitor_for(app, *window);
    if (!monitor) return {};
    const Point p = notification_place(*monitor, window->outer_size());
    window->set_outer_position(p.x, p.y);
    window->set_focusable(true);
    window->focus();
    return {};
}

}  // namespace zeduv_lib::windows
