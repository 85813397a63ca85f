#pragma once
// The settings' one live copy and what applying a saved change reaches in the rest of the
// program. `SettingsHost` is that reach: the shell fills it from the application's state store
// (app_host.hpp), tests fill it with fakes.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings.hpp"
#include "zeduv_data/settings/manager.hpp"

namespace zeduv_lib::settings {

inline constexpr std::string_view kTarget = "zeduv_lib::settings";

using LiveSettings = ds::LiveRecord<Settings>;
using SharedLiveSettings = std::shared_ptr<LiveSettings>;

// A theme forced on the windows; no theme means the desktop's colour scheme.
enum class Theme { Light, Dark };

// `System` forces nothing; `Light` and `Dark` force that theme.
std::optional<Theme> forced_theme(ds::ThemeMode mode);

// Registers the program with the desktop's launch at login.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
};

class SettingsHost {
public:
    virtual ~SettingsHost() = default;

    // The application data directory, when it can be resolved.
    virtual std::optional<std::filesystem::path> data_dir() = 0;
    // The live copy.
    virtual LiveSettings& live() = 0;
    virtual LaunchAtLogin& launch_at_login() = 0;
    // Applies the theme to every window; none follows the desktop.
    virtual void set_theme(std::optional<Theme> theme) = 0;
    // Starts the task that brings the MCP server in line with the switch; does not wait for it.
    virtual void switch_mcp_server(bool enabled) = 0;
    // Asks the reminder scheduler to reschedule; returns at once.
    virtual void reschedule() = 0;
    // Sends "settings-changed" to every window; a failure is ignored.
    virtual void emit_settings_changed() = 0;

    // What a saved change means for the running program (see `settings::apply`).
    void apply(const Settings& next, const Settings& previous);
};

// Carries `next` out in the running program after it replaced `previous`: launch at login every
// time, the theme and the MCP switch when they changed, then the scheduler's reschedule.
void apply(SettingsHost& host, const Settings& next, const Settings& previous);

using Manager = ds::SettingsManager<Settings>;

}  // namespace zeduv_lib::settings
