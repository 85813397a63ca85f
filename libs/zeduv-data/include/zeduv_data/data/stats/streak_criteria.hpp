#pragma once
// The user's rule for which days count towards a streak: a minimum that a day's sessions
// must reach, and the days that may miss it without breaking the streak. The settings carry
// it in `streak_settings.criteria`; the statistics apply it to each day. Also how far one
// day's sessions have come towards the minimum (today's progress).

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/describe.hpp"
#include "zeduv_data/data/stats/group_stats.hpp"

namespace zeduv_data::data::stats::aggregation {

// Days of the week, Monday first; this is also their sort order.
enum class Weekday { Mon, Tue, Wed, Thu, Fri, Sat, Sun };

// The three-letter form a weekday is written in ("Mon" … "Sun").
std::string_view weekday_short_name(Weekday day);
// Reads "mon", "MON", "Monday", "wednesday": the first three letters of the English name in any
// case, optionally followed by the rest of the full name in any case, and nothing else.
std::optional<Weekday> parse_weekday(std::string_view text);

// The three kinds of minimum, each holding one value.
namespace min_completion {
// Mean completion of the day's sessions, a fraction of 1.
struct CompletionRate {
    double value{};
    bool operator==(const CompletionRate&) const = default;
};
// Breath cycles completed in the day's sessions.
struct BreathCycles {
    std::uint32_t value{};
    bool operator==(const BreathCycles&) const = default;
};
// Finished sessions of the day.
struct MinSessionCount {
    std::uint32_t value{};
    bool operator==(const MinSessionCount&) const = default;
};
}  // namespace min_completion

struct StreakMinCompletion
    : std::variant<min_completion::CompletionRate, min_completion::BreathCycles, min_completion::MinSessionCount> {
    using CompletionRate = min_completion::CompletionRate;
    using BreathCycles = min_completion::BreathCycles;
    using MinSessionCount = min_completion::MinSessionCount;
    using variant::variant;

    StreakMinCompletion() : variant(MinSessionCount{3}) {}
};

struct DynamicSkipDays {
    std::uint32_t allowed{};
    bool operator==(const DynamicSkipDays&) const = default;
};

struct FixedRestDays {
    std::vector<Weekday> rest_days;
    bool operator==(const FixedRestDays&) const = default;
};

struct BreakDayCriteria : std::variant<DynamicSkipDays, FixedRestDays> {
    using variant::variant;
    BreakDayCriteria() : variant(DynamicSkipDays{2}) {}
};

// How far a day's sessions have come towards the minimum: the target, the day's measure of the
// same kind (reported as measured, also above the target) and the percentage (0 to 100).
namespace progress {
struct BreathCycles {
    std::uint32_t target{};
    std::uint32_t current{};
    double progress{};
    bool operator==(const BreathCycles&) const = default;
};
struct CompletionRate {
    double target{};
    double current{};
    double progress{};
    bool operator==(const CompletionRate&) const = default;
};
struct MinSessionCount {
    std::uint32_t target{};
    std::uint32_t current{};
    double progress{};
    bool operator==(const MinSessionCount&) const = default;
};
}  // namespace progress

struct SessionsStreakCriteriaCompletionProgress
    : std::variant<progress::BreathCycles, progress::CompletionRate, progress::MinSessionCount> {
    using BreathCycles = progress::BreathCycles;
    using CompletionRate = progress::CompletionRate;
    using MinSessionCount = progress::MinSessionCount;
    using variant::variant;
};

struct SessionStreakCriteria {
    // The minimum a day's sessions must reach to make it a streak day.
    StreakMinCompletion min_completion;
    // Days that need not reach the minimum to keep a streak going; a break day is always a
    // rest day, even when its sessions meet the minimum, and cannot start a streak.
    BreakDayCriteria break_days;

    // The progress of one day's sessions (their sums) towards `min_completion`. With at least one
    // session, the progress is 100 exactly when the day reaches the minimum.
    SessionsStreakCriteriaCompletionProgress calculate_sessions_progress(const AggregationGroupStats& day) const;

    bool operator==(const SessionStreakCriteria&) const = default;
};

}  // namespace zeduv_data::data::stats::aggregation

namespace platform::json {

template <>
inline const auto description<zeduv_data::data::stats::aggregation::StreakMinCompletion> =
    variants<zeduv_data::data::stats::aggregation::StreakMinCompletion>(
        "StreakMinCompletion", "zeduv_data::data::stats::aggregation",
        newtype("CompletionRate", &zeduv_data::data::stats::aggregation::min_completion::CompletionRate::value),
        newtype("BreathCycles", &zeduv_data::data::stats::aggregation::min_completion::BreathCycles::value),
        newtype("MinSessionCount", &zeduv_data::data::stats::aggregation::min_completion::MinSessionCount::value));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::Weekday> =
    enumeration<zeduv_data::data::stats::aggregation::Weekday>(
        "WeekdayRepr", "zeduv_data::data::stats::aggregation",
        unit(zeduv_data::data::stats::aggregation::Weekday::Mon, "Mon"),
        unit(zeduv_data::data::stats::aggregation::Weekday::Tue, "Tue"),
        unit(zeduv_data::data::stats::aggregation::Weekday::Wed, "Wed"),
        unit(zeduv_data::data::stats::aggregation::Weekday::Thu, "Thu"),
        unit(zeduv_data::data::stats::aggregation::Weekday::Fri, "Fri"),
        unit(zeduv_data::data::stats::aggregation::Weekday::Sat, "Sat"),
        unit(zeduv_data::data::stats::aggregation::Weekday::Sun, "Sun"))
        .read_string(&zeduv_data::data::stats::aggregation::parse_weekday, "short or long weekday names expected");

template <>
inline const auto description<zeduv_data::data::stats::aggregation::DynamicSkipDays> =
    record<zeduv_data::data::stats::aggregation::DynamicSkipDays>(
        "DynamicSkipDays", "zeduv_data::data::stats::aggregation",
        field("allowed", &zeduv_data::data::stats::aggregation::DynamicSkipDays::allowed));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::FixedRestDays> =
    record<zeduv_data::data::stats::aggregation::FixedRestDays>(
        "FixedRestDays", "zeduv_data::data::stats::aggregation",
        field("rest_days", &zeduv_data::data::stats::aggregation::FixedRestDays::rest_days));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::BreakDayCriteria> =
    variants<zeduv_data::data::stats::aggregation::BreakDayCriteria>(
        "BreakDayCriteria", "zeduv_data::data::stats::aggregation",
        newtype<zeduv_data::data::stats::aggregation::DynamicSkipDays>("DynamicSkipDays"),
        newtype<zeduv_data::data::stats::aggregation::FixedRestDays>("FixedRestDays"));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::SessionStreakCriteria> =
    record<zeduv_data::data::stats::aggregation::SessionStreakCriteria>(
        "SessionStreakCriteria", "zeduv_data::data::stats::aggregation",
        field("min_completion", &zeduv_data::data::stats::aggregation::SessionStreakCriteria::min_completion)
            .doc(" The minium average completion rate days sessions has to have to be seen as a streak day"),
        field("break_days", &zeduv_data::data::stats::aggregation::SessionStreakCriteria::break_days)
            .doc(" Days that don't have to be completed to keep a streak going.\n"
                 " A break day is always a rest day, even if its sessions meet the criteria, and can't start a "
                 "streak."));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::SessionsStreakCriteriaCompletionProgress> =
    variants<zeduv_data::data::stats::aggregation::SessionsStreakCriteriaCompletionProgress>(
        "SessionsStreakCriteriaCompletionProgress", "zeduv_data::data::stats::aggregation",
        struct_variant<zeduv_data::data::stats::aggregation::progress::BreathCycles>(
            "BreathCycles", field("target", &zeduv_data::data::stats::aggregation::progress::BreathCycles::target),
            field("current", &zeduv_data::data::stats::aggregation::progress::BreathCycles::current),
            field("progress", &zeduv_data::data::stats::aggregation::progress::BreathCycles::progress)),
        struct_variant<zeduv_data::data::stats::aggregation::progress::CompletionRate>(
            "CompletionRate", field("target", &zeduv_data::data::stats::aggregation::progress::CompletionRate::target),
            field("current", &zeduv_data::data::stats::aggregation::progress::CompletionRate::current),
            field("progress", &zeduv_data::data::stats::aggregation::progress::CompletionRate::progress)),
        struct_variant<zeduv_data::data::stats::aggregation::progress::MinSessionCount>(
            "MinSessionCount",
            field("target", &zeduv_data::data::stats::aggregation::progress::MinSessionCount::target),
            field("current", &zeduv_data::data::stats::aggregation::progress::MinSessionCount::current),
            field("progress", &zeduv_data::data::stats::aggregation::progress::MinSessionCount::progress)));

}  // namespace platform::json
