#include "settings/store.hpp"

#include <fmt/format.h>

#include "settings/settings_patch.hpp"

namespace zeduv_lib::settings {

std::optional<Theme> forced_theme(ds::ThemeMode mode) {
    switch (mode) {
        case ds::ThemeMode::Light: return Theme::Light;
        case ds::ThemeMode::Dark: return Theme::Dark;
        case ds::ThemeMode::System: break;
    }
    return std::nullopt;
}

std::filesystem::path Settings::path(SettingsHost& host) { return Manager::path(host); }

bool Settings::exists(SettingsHost& host) { return Manager::exists(host); }

Settings Settings::load(SettingsHost& host) { return Manager::load(host); }

std::expected<void, ds::SettingsError> Settings::save(SettingsHost& host) const { return Manager::save(*this, host); }

std::expected<void, ds::SettingsError> Settings::update(SettingsHost& host, const Settings& record) {
    return Manager::update(host, record);
}

void Settings::apply(SettingsHost& host, const Settings& previous) const {
    if (platform::log::enabled(platform::log::Level::Info))
        platform::log::info(kTarget, "applying settings: {}", summary());

    // Every time, so the desktop's entry follows the setting even if someone changed it outside.
    auto& login = host.launch_at_login();
    auto synced = launch_at_login ? login.enable() : login.disable();
    if (!synced)
        platform::log::error(kTarget, "failed to sync launch-at-login (enabled={}): {}", launch_at_login,
                             synced.error());

    if (visuals.theme != previous.visuals.theme) host.set_theme(forced_theme(visuals.theme));

    if (mcp_settings.enabled != previous.mcp_settings.enabled) host.switch_mcp_server(mcp_settings.enabled);

    host.reschedule();
}

std::string Settings::summary() const {
    std::size_t shortcut_count = 0;
    for (const auto& [event, list] : shortcuts.events) shortcut_count += list.size();
    const auto& hours = scheduler.active_hours;
    return fmt::format(
        "interval={} active_hours={} micro(enabled={} interval={}m) auto_pause(meetings={} games={}) fullscreen={} "
        "launch_at_login={} completed_onboarding={} auto_download_updates={} shortcuts={}",
        ds::debug_string(scheduler.interval), hours ? fmt::format("{}-{}", hours->start, hours->end) : "none",
        micro_reminders.enabled, micro_reminders.interval_minutes, auto_pause.meetings, auto_pause.games,
        visuals.fullscreen, launch_at_login, completed_onboarding, auto_download_updates, shortcut_count);
}

Settings SettingsPatch::apply(Settings base) && {
    if (pattern) base.pattern = std::move(*pattern);
    if (scheduler) base.scheduler = std::move(*scheduler);
    if (micro_reminders) base.micro_reminders = std::move(*micro_reminders);
    if (auto_pause) base.auto_pause = {.meetings = auto_pause->meetings, .games = auto_pause->games};
    if (visuals) {
        base.visuals.fullscreen = visuals->fullscreen;
        base.visuals.visualization = std::move(visuals->visualization);
        if (visuals->theme) base.visuals.theme = *visuals->theme;
    }
    if (launch_at_login) base.launch_at_login = *launch_at_login;
    if (shortcuts) base.shortcuts = std::move(*shortcuts);
    if (streak_settings) base.streak_settings = std::move(*streak_settings);
    if (auto_download_updates) base.auto_download_updates = *auto_download_updates;
    return base;
}

}  // namespace zeduv_lib::settings
