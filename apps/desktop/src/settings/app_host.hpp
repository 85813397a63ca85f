#pragma once
// The settings store in the running program: the live copy, the data layer's view of it and the
// services that applying a change reaches, kept in the application's state store; and the two
// settings commands as plain functions.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/store.hpp"

namespace platform::shell {
class App;
struct Invoke;
}  // namespace platform::shell

namespace zeduv_lib::settings {

// The reminder scheduler as a saved change sees it: `reschedule` returns at once.
class Rescheduler {
public:
    virtual ~Rescheduler() = default;
    virtual void reschedule() = 0;
};
using SharedRescheduler = std::shared_ptr<Rescheduler>;

// The host over the application's state store. A service that was never stored is a programming
// fault and ends the process with a message naming it.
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

// Stores `loaded` as the live copy, its `SettingsAccess` view and the services of `apply`
// (launch at login, theme, MCP switch; a scheduler placeholder until the scheduler stores its
// own); applies the loaded theme. Main thread, once.
void install(platform::shell::App& app, Settings loaded);
// A copy of the live settings, taken under their lock.
Settings live_copy(platform::shell::App& app);

// Command `load_settings`: the file's record, repaired.
Settings load_settings(platform::shell::App& app);
// Command `save_settings`: validates, writes, replaces the live copy, applies, announces. The
// error is the `SettingsError` text.
std::expected<void, std::string> save_settings(platform::shell::App& app, const Settings& new_settings);

}  // namespace zeduv_lib::settings
