#pragma once
// Streaks: runs of consecutive local calendar days on which the user kept up the practice under
// their streak rule, rest days included; which one is still alive on the as-of date and which is
// the longest. Also today's progress towards the rule's minimum. Nothing is stored: both are
// computed from the records on every call.

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zeduv_data/data/stats/aggregation.hpp"
#include "zeduv_data/data/stats/streak_criteria.hpp"
#include "zeduv_data/settings/access.hpp"

namespace zeduv_data::data::stats::aggregation {

struct StreakQuery {
    // Absent: every recorded session.
    std::optional<AggregationDateFilter> created_date_filter;
    friend bool operator==(const StreakQuery&, const StreakQuery&) = default;
};

namespace streak_day {
// A required day that met the rule.
struct Practiced {
    Instant date;
    AggregationGroupStatsWithComputed stats;
    friend bool operator==(const Practiced&, const Practiced&) = default;
};
// A day that kept the streak alive without meeting the rule; its sums when it had sessions.
struct Rest {
    Instant date;
    std::optional<AggregationGroupStatsWithComputed> stats;
    friend bool operator==(const Rest&, const Rest&) = default;
};
}  // namespace streak_day

// One day of a streak; `date` is the UTC midnight keying the local date.
struct StreakDay : std::variant<streak_day::Practiced, streak_day::Rest> {
    using Practiced = streak_day::Practiced;
    using Rest = streak_day::Rest;
    using variant::variant;

    Instant date() const {
        return std::visit([](const auto& d) { return d.date; }, static_cast<const variant&>(*this));
    }
    bool practiced() const { return index() == 0; }
};

// Days in ascending order, one per calendar day (but for the unmet as-of day under dynamic skip
// days); its first day is practised.
using Streak = std::vector<StreakDay>;

struct Streaks {
    // Oldest first; streaks never overlap.
    std::vector<Streak> streaks;
    friend bool operator==(const Streaks&, const Streaks&) = default;
};

struct ComputedStreakStats {
    std::optional<Streak> current_streak;
    std::optional<Streak> longest_streak;
    friend bool operator==(const ComputedStreakStats&, const ComputedStreakStats&) = default;
};

struct StreaksAggregation {
    Streaks streaks;
    ComputedStreakStats computed;

    // The streaks with copies of the current one (the last, if alive on `as_of`) and the longest
    // one (most days, rest days counted; the later among equals).
    static StreaksAggregation make(Streaks streaks, const BreakDayCriteria& break_days, std::chrono::sys_days as_of);

    friend bool operator==(const StreaksAggregation&, const StreaksAggregation&) = default;
};

// ---- the pieces of the walks ----

bool has_practiced_days(const Streak& streak);
// Ends the open streak: drops its trailing days that are not practised, then moves what is left
// (if anything) to the end of the list; the open streak is left empty.
void close_streak(std::vector<Streak>& streaks, Streak& open);

bool is_break_day(const FixedRestDays& rule, std::chrono::sys_days date);
// The first of the seven dates after `date` whose weekday is no rest day; none when every
// weekday is a rest day. Dates past the calendar's range are passed over.
std::optional<std::chrono::sys_days> next_required_day(const FixedRestDays& rule, std::chrono::sys_days date);
// Alive: its last day has a next required day, on or after the as-of date.
bool is_alive(const FixedRestDays& rule, std::chrono::sys_days as_of, const Streak& streak);
// Alive: its last day is the as-of date or the day before.
bool is_alive(const DynamicSkipDays& rule, std::chrono::sys_days as_of, const Streak& streak);
// The last streak, if alive by the rule's kind of rest days.
const Streak* current_streak(const Streaks& streaks, const BreakDayCriteria& break_days, std::chrono::sys_days as_of);

// Whether a day's sums reach the minimum (a day without sessions never does).
bool is_met(const StreakMinCompletion& min_completion, const AggregationGroupStats& day);

// The sums of each local day with sessions, ascending.
using DaySums = std::map<std::chrono::sys_days, AggregationGroupStats>;
DaySums group_by_day(Sessions records, const Zone& zone);

Streaks aggregate_session_streaks_with_fixed_rest_days(const DaySums& days, const StreakMinCompletion& min_completion,
                                                       const FixedRestDays& rule, std::chrono::sys_days as_of);
Streaks aggregate_session_streaks_with_dynamic_skip_days(const DaySums& days, const StreakMinCompletion& min_completion,
                                                         const DynamicSkipDays& rule, std::chrono::sys_days as_of);
// Groups the records by local day and runs the walk of the rule's kind of rest days.
Streaks aggregate_session_streaks(const SessionStreakCriteria& criteria, Sessions records, std::chrono::sys_days as_of,
                                  const Zone& zone);

// ---- the two streak commands ----

boost::asio::awaitable<AggregationResult<StreaksAggregation>> run_streaks_aggregation(
    const SessionStatsStore& repo, const settings::SettingsAccess& settings, const StreakQuery& query,
    const Clock& clock, const Zone& zone);
boost::asio::awaitable<CommandResult<StreaksAggregation>> get_streaks_aggregation(
    const SessionStatsStore& repo, const settings::SettingsAccess& settings, StreakQuery query, const Clock& clock,
    const Zone& zone);

// Today's sessions (by the local day of their start, whatever their completion type) against the
// stored rule, whether streaks are enabled or not.
boost::asio::awaitable<AggregationResult<SessionsStreakCriteriaCompletionProgress>>
run_todays_streak_completion_progress_aggregation(const SessionStatsStore& repo,
                                                  const settings::SettingsAccess& settings, const Clock& clock,
                                                  const Zone& zone);
boost::asio::awaitable<CommandResult<SessionsStreakCriteriaCompletionProgress>> get_todays_streak_completion_progress(
    const SessionStatsStore& repo, const settings::SettingsAccess& settings, const Clock& clock, const Zone& zone);

}  // namespace zeduv_data::data::stats::aggregation

namespace platform::json {

template <>
inline const auto description<zeduv_data::data::stats::aggregation::StreakQuery> =
    record<zeduv_data::data::stats::aggregation::StreakQuery>(
        "StreakQuery", "zeduv_data::data::stats::aggregation",
        field("created_date_filter", &zeduv_data::data::stats::aggregation::StreakQuery::created_date_filter));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::StreakDay> =
    variants<zeduv_data::data::stats::aggregation::StreakDay>(
        "StreakDay", "zeduv_data::data::stats::aggregation",
        struct_variant<zeduv_data::data::stats::aggregation::streak_day::Practiced>(
            "Practiced", field("date", &zeduv_data::data::stats::aggregation::streak_day::Practiced::date),
            field("stats", &zeduv_data::data::stats::aggregation::streak_day::Practiced::stats))
            .doc(" A required (non break) day that met the streak criteria."),
        struct_variant<zeduv_data::data::stats::aggregation::streak_day::Rest>(
            "Rest", field("date", &zeduv_data::data::stats::aggregation::streak_day::Rest::date),
            field("stats", &zeduv_data::data::stats::aggregation::streak_day::Rest::stats)
                .doc(" Set if sessions were done on the day, whether or not they met the criteria."))
            .doc(" A scheduled break day that kept the streak alive."))
        .tag("kind")
        .rename_all(Case::Snake);

template <>
inline const auto description<zeduv_data::data::stats::aggregation::Streaks> =
    record<zeduv_data::data::stats::aggregation::Streaks>(
        "Streaks", "zeduv_data::data::stats::aggregation",
        field("streaks", &zeduv_data::data::stats::aggregation::Streaks::streaks)
            .doc(" The streaks of this streaks aggregation, grouped by individual streaks."));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::ComputedStreakStats> =
    record<zeduv_data::data::stats::aggregation::ComputedStreakStats>(
        "ComputedStreakStats", "zeduv_data::data::stats::aggregation",
        field("current_streak", &zeduv_data::data::stats::aggregation::ComputedStreakStats::current_streak)
            .doc(" The streak that is still alive today, if any."),
        field("longest_streak", &zeduv_data::data::stats::aggregation::ComputedStreakStats::longest_streak)
            .doc(" The longest streak within the streaks aggregation, in calendar days (rest days included)."));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::StreaksAggregation> =
    record<zeduv_data::data::stats::aggregation::StreaksAggregation>(
        "StreaksAggregation", "zeduv_data::data::stats::aggregation",
        field("streaks", &zeduv_data::data::stats::aggregation::StreaksAggregation::streaks)
            .doc(" The base streaks used"),
        field("computed", &zeduv_data::data::stats::aggregation::StreaksAggregation::computed)
            .doc(" Computed streaks stats like: longest_streak"));

}  // namespace platform::json
