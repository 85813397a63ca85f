#pragma once
// The settings store in the running program: the live copy, the data layer's view of it and the
// services that applying a change reaches, kept in the application's state store; and the two
// settings commands as plain functions.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "settings/followers.hpp"
#include "settings/store.hpp"

namespace platform::shell {
class App;
}  // namespace platform::shell
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::settings {

// Follows every accepted change of the settings (payload null).
struct SettingsChanged {
    static constexpr std::string_view kTypeName = "SettingsChanged";
    static constexpr bool kUnit = true;
};

// The host over the application's state store. An object that was never stored is a programming
// fault and ends the process with a message naming it; a saved change before the scheduler has
// started has nothing to reschedule.
class AppSettingsHost final : public SettingsHost {
public:
    explicit AppSettingsHost(platform::shell::App& app) : app_(app) {}

    std::optional<std::filesystem::path> data_dir() override;
    LiveSettings& live() override;
    LaunchAtLogin& launch_at_login() override;
    void set_theme(std::optional<Theme> theme) override;
    void switch_mcp_server(bool enabled) override;
    void reschedule() override;
    void emit_settings_changed() override;

private:
    platform::shell::App& app_;
};

// Whether "settings.json" existed before the first load, and the loaded record, repaired.
struct Loaded {
    bool first_boot = false;
    Settings settings;
};
Loaded load_at_start(platform::shell::App& app);

// Stores `loaded` as the live copy, its `SettingsAccess` view and the services of `apply`
// (launch at login, theme, MCP switch); applies the loaded theme. Needs the run time and the MCP
// server in the state store. Main thread, once.
void install(platform::shell::App& app, Settings loaded);
// A copy of the live settings, taken under their lock.
Settings live_copy(platform::shell::App& app);

// Command `load_settings`: the file's record, repaired.
Settings load_settings(platform::shell::App& app);
// Command `save_settings`: validates, writes, replaces the live copy, applies, announces. The
// error is the `SettingsError` text.
std::expected<void, std::string> save_settings(platform::shell::App& app, const Settings& new_settings);

// `load_settings`, `save_settings`; "settings-changed".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

}  // namespace zeduv_lib::settings
