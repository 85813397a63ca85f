#pragma once
// When reminders come: the main reminder's interval and active hours, the micro reminder,
// and the switches that hold reminders back while something else needs the user.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

// The main reminder comes every `minutes` minutes.
struct IntervalModeFixed {
    std::uint32_t minutes{};
    bool operator==(const IntervalModeFixed&) const = default;
};

// Each interval is drawn at random between the two bounds, in minutes.
struct IntervalModeRandom {
    std::uint32_t min_minutes{};
    std::uint32_t max_minutes{};
    bool operator==(const IntervalModeRandom&) const = default;
};

struct IntervalMode : std::variant<IntervalModeFixed, IntervalModeRandom> {
    using Fixed = IntervalModeFixed;
    using Random = IntervalModeRandom;
    using variant::variant;

    IntervalMode() : variant(Fixed{45}) {}
};

struct ActiveHours {
    std::uint32_t start{};
    std::uint32_t end{};
    bool operator==(const ActiveHours&) const = default;
};

struct SchedulerConfig {
    IntervalMode interval;
    // Absent: reminders may come all day.
    std::optional<ActiveHours> active_hours;

    bool operator==(const SchedulerConfig&) const = default;
};

struct MicroRemindersSettings {
    bool enabled{true};
    std::uint32_t interval_minutes{15};
    std::uint32_t rounds{4};
    // The library preset the micro breath plays; absent when none is chosen.
    std::optional<std::int32_t> preset_id;

    bool operator==(const MicroRemindersSettings&) const = default;
};

// How the micro reminders are read: only `interval_minutes` is required.
struct MicroRemindersSettingsRepr {
    bool enabled{true};
    std::uint32_t interval_minutes{};
    std::uint32_t rounds{4};
    std::optional<std::int32_t> preset_id;

    bool operator==(const MicroRemindersSettingsRepr&) const = default;
    explicit operator MicroRemindersSettings() const { return {enabled, interval_minutes, rounds, preset_id}; }
};

struct AutoPauseSettings {
    bool meetings{true};
    bool games{true};

    bool operator==(const AutoPauseSettings&) const = default;
};

// The current shape, read with both members required so that it never takes an older file.
struct AutoPauseSettingsRepr {
    bool meetings{};
    bool games{};
    bool operator==(const AutoPauseSettingsRepr&) const = default;
};

// The shape before the switches were independent: `enabled` was both the meetings switch and
// a master switch over games.
struct AutoPauseSettingsV1 {
    bool enabled{true};
    bool games{true};
    bool operator==(const AutoPauseSettingsV1&) const = default;
};

// Either shape as read; the current one is tried first.
struct AutoPauseSettingsVersioned : std::variant<AutoPauseSettingsRepr, AutoPauseSettingsV1> {
    using V2 = AutoPauseSettingsRepr;
    using V1 = AutoPauseSettingsV1;
    using variant::variant;
};

AutoPauseSettings to_auto_pause_settings(const AutoPauseSettingsVersioned& read);

// Debug forms used in log lines: "Fixed { minutes: 45 }",
// "Random { min_minutes: 10, max_minutes: 30 }", "ActiveHours { start: 9, end: 17 }",
// and optional active hours as "Some(...)" or "None".
std::string debug_string(const IntervalMode& interval);
std::string debug_string(const ActiveHours& hours);
std::string debug_string(const std::optional<ActiveHours>& hours);

// Interval bounds 1 to 90 minutes, min not above max.
template <>
struct Validate<IntervalMode> {
    static void check(IntervalMode& interval, Check& check);
};

// Start 0 to 23, end 1 to 24, start before end.
template <>
struct Validate<ActiveHours> {
    static void check(ActiveHours& hours, Check& check);
};

// The nested "interval" and "active_hours", then the active hours as a whole: set active hours
// must not be empty.
template <>
struct Validate<SchedulerConfig> {
    static void check(SchedulerConfig& scheduler, Check& check);
};

// Interval 1 to 90 minutes, 1 to 100 rounds, a set preset id at least 1.
template <>
struct Validate<MicroRemindersSettings> {
    static void check(MicroRemindersSettings& micro, Check& check);
};

// Both switches are free: the section only enters and leaves its path.
template <>
struct Validate<AutoPauseSettings> {
    static void check(AutoPauseSettings&, Check&) {}
};

}  // namespace zeduv_data::settings

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::IntervalMode> =
    variants<zeduv_data::settings::IntervalMode>(
        "IntervalMode", "zeduv_data::settings::reminders",
        struct_variant<zeduv_data::settings::IntervalModeFixed>(
            "Fixed", field("minutes", &zeduv_data::settings::IntervalModeFixed::minutes)),
        struct_variant<zeduv_data::settings::IntervalModeRandom>(
            "Random", field("min_minutes", &zeduv_data::settings::IntervalModeRandom::min_minutes),
            field("max_minutes", &zeduv_data::settings::IntervalModeRandom::max_minutes)))
        .tag("mode")
        .rename_all(Case::Snake);

template <>
inline const auto description<zeduv_data::settings::ActiveHours> =
    record<zeduv_data::settings::ActiveHours>("ActiveHours", "zeduv_data::settings::reminders",
                                              field("start", &zeduv_data::settings::ActiveHours::start),
                                              field("end", &zeduv_data::settings::ActiveHours::end))
        .doc(" Whole local hours, `start` inclusive and `end` exclusive.");

template <>
inline const auto description<zeduv_data::settings::SchedulerConfig> = record<zeduv_data::settings::SchedulerConfig>(
    "SchedulerConfig", "zeduv_data::settings::reminders",
    field("interval", &zeduv_data::settings::SchedulerConfig::interval),
    field("active_hours", &zeduv_data::settings::SchedulerConfig::active_hours));

template <>
inline const auto description<zeduv_data::settings::MicroRemindersSettingsRepr> =
    record<zeduv_data::settings::MicroRemindersSettingsRepr>(
        "MicroRemindersSettingsRepr", "zeduv_data::settings::reminders",
        field("enabled", &zeduv_data::settings::MicroRemindersSettingsRepr::enabled).or_default(),
        field("interval_minutes", &zeduv_data::settings::MicroRemindersSettingsRepr::interval_minutes),
        field("rounds", &zeduv_data::settings::MicroRemindersSettingsRepr::rounds).or_default(),
        field("preset_id", &zeduv_data::settings::MicroRemindersSettingsRepr::preset_id))
        .doc(
            " Deserialization target for [`MicroRemindersSettings`]; see\n"
            " [`AutoPauseSettingsRepr`].");

template <>
inline const auto description<zeduv_data::settings::MicroRemindersSettings> =
    record<zeduv_data::settings::MicroRemindersSettings>(
        "MicroRemindersSettings", "zeduv_data::settings::reminders",
        field("enabled", &zeduv_data::settings::MicroRemindersSettings::enabled),
        field("interval_minutes", &zeduv_data::settings::MicroRemindersSettings::interval_minutes),
        field("rounds", &zeduv_data::settings::MicroRemindersSettings::rounds),
        field("preset_id", &zeduv_data::settings::MicroRemindersSettings::preset_id))
        .read_through<zeduv_data::settings::MicroRemindersSettingsRepr>(
            +[](zeduv_data::settings::MicroRemindersSettingsRepr&& read) {
                return zeduv_data::settings::MicroRemindersSettings(read);
            });

template <>
inline const auto description<zeduv_data::settings::AutoPauseSettingsRepr> =
    record<zeduv_data::settings::AutoPauseSettingsRepr>("AutoPauseSettingsRepr", "zeduv_data::settings::reminders",
                                                        field("meetings",
                                                              &zeduv_data::settings::AutoPauseSettingsRepr::meetings),
                                                        field("games",
                                                              &zeduv_data::settings::AutoPauseSettingsRepr::games))
        .doc(
            " Field-for-field mirror of [`AutoPauseSettings`], parsing the current shape\n"
            " without recursing back into `AutoPauseSettings::deserialize`.");

template <>
inline const auto description<zeduv_data::settings::AutoPauseSettingsV1> =
    record<zeduv_data::settings::AutoPauseSettingsV1>(
        "AutoPauseSettingsV1", "zeduv_data::settings::reminders",
        field("enabled", &zeduv_data::settings::AutoPauseSettingsV1::enabled).or_default(),
        field("games", &zeduv_data::settings::AutoPauseSettingsV1::games).or_default())
        .doc(
            " The shape before the switches were independent: `enabled` was both the\n"
            " meetings switch and a master switch over games.");

template <>
inline const auto description<zeduv_data::settings::AutoPauseSettingsVersioned> =
    variants<zeduv_data::settings::AutoPauseSettingsVersioned>(
        "AutoPauseSettingsVersioned", "zeduv_data::settings::reminders",
        newtype<zeduv_data::settings::AutoPauseSettingsRepr>("V2"),
        newtype<zeduv_data::settings::AutoPauseSettingsV1>("V1"))
        .untagged()
        .doc(
            " Deserialization target for [`AutoPauseSettings`]. Keeping the defaults\n"
            " and the legacy shape off the struct itself keeps them out of the type the\n"
            " frontend reads, where every field is set.\n"
            "\n"
            " Order matters: untagged tries the variants top to bottom, and\n"
            " [`AutoPauseSettingsV1`] defaults every field, so it matches any map. The V2\n"
            " arm must come first and must not default its fields, or a file written by\n"
            " V2 would be read as V1.");

template <>
inline const auto description<zeduv_data::settings::AutoPauseSettings> =
    record<zeduv_data::settings::AutoPauseSettings>("AutoPauseSettings", "zeduv_data::settings::reminders",
                                                    field("meetings",
                                                          &zeduv_data::settings::AutoPauseSettings::meetings)
                                                        .doc(" Pause while any app is using the microphone or camera."),
                                                    field("games", &zeduv_data::settings::AutoPauseSettings::games)
                                                        .doc(" Pause while a game is running or in focus."))
        .doc(
            " Smart pause: hold reminders while something else needs the user. Each\n"
            " switch is independent of the other.")
        .read_through<zeduv_data::settings::AutoPauseSettingsVersioned>(
            +[](zeduv_data::settings::AutoPauseSettingsVersioned&& read) {
                return zeduv_data::settings::to_auto_pause_settings(read);
            });

}  // namespace platform::json
