/*
 * Hands the nine nested sections to the checker, each under its own field name; plain switches
 * such as launch_at_login are not passed.
 */
#include "settings/settings.hpp"

namespace zeduv_lib::settings {

void Settings::sections(ds::Check& check) {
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

}  // namespace zeduv_lib::settings
