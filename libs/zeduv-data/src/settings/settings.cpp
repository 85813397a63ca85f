/*
 * Sends the parts of the settings through their checks, and lays a patch over a full set of
 * settings. The two are separate: applying a patch checks nothing, so values out of range pass
 * into the result as they are.
 */
#include "zeduv_data/settings/settings.hpp"
#include "zeduv_data/settings/settings_patch.hpp"

namespace zeduv_data::settings {

void Settings::sections(Check& check) {
    check.section("pattern", pattern);
    check.section("scheduler", scheduler);
    check.section("micro_reminders", micro_reminders);
    check.section("auto_pause", auto_pause);
    check.section("visuals", visuals);
    check.section("shortcuts", shortcuts);
    check.section("streak_settings", streak_settings);
    check.section("mcp_settings", mcp_settings);
    check.section("haptics", haptics);
}

// Callable only on an expiring patch, because the parts present are moved out of it. A part that
// is absent leaves the one in `base` as it was.
Settings SettingsPatch::apply(Settings base) && {
    if (pattern) base.pattern = std::move(*pattern);
    if (scheduler) base.scheduler = std::move(*scheduler);
    if (micro_reminders) base.micro_reminders = std::move(*micro_reminders);
    if (auto_pause) base.auto_pause = {.meetings = auto_pause->meetings, .games = auto_pause->games};
    if (visuals) {
        base.visuals.fullscreen = visuals->fullscreen;
        base.visuals.visualization = std::move(visuals->visualization);
        // A visuals patch without a theme keeps the theme of `base`, while its other two fields
        // always overwrite.
        if (visuals->theme) base.visuals.theme = *visuals->theme;
    }
    if (launch_at_login) base.launch_at_login = *launch_at_login;
    if (shortcuts) base.shortcuts = std::move(*shortcuts);
    if (streak_settings) base.streak_settings = std::move(*streak_settings);
    if (auto_download_updates) base.auto_download_updates = *auto_download_updates;
    return base;
}

}  // namespace zeduv_data::settings
