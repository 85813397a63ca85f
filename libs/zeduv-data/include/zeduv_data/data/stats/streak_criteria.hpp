#pragma once
// The user's rule for which days count towards a streak: a minimum that a day's sessions
// must reach, and the days that may miss it without breaking the streak. The settings carry
// it in `streak_settings.criteria`; the statistics apply it to each day.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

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

struct SessionStreakCriteria {
    // The minimum a day's sessions must reach to make it a streak day.
    StreakMinCompletion min_completion;
    // Days that need not reach the minimum to keep a streak going; a break day is always a
    // rest day, even when its sessions meet the minimum, and cannot start a streak.
    BreakDayCriteria break_days;

    bool operator==(const SessionStreakCriteria&) const = default;
};

}  // namespace zeduv_data::data::stats::aggregation
