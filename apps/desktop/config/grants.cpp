#include "app_config.hpp"

#include <vector>

namespace zeduv_lib::config {

namespace {

// Granted to every window (capability "shared-windows"). Every key here and below is one the
// shell serves (platform::shell::builtin_commands()) or the MCP bridge's plugin serves ("toolgate",
// all but "start"); a test checks both ways.
struct ServiceCommands {
    std::string_view service;
    std::vector<std::string_view> commands;
};

const ServiceCommands kSharedCommands[] = {
    {"app", {"identifier", "name", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"log", {"log"}},
    {"opener", {"open_url"}},
    {"os", {"arch", "exe_extension", "family", "os_type", "platform"}},
    {"toolgate", {"connection_configs", "respond_access", "rotate_token", "status", "stop"}},
    {"window",
     {"close", "internal_toggle_maximize", "is_maximized", "is_visible", "keep_notes", "notes", "painted",
      "start_dragging", "title"}},
};

// Granted to the windows the user interacts with (capability "interactive-windows").
const ServiceCommands kInteractiveCommands[] = {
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
