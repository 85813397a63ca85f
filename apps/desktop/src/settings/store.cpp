/*
 * Carries a saved settings record out through the SettingsHost interface and builds its one-line
 * log form. The theme and the MCP switch are compared with the previous record and passed on only
 * when they differ, while the login entry and the reschedule are handled on each call. The caller
 * gets no result: a failed login sync is logged and the remaining steps still run.
 */
#include "settings/store.hpp"

#include <fmt/format.h>

namespace zeduv_lib::settings {

std::optional<Theme> forced_theme(ds::ThemeMode mode) {
    switch (mode) {
        case ds::ThemeMode::Light: return Theme::Light;
        case ds::ThemeMode::Dark: return Theme::Dark;
        case ds::ThemeMode::System: break;
    }
    return std::nullopt;
}

// The namespace is spelled out because inside the class the member name hides the free function.
void SettingsHost::apply(const Settings& next, const Settings& previous) { settings::apply(*this, next, previous); }

void apply(SettingsHost& host, const Settings& next, const Settings& previous) {
    // The level is tested first so that the summary is not built when the record would be dropped.
    if (platform::log::enabled(platform::log::Level::Info))
        platform::log::info(kTarget, "applying settings: {}", summary(next));

    // Every time, so the desktop's entry follows the setting even if someone changed it outside.
    auto& login = host.launch_at_login();
    auto synced = next.launch_at_login ? login.enable() : login.disable();
    if (!synced)
        platform::log::error(kTarget, "failed to sync launch-at-login (enabled={}): {}", next.launch_at_login,
                             synced.error());

    if (next.visuals.theme != previous.visuals.theme) host.set_theme(forced_theme(next.visuals.theme));

    if (next.mcp_settings.enabled != previous.mcp_settings.enabled) host.switch_mcp_server(next.mcp_settings.enabled);

    host.reschedule();
}

std::string summary(const Settings& settings) {
    // Counts shortcuts over all events, not the events themselves: lists of 2 and 1 give
    // shortcuts=3.
    std::size_t shortcut_count = 0;
    for (const auto& [event, list] : settings.shortcuts.events) shortcut_count += list.size();
    const auto& hours = settings.scheduler.active_hours;
    const auto& micro = settings.micro_reminders;
    return fmt::format(
        "interval={} active_hours={} micro(enabled={} interval={}m) auto_pause(meetings={} games={}) fullscreen={} "
        "launch_at_login={} completed_onboarding={} auto_download_updates={} shortcuts={}",
        ds::debug_string(settings.scheduler.interval), hours ? fmt::format("{}-{}", hours->start, hours->end) : "none",
        micro.enabled, micro.interval_minutes, settings.auto_pause.meetings, settings.auto_pause.games,
        settings.visuals.fullscreen, settings.launch_at_login, settings.completed_onboarding,
        settings.auto_download_updates, shortcut_count);
}

}  // namespace zeduv_lib::settings
