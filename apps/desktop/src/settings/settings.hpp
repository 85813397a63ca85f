#pragma once
// The whole record of the user's preferences, as "settings.json" holds it: twelve members, each
// a section of its own or a plain flag, in this order. A default-constructed record is the
// default document; readers fill every absent member (all but `pattern` and `scheduler`) from it.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/haptics.hpp"
#include "zeduv_data/settings/mcp.hpp"
#include "zeduv_data/settings/pattern.hpp"
#include "zeduv_data/settings/reminders.hpp"
#include "zeduv_data/settings/shortcuts.hpp"
#include "zeduv_data/settings/streaks.hpp"
#include "zeduv_data/settings/validation.hpp"
#include "zeduv_data/settings/visuals.hpp"

namespace zeduv_lib::settings {

namespace ds = zeduv_data::settings;

class SettingsHost;

struct Settings {
    ds::BreathingPatternConfig pattern;
    ds::SchedulerConfig scheduler;
    ds::MicroRemindersSettings micro_reminders;
    ds::AutoPauseSettings auto_pause;
    ds::VisualsSettings visuals;
    bool launch_at_login{true};
    bool completed_onboarding{false};
    ds::Shortcuts shortcuts;
    ds::StreakSettings streak_settings;
    bool auto_download_updates{true};
    ds::MCPSettings mcp_settings;
    // Shared with the mobile app; desktop has no haptic engine and no UI for it yet.
    ds::HapticsSettings haptics;

    // Visits the sections that carry rules, in the order that fixes which violation a save
    // reports and the order of the repair warnings. The three flags are not visited.
    void sections(ds::Check& check);

    // "settings.json" in the application data directory.
    static std::filesystem::path path(SettingsHost& host);
    // True when the file's metadata can be read; start-up tells a first start by it.
    static bool exists(SettingsHost& host);
    // Reads the file anew, repairs it (rewriting an existing file that needed repair) and never
    // fails; independent of the live copy.
    static Settings load(SettingsHost& host);
    // Validates, then writes the file.
    std::expected<void, ds::SettingsError> save(SettingsHost& host) const;
    // Saves, replaces the live copy, applies and announces "settings-changed".
    static std::expected<void, ds::SettingsError> update(SettingsHost& host, const Settings& record);
    // Carries this record out in the running program after it replaced `previous`.
    void apply(SettingsHost& host, const Settings& previous) const;
    // The one-line form for the log.
    std::string summary() const;

    bool operator==(const Settings&) const = default;
};

}  // namespace zeduv_lib::settings

namespace platform::json {

template <>
inline const auto description<zeduv_lib::settings::Settings> = record<zeduv_lib::settings::Settings>(
    "Settings", "zeduv_lib::settings",
    field("pattern", &zeduv_lib::settings::Settings::pattern),
    field("scheduler", &zeduv_lib::settings::Settings::scheduler),
    field("micro_reminders", &zeduv_lib::settings::Settings::micro_reminders).or_default(),
    field("auto_pause", &zeduv_lib::settings::Settings::auto_pause).or_default(),
    field("visuals", &zeduv_lib::settings::Settings::visuals).or_default(),
    field("launch_at_login", &zeduv_lib::settings::Settings::launch_at_login).or_default(),
    field("completed_onboarding", &zeduv_lib::settings::Settings::completed_onboarding).or_default(),
    field("shortcuts", &zeduv_lib::settings::Settings::shortcuts).or_default(),
    field("streak_settings", &zeduv_lib::settings::Settings::streak_settings).or_default(),
    field("auto_download_updates", &zeduv_lib::settings::Settings::auto_download_updates).or_default(),
    field("mcp_settings", &zeduv_lib::settings::Settings::mcp_settings).or_default(),
    field("haptics", &zeduv_lib::settings::Settings::haptics)
        .or_default()
        .doc(" Shared with the mobile app; desktop has no haptic engine and no UI for it yet."));

}  // namespace platform::json
