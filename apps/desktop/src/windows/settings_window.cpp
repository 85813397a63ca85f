#include "windows/settings_window.hpp"

namespace zeduv_lib::windows {

namespace {
// Stored once the settings window has been placed for the first time.
struct SettingsPlaced {};
}  // namespace

void show_settings(platform::shell::App& app, platform::shell::Window& window) {
    const bool first = app.manage(SettingsPlaced{});
    window.fit_to_work_area(first);
    window.show();
    window.focus();
}

}  // namespace zeduv_lib::windows
