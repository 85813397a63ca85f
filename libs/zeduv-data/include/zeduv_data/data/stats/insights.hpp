/*
 * Declares the request, the result and the functions that lead from one to the other. The two
 * coroutines take a query with the store, a clock and a time zone, and answer one SessionInsights,
 * differing in the result type that carries a failure. `compute_session_insights` takes the
 * records, the range's start and its last day as plain arguments, so it can be called without a
 * store or a clock. The zone matters throughout, since hours, weekdays and days are local ones.
 */
#pragma once
// The details under the bar chart of the statistics screens: how long the user breathed, the
// rhythm of a breath, when in the day and on which weekdays sessions start, on how many of the
// range's days the user breathed, and how far skipped and snoozed sessions got.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zeduv_data/data/stats/aggregation.hpp"

namespace zeduv_data::data::stats::insights {

using aggregation::AggregationDateFilter;
using aggregation::AggregationGroupStatsWithComputed;
using aggregation::AggregationResult;
using aggregation::Clock;
using aggregation::SessionStatsStore;
using aggregation::Zone;
using stats::Instant;
using stats::Sessions;

inline constexpr std::string_view kTarget = "zeduv_data::data::stats::insights";

// A default-constructed query has no filter and so asks for all time.
struct InsightsQuery {
    std::optional<AggregationDateFilter> created_date_filter;
    friend bool operator==(const InsightsQuery&, const InsightsQuery&) = default;
};

// Sessions by the local time of day of their start, in whole seconds since local midnight.
struct TimeOfDayCounts {
    // In seconds since midnight the four borders are 18000, 43200, 61200 and 79200. The parts last
    // 7, 5, 5 and 7 hours, which together fill the day.
    std::uint32_t morning = 0;    // 05:00 - 12:00
    std::uint32_t afternoon = 0;  // 12:00 - 17:00
    std::uint32_t evening = 0;    // 17:00 - 22:00
    // The only part that runs across midnight, so it cannot be tested as one rising range: 23:30
    // (84600) and 02:00 (7200) both belong here.
    std::uint32_t night = 0;      // 22:00 - 05:00
    friend bool operator==(const TimeOfDayCounts&, const TimeOfDayCounts&) = default;
};

struct SessionInsights {
    // Carries the sums along with the session count and completion rate, so a reader of the
    // insights need not compute these again.
    AggregationGroupStatsWithComputed totals;
    // Time breathed, not time planned: a phase of 8000 ms with a completion rate of 0.5 counts as
    // 4 seconds.
    double total_breathing_seconds = 0;
    double avg_session_seconds = 0;
    double longest_session_seconds = 0;
    double avg_breaths_per_session = 0;
    // Optional because a range without sessions has no such date, and a default instant could be
    // taken for a real one. The records come newest first, so the earliest start is at the end of
    // the span.
    std::optional<Instant> first_session_date;
    // With 4 seconds in and 6 seconds out the ratio is 6 / 4 = 1.5; swapping the two would turn
    // the meaning of "above 1" around.
    double exhale_inhale_ratio = 0;
    // A breath of 4 seconds in, 4 held, 6 out and 2 held takes 16 seconds.
    double avg_breath_seconds = 0;
    double breaths_per_minute = 0;
    TimeOfDayCounts time_of_day;
    // Monday first.
    std::array<std::uint32_t, 7> weekday_counts{};
    // Counts days, not sessions: three sessions on one local day add 1.
    std::uint32_t active_days = 0;
    // Both ends count, so a range from the 1st through the 10th spans 10 days, not 9, and a range
    // of a single day spans 1.
    std::uint32_t span_days = 0;
    // With sessions on 4 days of a 10-day span this is 0.4, however many sessions those days hold.
    double consistency = 0;
    // Cannot be derived from `totals`, whose completion sum mixes in the finished sessions. A
    // skipped session at 0.2 and a snoozed one at 0.6 give 0.4.
    double partial_completion_avg = 0;
    friend bool operator==(const SessionInsights&, const SessionInsights&) = default;
};

// The insights of the records of a range; `range_start` is the local date the range starts on
// (none without a filter: then the day of the first session), `as_of` the last day it counts.
SessionInsights compute_session_insights(Sessions records, std::optional<std::chrono::sys_days> range_start,
                                         std::chrono::sys_days as_of, const Zone& zone);

// The coroutine holds references to its four arguments, not copies, so they must outlive the
// awaitable until it has finished. A temporary query is fine when the call is awaited in the same
// expression, but not when the awaitable is stored or spawned.
boost::asio::awaitable<AggregationResult<SessionInsights>> run_stats_insights(const SessionStatsStore& repo,
                                                                              const InsightsQuery& query,
                                                                              const Clock& clock, const Zone& zone);
// Takes the query by value, which places it in the coroutine's own frame, so the caller's query
// may go away while this is suspended. The store, the clock and the zone are still references and
// must live until it ends.
boost::asio::awaitable<CommandResult<SessionInsights>> get_stats_insights(const SessionStatsStore& repo,
                                                                          InsightsQuery query, const Clock& clock,
                                                                          const Zone& zone);

}  // namespace zeduv_data::data::stats::insights

namespace platform::json {

// The doc text is a string stored in the description, not a comment, so editing it changes the
// program's data.
template <>
inline const auto description<zeduv_data::data::stats::insights::InsightsQuery> =
    record<zeduv_data::data::stats::insights::InsightsQuery>(
        "InsightsQuery", "zeduv_data::data::stats::insights",
        field("created_date_filter", &zeduv_data::data::stats::insights::InsightsQuery::created_date_filter)
            .doc(" Sessions started in this range. All time when none."));

template <>
inline const auto description<zeduv_data::data::stats::insights::TimeOfDayCounts> =
    record<zeduv_data::data::stats::insights::TimeOfDayCounts>(
        "TimeOfDayCounts", "zeduv_data::data::stats::insights",
        field("morning", &zeduv_data::data::stats::insights::TimeOfDayCounts::morning).doc(" 05:00 - 12:00"),
        field("afternoon", &zeduv_data::data::stats::insights::TimeOfDayCounts::afternoon).doc(" 12:00 - 17:00"),
        field("evening", &zeduv_data::data::stats::insights::TimeOfDayCounts::evening).doc(" 17:00 - 22:00"),
        field("night", &zeduv_data::data::stats::insights::TimeOfDayCounts::night).doc(" 22:00 - 05:00"));

// `weekday_counts` is a bare array of seven numbers, so its order is part of the format. Index 0
// is Monday and 6 is Sunday, which is the ISO weekday number less 1; the C encoding, where Sunday
// is 0, would shift the days.
template <>
inline const auto description<zeduv_data::data::stats::insights::SessionInsights> =
    record<zeduv_data::data::stats::insights::SessionInsights>(
        "SessionInsights", "zeduv_data::data::stats::insights",
        field("totals", &zeduv_data::data::stats::insights::SessionInsights::totals)
            .doc(" The aggregated totals of every session in the range."),
        field("total_breathing_seconds", &zeduv_data::data::stats::insights::SessionInsights::total_breathing_seconds)
            .doc(" Seconds actually spent breathing, countdowns excluded."),
        field("avg_session_seconds", &zeduv_data::data::stats::insights::SessionInsights::avg_session_seconds),
        field("longest_session_seconds", &zeduv_data::data::stats::insights::SessionInsights::longest_session_seconds),
        field("avg_breaths_per_session", &zeduv_data::data::stats::insights::SessionInsights::avg_breaths_per_session),
        field("first_session_date", &zeduv_data::data::stats::insights::SessionInsights::first_session_date)
            .doc(" The first session started in the range, none without sessions."),
        field("exhale_inhale_ratio", &zeduv_data::data::stats::insights::SessionInsights::exhale_inhale_ratio)
            .doc(" Exhalation time per second of inhalation. Above 1 the exhale is the longer, calming, part of the "
                 "breath."),
        field("avg_breath_seconds", &zeduv_data::data::stats::insights::SessionInsights::avg_breath_seconds)
            .doc(" Seconds per full breath cycle, holds included."),
        field("breaths_per_minute", &zeduv_data::data::stats::insights::SessionInsights::breaths_per_minute),
        field("time_of_day", &zeduv_data::data::stats::insights::SessionInsights::time_of_day)
            .doc(" Sessions by the local time of day they were started."),
        field("weekday_counts", &zeduv_data::data::stats::insights::SessionInsights::weekday_counts)
            .doc(" Sessions by the local weekday they were started, Monday first."),
        field("active_days", &zeduv_data::data::stats::insights::SessionInsights::active_days)
            .doc(" Local calendar days with at least one session."),
        field("span_days", &zeduv_data::data::stats::insights::SessionInsights::span_days)
            .doc(" Local calendar days from the start of the range through today, both included.\n"
                 " Without a range start, the range starts on the day of the first session."),
        field("consistency", &zeduv_data::data::stats::insights::SessionInsights::consistency)
            .doc(" `active_days / span_days`, 0-1."),
        field("partial_completion_avg", &zeduv_data::data::stats::insights::SessionInsights::partial_completion_avg)
            .doc(" Average completion of the skipped and snoozed sessions, 0-1."))
        .doc(" Detail stats for a range of sessions, the nitty gritty shown under the stats bar chart.");

}  // namespace platform::json
