#pragma once
// The partial settings record that an MCP agent sends: every section it gives replaces the
// stored one whole; sections left out (absent or null) keep their current value. Onboarding,
// the MCP switch and haptics are not here, so an agent can never change them.

#include <optional>

#include "platform/json/describe.hpp"
#include "settings/settings.hpp"

namespace zeduv_lib::settings {

struct SettingsPatch {
    std::optional<ds::BreathingPatternConfig> pattern;
    std::optional<ds::SchedulerConfig> scheduler;
    std::optional<ds::MicroRemindersSettings> micro_reminders;
    // Only the current shape, with both switches required.
    std::optional<ds::AutoPauseSettingsRepr> auto_pause;
    // Only the current shape; a missing theme keeps the stored one.
    std::optional<ds::VisualsSettingsRepr> visuals;
    std::optional<bool> launch_at_login;
    std::optional<ds::Shortcuts> shortcuts;
    std::optional<ds::StreakSettings> streak_settings;
    std::optional<bool> auto_download_updates;

    // The base with every given section put in whole; a given visuals section without a theme
    // keeps the base's theme.
    Settings apply(Settings base) &&;
};

}  // namespace zeduv_lib::settings

namespace platform::json {

template <>
inline const auto description<zeduv_lib::settings::SettingsPatch> = record<zeduv_lib::settings::SettingsPatch>(
    "SettingsPatch", "zeduv_lib::settings",
    field("pattern", &zeduv_lib::settings::SettingsPatch::pattern),
    field("scheduler", &zeduv_lib::settings::SettingsPatch::scheduler),
    field("micro_reminders", &zeduv_lib::settings::SettingsPatch::micro_reminders),
    field("auto_pause", &zeduv_lib::settings::SettingsPatch::auto_pause),
    field("visuals", &zeduv_lib::settings::SettingsPatch::visuals),
    field("launch_at_login", &zeduv_lib::settings::SettingsPatch::launch_at_login),
    field("shortcuts", &zeduv_lib::settings::SettingsPatch::shortcuts),
    field("streak_settings", &zeduv_lib::settings::SettingsPatch::streak_settings),
    field("auto_download_updates", &zeduv_lib::settings::SettingsPatch::auto_download_updates))
    .doc(" The settings an MCP agent can change. Sections left out keep their current\n"
         " value. MCP settings and onboarding aren't here, so an agent can't stop the\n"
         " server it talks through. Visuals take only the current shape, which keeps\n"
         " the legacy one out of the tool schema.");

}  // namespace platform::json
