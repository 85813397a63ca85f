/*
 * Holds the additive sums of a group of sessions apart from the figures derived from them. A group
 * is first accumulated into AggregationGroupStats, then `compute` reads its three session counts
 * and its completion sum to produce ComputedGroupStats, and `with_computed` packs both into one
 * value. The functions keep no state, so the figures are right only for the sums as they stood at
 * the call. The descriptions at the end give the three records their JSON field names.
 */
#pragma once
// The sums of a group of session records (a day, a week, a whole range) and the two figures
// computed from them. Every statistic is built from these: the periods of the bar chart, the
// days of a streak, today's progress and the totals of the insights.

#include <cstdint>

#include "platform/json/describe.hpp"

namespace zeduv_data::data::stats::aggregation {

struct AggregationGroupStats {
    // Sum of the sessions' completions; skipped and snoozed sessions add their partial completion.
    double completion_total = 0;
    // `compute` adds this count to the next two, so a session belongs in just one of the three;
    // counted twice, it would raise `session_count` and lower `completion_rate`.
    std::uint32_t finished_session_count_total = 0;
    std::uint32_t skipped_session_count_total = 0;
    std::uint32_t snoozed_session_count_total = 0;
    // Counts breaths, not sessions, so `compute` leaves it out of `session_count`.
    std::uint32_t breath_cycle_count = 0;
    // This and the next three sums are in seconds, while a phase's planned length is in
    // milliseconds. The countdown phase has no sum here.
    double inhalation_seconds_total = 0;
    double in_hold_seconds_total = 0;
    double exhalation_seconds_total = 0;
    double out_hold_seconds_total = 0;

    // Compares the doubles exactly, so the same sessions added in another order may give sums that
    // differ in the last bits and compare unequal.
    friend bool operator==(const AggregationGroupStats&, const AggregationGroupStats&) = default;
};

struct ComputedGroupStats {
    // Finished, skipped and snoozed sessions together.
    std::uint32_t session_count = 0;
    // `completion_total / session_count`, 0 without sessions.
    double completion_rate = 0;

    friend bool operator==(const ComputedGroupStats&, const ComputedGroupStats&) = default;
};

// `computed` is a copy made from `stats`, not a view of it; after a change to `stats` it stays as
// it was until `with_computed` is called again.
struct AggregationGroupStatsWithComputed {
    AggregationGroupStats stats;
    ComputedGroupStats computed;

    friend bool operator==(const AggregationGroupStatsWithComputed&,
                           const AggregationGroupStatsWithComputed&) = default;
};

// Counts add with 32-bit wrap-around, as the counters are 32-bit.
inline ComputedGroupStats compute(const AggregationGroupStats& s) {
    const std::uint32_t n =
        s.finished_session_count_total + s.skipped_session_count_total + s.snoozed_session_count_total;
    // The test for 0 keeps an empty group from dividing 0 by 0, which would give NaN. With 3
    // finished, 1 skipped and a completion total of 3.5, n is 4 and the rate 0.875.
    return {n, n == 0 ? 0.0 : s.completion_total / static_cast<double>(n)};
}

inline AggregationGroupStatsWithComputed with_computed(const AggregationGroupStats& s) { return {s, compute(s)}; }

}  // namespace zeduv_data::data::stats::aggregation

namespace platform::json {

// The JSON keys are written by hand: renaming a member leaves its key alone, and a new member
// stays out of the description until a field is added here.
template <>
inline const auto description<zeduv_data::data::stats::aggregation::AggregationGroupStats> =
    record<zeduv_data::data::stats::aggregation::AggregationGroupStats>(
        "AggregationGroupStats", "zeduv_data::data::stats::aggregation",
        field("completion_total", &zeduv_data::data::stats::aggregation::AggregationGroupStats::completion_total),
        field("finished_session_count_total",
              &zeduv_data::data::stats::aggregation::AggregationGroupStats::finished_session_count_total),
        field("skipped_session_count_total",
              &zeduv_data::data::stats::aggregation::AggregationGroupStats::skipped_session_count_total)
            .doc(" Total number of skipped sessions for the group"),
        field("snoozed_session_count_total",
              &zeduv_data::data::stats::aggregation::AggregationGroupStats::snoozed_session_count_total)
            .doc(" Total number of snoozed sessions for the group"),
        field("breath_cycle_count", &zeduv_data::data::stats::aggregation::AggregationGroupStats::breath_cycle_count)
            .doc(" Full breath cycles taken in the group."),
        field("inhalation_seconds_total",
              &zeduv_data::data::stats::aggregation::AggregationGroupStats::inhalation_seconds_total)
            .doc(" Total time spent inhaling in the aggregated group, in seconds."),
        field("in_hold_seconds_total",
              &zeduv_data::data::stats::aggregation::AggregationGroupStats::in_hold_seconds_total)
            .doc(" Total time spent holding the breath in in the aggregated group, in seconds."),
        field("exhalation_seconds_total",
              &zeduv_data::data::stats::aggregation::AggregationGroupStats::exhalation_seconds_total)
            .doc(" Total time spent exhaling in the aggregated group, in seconds."),
        field("out_hold_seconds_total",
              &zeduv_data::data::stats::aggregation::AggregationGroupStats::out_hold_seconds_total)
            .doc(" Total time spent holding the breath out in the aggregated group, in seconds."));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::ComputedGroupStats> =
    record<zeduv_data::data::stats::aggregation::ComputedGroupStats>(
        "ComputedGroupStats", "zeduv_data::data::stats::aggregation",
        field("session_count", &zeduv_data::data::stats::aggregation::ComputedGroupStats::session_count),
        field("completion_rate", &zeduv_data::data::stats::aggregation::ComputedGroupStats::completion_rate));

// Stands after the descriptions of its two member types, so both specializations are declared
// before anything here can instantiate them.
template <>
inline const auto description<zeduv_data::data::stats::aggregation::AggregationGroupStatsWithComputed> =
    record<zeduv_data::data::stats::aggregation::AggregationGroupStatsWithComputed>(
        "AggregationGroupStatsWithComputed", "zeduv_data::data::stats::aggregation",
        field("stats", &zeduv_data::data::stats::aggregation::AggregationGroupStatsWithComputed::stats),
        field("computed", &zeduv_data::data::stats::aggregation::AggregationGroupStatsWithComputed::computed));

}  // namespace platform::json
