#include "app_config.hpp"

namespace zeduv_lib::config {

using platform::shell::Size;
using platform::shell::WindowConfig;

std::vector<WindowConfig> windows() {
    // The pages draw their own frames, so every window is transparent and undecorated.
    WindowConfig settings{.label = "settings", .title = "Zeduv", .size = {1224, 920}};
    settings.min_size = Size{800, 760};
    settings.max_size = Size{1490, 1490};
    settings.resizable = true;

    WindowConfig micro{.label = "micro_breath_reminders", .title = "Zeduv \u2014 Micro Breath", .size = {220, 220}};
    micro.resizable = false;
    micro.focusable = false;
    micro.always_on_top = true;

    WindowConfig breathe{.label = "breathing_prompt", .title = "Zeduv \u2014 Breathe", .size = {552, 552}};
    breathe.resizable = false;
    breathe.always_on_top = true;

    WindowConfig notification{.label = "notification", .title = "Zeduv \u2014 Notification", .size = {432, 140}};
    notification.resizable = false;
    notification.always_on_top = true;

    std::vector<WindowConfig> out = {settings, micro, breathe, notification};
    for (auto& w : out) {
        w.url = "index.html";
        w.transparent = true;
        w.decorations = false;
    }
    return out;
}

}  // namespace zeduv_lib::config
