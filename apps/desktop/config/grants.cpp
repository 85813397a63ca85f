#include "app_config.hpp"

#include <vector>

namespace zeduv_lib::config {

namespace {

// Granted to every window (capability "shared-windows").
struct ServiceCommands {
    std::string_view service;
    std::vector<std::string_view> commands;
};

const ServiceCommands kSharedCommands[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
             "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"toolgate", {"connection_configs", "respond_access", "rotate_token", "status", "stop"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
                "start_dragging", "theme", "title"}},
};

// Granted to the windows the user interacts with (capability "interactive-windows").
const ServiceCommands kInteractiveCommands[] = {
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"deep-link", {"get_current"}},
    {"window", {"maximize", "toggle_maximize", "unmaximize"}},
};

// The labels of the windows that have a capability, from the window table.
std::vector<std::string_view> labels_with(std::uint8_t capability) {
    std::vector<std::string_view> out;
    for (const auto& row : windows::kWindows)
        if (row.capabilities & capability) out.push_back(row.label);
    return out;
}

}  // namespace

platform::shell::Grants grants() {
    platform::shell::Grants out;
    auto add = [&](const auto& table, const auto& labels) {
        for (const auto& [service, commands] : table) {
            for (auto command : commands) {
                auto& granted = out.commands["plugin:" + std::string(service) + "|" + std::string(command)];
                for (auto label : labels) granted.emplace_back(label);
            }
        }
    };
    add(kSharedCommands, labels_with(windows::kSharedWindows));
    add(kInteractiveCommands, labels_with(windows::kInteractiveWindows));
    out.open_url_allow = {"mailto:*", "tel:*", "http://*", "https://*"};
    return out;
}

}  // namespace zeduv_lib::config
