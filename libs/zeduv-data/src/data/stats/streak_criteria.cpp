/*
 * Names weekdays and measures how far one day's sessions go towards a streak's minimum. Both name
 * tables start at Monday, so an index into either is also the value of the Weekday. The kind of
 * target held in min_completion decides which of the day's figures is read, and the result pairs
 * the two with a percentage.
 */
#include "zeduv_data/data/stats/streak_criteria.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace zeduv_data::data::stats::aggregation {

namespace {
constexpr std::array<std::string_view, 7> kFullNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                        "friday", "saturday", "sunday"};
constexpr std::array<std::string_view, 7> kShortNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Only text is folded, so lower must already be in lower case. Without the cast, a negative char
// would be undefined behaviour in std::tolower.
bool equal_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    }
    return true;
}
}  // namespace

std::string_view weekday_short_name(Weekday day) { return kShortNames[static_cast<std::size_t>(day)]; }

// Takes three letters or the whole name in any case: "TUE" and "Tuesday" give index 1, while
// "tues" and an empty text give nullopt.
std::optional<Weekday> parse_weekday(std::string_view text) {
    for (std::size_t i = 0; i < kFullNames.size(); ++i) {
        const auto full = kFullNames[i];
        if (equal_ignoring_case(text, full.substr(0, 3)) || equal_ignoring_case(text, full)) {
            return static_cast<Weekday>(i);
        }
    }
    return std::nullopt;
}

namespace {
// A count against its target: 100 for a target of 0, else the share in percent, at most 100.
double count_progress(std::uint32_t current, std::uint32_t target) {
    // Avoids 0 / 0, which is NaN. Otherwise 3 of 4 gives 75, and 5 of 4 gives 125, cut to 100.
    if (target == 0) return 100.0;
    return std::min(100.0, static_cast<double>(current) / static_cast<double>(target) * 100.0);
}
}  // namespace

SessionsStreakCriteriaCompletionProgress SessionStreakCriteria::calculate_sessions_progress(
    const AggregationGroupStats& day) const {
    struct Visit {
        const AggregationGroupStats& day;
        SessionsStreakCriteriaCompletionProgress operator()(const StreakMinCompletion::CompletionRate& rate) const {
            const double current = compute(day).completion_rate;
            double progress = 100.0;
            // The negated test sends a NaN target on to the division, where rate.value > 0 would
            // report it as 100. A rate of 0.6 against 0.8 gives 75.
            if (!(rate.value <= 0)) {
                // Written as comparisons, so a quotient that is not a number stays one.
                progress = current / rate.value * 100.0;
                if (progress < 0) progress = 0;
                if (progress > 100) progress = 100;
            }
            return progress::CompletionRate{rate.value, current, progress};
        }
        SessionsStreakCriteriaCompletionProgress operator()(const StreakMinCompletion::BreathCycles& cycles) const {
            return progress::BreathCycles{cycles.value, day.breath_cycle_count,
                                          count_progress(day.breath_cycle_count, cycles.value)};
        }
        SessionsStreakCriteriaCompletionProgress operator()(const StreakMinCompletion::MinSessionCount& count) const {
            return progress::MinSessionCount{count.value, day.finished_session_count_total,
                                             count_progress(day.finished_session_count_total, count.value)};
        }
    };
    return std::visit(Visit{day}, static_cast<const StreakMinCompletion::variant&>(min_completion));
}

}  // namespace zeduv_data::data::stats::aggregation
