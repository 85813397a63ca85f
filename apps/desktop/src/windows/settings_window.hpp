#pragma once
// Showing the settings window: it never reaches past its monitor's work area (a 1280 by 720
// screen, or 2560 by 1440 at 200 %, is smaller than its configured size), and its first showing
// centres it on that area; later ones keep the place the user gave it.

#include "platform/shell/app.hpp"

namespace zeduv_lib::windows {

void show_settings(platform::shell::App& app, platform::shell::Window& window);

}  // namespace zeduv_lib::windows
