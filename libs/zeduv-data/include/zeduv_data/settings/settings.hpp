#pragma once
// The whole record of the user's preferences, as "settings.json" holds it: each member a section
// of its own or a plain flag, in this order. A default-constructed record is the default document;
// readers fill every absent member (all but `pattern` and `scheduler`) from it. Plain data: what
// a change means for the running program belongs to the application.

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/haptics.hpp"
#include "zeduv_data/settings/mcp.hpp"
#include "zeduv_data/settings/pattern.hpp"
#include "zeduv_data/settings/reminders.hpp"
#include "zeduv_data/settings/shortcuts.hpp"
#include "zeduv_data/settings/streaks.hpp"
#include "zeduv_data/settings/validation.hpp"
#include "zeduv_data/settings/visuals.hpp"

namespace zeduv_data::settings {

struct Settings {
    BreathingPatternConfig pattern;
    SchedulerConfig scheduler;
    MicroRemindersSettings micro_reminders;
    AutoPauseSettings auto_pause;
    VisualsSettings visuals;
    bool launch_at_login{true};
    bool completed_onboarding{false};
    Shortcuts shortcuts;
    StreakSettings streak_settings;
    bool auto_download_updates{true};
    MCPSettings mcp_settings;
    HapticsSettings haptics;

    // Visits the sections that carry rules, in the order that fixes which violation a save
    // reports and the order of the repair warnings. The three flags are not visited.
    void sections(Check& check);

    bool operator==(const Settings&) const = default;
};

}  // namespace zeduv_data::settings

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::Settings> = record<zeduv_data::settings::Settings>(
    // Described under the application's settings module, as the pages and the tool schemas name it.
    "Settings", "zeduv_lib::settings", field("pattern", &zeduv_data::settings::Settings::pattern),
    field("scheduler", &zeduv_data::settings::Settings::scheduler),
    field("micro_reminders", &zeduv_data::settings::Settings::micro_reminders).or_default(),
    field("auto_pause", &zeduv_data::settings::Settings::auto_pause).or_default(),
    field("visuals", &zeduv_data::settings::Settings::visuals).or_default(),
    field("launch_at_login", &zeduv_data::settings::Settings::launch_at_login).or_default(),
    field("completed_onboarding", &zeduv_data::settings::Settings::completed_onboarding).or_default(),
    field("shortcuts", &zeduv_data::settings::Settings::shortcuts).or_default(),
    field("streak_settings", &zeduv_data::settings::Settings::streak_settings).or_default(),
    field("auto_download_updates", &zeduv_data::settings::Settings::auto_download_updates).or_default(),
    field("mcp_settings", &zeduv_data::settings::Settings::mcp_settings).or_default(),
    field("haptics", &zeduv_data::settings::Settings::haptics)
        .or_default()
        .doc(" Shared with the mobile app; desktop has no haptic engine and no UI for it yet."));

}  // namespace platform::json
