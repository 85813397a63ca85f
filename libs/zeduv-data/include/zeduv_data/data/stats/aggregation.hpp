#pragma once
// Statistics by period (the bar chart of the statistics screens) and what the four statistics
// read commands share: the date filter, the reduction of a group of records to its sums, the
// as-of date, the bounds of a local calendar day, the one error, and the frame in which each
// command times itself, locks the session store, reads and reports.
//
// Calendar periods are keyed by the local calendar date of their first day, held as the UTC
// midnight of that date (2025-03-10T00:00:00Z stands for the local day 10 March 2025). Every date
// operation takes the zone (and, where it needs one, the current instant) as a parameter.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/calendar/zone.hpp"
#include "platform/log/log.hpp"
#include "zeduv_data/data/repository.hpp"
#include "zeduv_data/data/stats/group_stats.hpp"
#include "zeduv_data/data/stats/stats.hpp"
#include "zeduv_data/data/stats/stats_repository.hpp"

namespace zeduv_data::data::stats::aggregation {

using platform::calendar::Zone;
using stats::Instant;
using stats::Sessions;
using stats::SessionSummary;
using stats_repository::SessionStatsStore;

inline constexpr std::string_view kTarget = "zeduv_data::data::stats::aggregation";

// The current instant; the commands are given the system clock, tests a fixed one.
using Clock = std::function<Instant()>;

enum class AggregationPeriod { DiscreteSession, Day, Week, Month, Year };

// Sessions with `from` <= started_date < `to`; nothing checks that `from` comes first.
struct AggregationDateFilter {
    Instant from;
    Instant to;
    friend bool operator==(const AggregationDateFilter&, const AggregationDateFilter&) = default;
};

struct AggregationQuery {
    AggregationPeriod period = AggregationPeriod::Day;
    // Absent: every recorded session.
    std::optional<AggregationDateFilter> created_date_filter;
    friend bool operator==(const AggregationQuery&, const AggregationQuery&) = default;
};

struct AggregationStats {
    AggregationGroupStatsWithComputed total;
    // One entry per period that holds a session, ascending.
    std::map<Instant, AggregationGroupStatsWithComputed> period_groups;
    friend bool operator==(const AggregationStats&, const AggregationStats&) = default;
};

// The failed read of the session store; its text never shows the cause.
struct AggregationError {
    RepositoryError cause;
    std::string text() const { return "failed to connect to repository"; }
};

template <class T>
using AggregationResult = std::expected<T, AggregationError>;

// The key of a session start: the start itself, or the first local date of its day, week
// (Monday), month or year as a UTC midnight.
Instant bucket(AggregationPeriod period, Instant start, const Zone& zone);

// The records by key, each list in the order given; only keys that received a record exist.
using PeriodGroups = std::map<Instant, std::vector<const SessionSummary*>>;
PeriodGroups group_by_period(Sessions records, const Zone& zone,
                             const std::function<Instant(const SessionSummary&, const Zone&)>& key);

// The sums of a group of records.
AggregationGroupStats aggregate_session_group(Sessions group);
// Member-wise sum, for totals of group sums.
void add_group(AggregationGroupStats& total, const AggregationGroupStats& group);

// The records grouped by the query's period, each group and the total with their computed part.
AggregationStats compute_stats_aggregation(Sessions records, AggregationPeriod period, const Zone& zone);

// Today's local date, or with a filter the earlier of today and the local date of `to` itself.
std::chrono::sys_days as_of_date(const std::optional<AggregationDateFilter>& filter, Instant now, const Zone& zone);

// A local calendar day: [start, end). Its start is the instant of local midnight (the earlier
// when midnight occurs twice), else of 01:00 when midnight is skipped, else the first instant
// after the clocks' jump; its end is the start of the next date. A date the zone skips whole has
// empty bounds at the start of the next day.
struct DayBounds {
    Instant start;
    Instant end;
    friend bool operator==(const DayBounds&, const DayBounds&) = default;
};
DayBounds local_day_bounds(std::chrono::sys_days date, const Zone& zone);

// The UTC midnight that keys a local calendar date.
inline Instant day_key(std::chrono::sys_days date) { return Instant::at(date); }

// ---- the frame of the statistics read commands ----

namespace frame {

// "{command}[performance]: {}ms" with the whole milliseconds since `started`.
inline void log_timing(std::string_view target, std::string_view command,
                       std::chrono::steady_clock::time_point started) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    platform::log::info(target, "{}[performance]: {}ms", command, static_cast<std::uint64_t>(elapsed.count()));
}

// Locks the store, reads the summaries of the range that `range()` gives once the lock is held
// (all records when none), computes, logs the timing line and releases the lock. A failed read
// logs nothing.
template <class Range, class Compute>
auto read_and_compute(const SessionStatsStore& repo, std::string_view target, std::string_view command,
                      std::chrono::steady_clock::time_point started, Range range, Compute compute)
    -> boost::asio::awaitable<AggregationResult<std::invoke_result_t<Compute&, Sessions>>> {
    using Result = std::invoke_result_t<Compute&, Sessions>;
    auto store = co_await repo.lock();
    std::optional<AggregationResult<Result>> answer;
    {
        const std::optional<AggregationDateFilter> r = range();
        auto read = r ? store->summaries_for_time_range(r->from, r->to) : store->summaries();
        if (!read) {
            answer.emplace(std::unexpected(AggregationError{std::move(read.error())}));
        } else {
            answer.emplace(compute(read->sessions()));
            log_timing(target, command, started);
        }
    }
    co_return std::move(*answer);
}

// The command's answer: the result, or the error's text.
template <class T>
CommandResult<T> answer(AggregationResult<T>&& result) {
    if (!result) return std::unexpected(result.error().text());
    return std::move(*result);
}

}  // namespace frame

boost::asio::awaitable<AggregationResult<AggregationStats>> run_stats_aggregation(const SessionStatsStore& repo,
                                                                                  const AggregationQuery& query,
                                                                                  const Zone& zone);
boost::asio::awaitable<CommandResult<AggregationStats>> get_stats_aggregation(const SessionStatsStore& repo,
                                                                              AggregationQuery query, const Zone& zone);

}  // namespace zeduv_data::data::stats::aggregation

namespace platform::json {

template <>
inline const auto description<zeduv_data::data::stats::aggregation::AggregationPeriod> =
    enumeration<zeduv_data::data::stats::aggregation::AggregationPeriod>(
        "AggregationPeriod", "zeduv_data::data::stats::aggregation",
        unit(zeduv_data::data::stats::aggregation::AggregationPeriod::DiscreteSession, "DiscreteSession"),
        unit(zeduv_data::data::stats::aggregation::AggregationPeriod::Day, "Day"),
        unit(zeduv_data::data::stats::aggregation::AggregationPeriod::Week, "Week"),
        unit(zeduv_data::data::stats::aggregation::AggregationPeriod::Month, "Month"),
        unit(zeduv_data::data::stats::aggregation::AggregationPeriod::Year, "Year"));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::AggregationDateFilter> =
    record<zeduv_data::data::stats::aggregation::AggregationDateFilter>(
        "AggregationDateFilter", "zeduv_data::data::stats::aggregation",
        field("from", &zeduv_data::data::stats::aggregation::AggregationDateFilter::from),
        field("to", &zeduv_data::data::stats::aggregation::AggregationDateFilter::to));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::AggregationQuery> =
    record<zeduv_data::data::stats::aggregation::AggregationQuery>(
        "AggregationQuery", "zeduv_data::data::stats::aggregation",
        field("period", &zeduv_data::data::stats::aggregation::AggregationQuery::period),
        field("created_date_filter", &zeduv_data::data::stats::aggregation::AggregationQuery::created_date_filter));

template <>
inline const auto description<zeduv_data::data::stats::aggregation::AggregationStats> =
    record<zeduv_data::data::stats::aggregation::AggregationStats>(
        "AggregationStats", "zeduv_data::data::stats::aggregation",
        field("total", &zeduv_data::data::stats::aggregation::AggregationStats::total),
        field("period_groups", &zeduv_data::data::stats::aggregation::AggregationStats::period_groups));

}  // namespace platform::json
