#pragma once
// When reminders come: the main reminder's interval and active hours, the micro reminder,
// and the switches that hold reminders back while something else needs the user.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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

// Whole local hours, `start` inclusive and `end` exclusive.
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

// Smart pause: hold reminders while something else needs the user. Each switch is
// independent of the other.
struct AutoPauseSettings {
    // Pause while any app is using the microphone or camera.
    bool meetings{true};
    // Pause while a game is running or in focus.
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
