#pragma once
// The streak switch and the rule by which a day counts towards a streak.

#include <optional>

#include "platform/json/describe.hpp"
#include "zeduv_data/data/stats/streak_criteria.hpp"

#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

struct StreakSettings {
    // Stored for the pages; the core computes streaks whatever it says.
    std::optional<bool> enabled{true};
    data::stats::aggregation::SessionStreakCriteria criteria;

    bool operator==(const StreakSettings&) const = default;
};

// The minimum within the range of its kind.
template <>
struct Validate<data::stats::aggregation::StreakMinCompletion> {
    static void check(data::stats::aggregation::StreakMinCompletion& min_completion, Check& check);
};

// No weekday listed twice; the repair sorts the days, Monday first, and drops repeats.
template <>
struct Validate<data::stats::aggregation::FixedRestDays> {
    static void check(data::stats::aggregation::FixedRestDays& days, Check& check);
};

// 0 to 6 skip days allowed, or fixed rest days.
template <>
struct Validate<data::stats::aggregation::BreakDayCriteria> {
    static void check(data::stats::aggregation::BreakDayCriteria& break_days, Check& check);
};

// The nested "min_completion", then "break_days".
template <>
struct Validate<data::stats::aggregation::SessionStreakCriteria> {
    static void check(data::stats::aggregation::SessionStreakCriteria& criteria, Check& check);
};

// The nested "criteria"; `enabled` has no rule.
template <>
struct Validate<StreakSettings> {
    static void check(StreakSettings& streaks, Check& check);
};

}  // namespace zeduv_data::settings

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::StreakSettings> = record<zeduv_data::settings::StreakSettings>(
    "StreakSettings", "zeduv_data::settings::streaks", field("enabled", &zeduv_data::settings::StreakSettings::enabled),
    field("criteria", &zeduv_data::settings::StreakSettings::criteria));

}  // namespace platform::json
