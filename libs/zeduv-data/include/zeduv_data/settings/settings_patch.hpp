#pragma once
// What the MCP tool `update_settings` sends (its description below says what it may change), and
// how it is merged into the stored record.

#include <optional>

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/settings.hpp"

namespace zeduv_data::settings {

struct SettingsPatch {
    std::optional<BreathingPatternConfig> pattern;
    std::optional<SchedulerConfig> scheduler;
    std::optional<MicroRemindersSettings> micro_reminders;
    // Only the current shape, with both switches required.
    std::optional<AutoPauseSettingsRepr> auto_pause;
    // Only the current shape; a missing theme keeps the stored one.
    std::optional<VisualsSettingsRepr> visuals;
    std::optional<bool> launch_at_login;
    std::optional<Shortcuts> shortcuts;
    std::optional<StreakSettings> streak_settings;
    std::optional<bool> auto_download_updates;

    // The base with every given section put in whole; a given visuals section without a theme
    // keeps the base's theme.
    Settings apply(Settings base) &&;
};

}  // namespace zeduv_data::settings

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::SettingsPatch> =
    record<zeduv_data::settings::SettingsPatch>(
        "SettingsPatch", "zeduv_lib::settings", field("pattern", &zeduv_data::settings::SettingsPatch::pattern),
        field("scheduler", &zeduv_data::settings::SettingsPatch::scheduler),
        field("micro_reminders", &zeduv_data::settings::SettingsPatch::micro_reminders),
        field("auto_pause", &zeduv_data::settings::SettingsPatch::auto_pause),
        field("visuals", &zeduv_data::settings::SettingsPatch::visuals),
        field("launch_at_login", &zeduv_data::settings::SettingsPatch::launch_at_login),
        field("shortcuts", &zeduv_data::settings::SettingsPatch::shortcuts),
        field("streak_settings", &zeduv_data::settings::SettingsPatch::streak_settings),
        field("auto_download_updates", &zeduv_data::settings::SettingsPatch::auto_download_updates))
        .doc(
            " The settings an MCP agent can change. Sections left out keep their current\n"
            " value. MCP settings and onboarding aren't here, so an agent can't stop the\n"
            " server it talks through. Visuals take only the current shape, which keeps\n"
            " the legacy one out of the tool schema.");

}  // namespace platform::json
