/*
 * Derives habits and averages from the sessions of a chosen range: times of day, weekdays, active
 * days, consistency and breathing pace. One pass over the records gathers what needs the single
 * session, while the phase and count totals come from the aggregation code. The ratios are worked
 * out afterwards, each behind a check that its divisor isn't zero. The coroutines at the end
 * supply the records, the start of the range and the last date to count.
 */
#include "zeduv_data/data/stats/insights.hpp"

#include <set>

namespace zeduv_data::data::stats::insights {

namespace chr = std::chrono;
using stats::BreathSessionCompletionType;
using stats::SessionSummary;

namespace {

// Each range includes its start and excludes its end: 12:00 is 43200 seconds and counts as
// afternoon, 22:00 as night. Night wraps around midnight and lasts until 05:00, hence the final
// else.
void count_time_of_day(TimeOfDayCounts& counts, chr::seconds since_midnight) {
    const auto s = since_midnight.count();
    if (s >= 5 * 3600 && s < 12 * 3600) ++counts.morning;
    else if (s >= 12 * 3600 && s < 17 * 3600) ++counts.afternoon;
    else if (s >= 17 * 3600 && s < 22 * 3600) ++counts.evening;
    else ++counts.night;
}

}  // namespace

SessionInsights compute_session_insights(Sessions records, std::optional<chr::sys_days> range_start,
                                         chr::sys_days as_of, const Zone& zone) {
    const aggregation::AggregationGroupStats sums = aggregation::aggregate_session_group(records);
    SessionInsights out;
    double total = 0, longest = 0, partial_sum = 0;
    std::uint64_t partial_count = 0;
    std::optional<Instant> earliest;
    std::set<chr::sys_days> dates;
    std::optional<chr::sys_days> last_date;
    for (const SessionSummary* r : records) {
        const double b = r->breathing_seconds;
        total += b;
        if (b > longest) longest = b;
        if (!earliest || r->started_date < *earliest) earliest = r->started_date;
        // Splits the local time into its date and the time since midnight. Both use the wall clock
        // of the zone, so a late session counts for the day the user saw.
        const chr::local_seconds local = zone.to_local(r->started_date.seconds());
        const auto day = chr::floor<chr::days>(local);
        const chr::sys_days date{day.time_since_epoch()};
        count_time_of_day(out.time_of_day, local - day);
        // ISO numbering runs from Monday 1 to Sunday 7, so index 0 is Monday and 6 is Sunday.
        ++out.weekday_counts[chr::weekday(date).iso_encoding() - 1];
        // Records come in time order: a date mostly repeats the one before.
        if (date != last_date) {
            dates.insert(date);
            last_date = date;
        }
        // Skipped and snoozed sessions alike go into the average completion of partial sessions;
        // finished ones are left out.
        if (r->completion_type != BreathSessionCompletionType::Finished) {
            partial_sum += r->completion;
            ++partial_count;
        }
    }
    const auto cycles = sums.breath_cycle_count;
    // All four phases divided by the number of cycles: 240 seconds over 20 cycles give 12 seconds
    // per breath, and so 5 breaths per minute below.
    if (cycles > 0)
        out.avg_breath_seconds = (sums.in_hold_seconds_total + sums.inhalation_seconds_total +
                                  sums.exhalation_seconds_total + sums.out_hold_seconds_total) /
                                 static_cast<double>(cycles);
    out.active_days = static_cast<std::uint32_t>(dates.size());
    // Without a chosen range the span begins at the first day with a session. With neither a range
    // nor records there is no start, and span and consistency keep their defaults.
    const std::optional<chr::sys_days> start = range_start     ? range_start
                                               : dates.empty() ? std::nullopt
                                                               : std::optional(*dates.begin());
    if (start) {
        const auto n = (as_of - *start).count();
        // Both ends count: from the 1st to the 7th, n is 6 and the span 7 days. A start on or
        // after as_of gives 1, which also keeps the division below away from zero.
        out.span_days = n > 0 ? static_cast<std::uint32_t>(n + 1) : 1;
        // The cap matters when there are more active days than the span holds, for example 2
        // active days in a span of 1.
        out.consistency = std::min(1.0, static_cast<double>(out.active_days) / static_cast<double>(out.span_days));
    }
    if (out.avg_breath_seconds > 0) out.breaths_per_minute = 60.0 / out.avg_breath_seconds;
    if (sums.inhalation_seconds_total > 0)
        out.exhale_inhale_ratio = sums.exhalation_seconds_total / sums.inhalation_seconds_total;
    out.totals = aggregation::with_computed(sums);
    const std::uint32_t c = out.totals.computed.session_count;
    if (c != 0) {
        // Averages run over every session, partial ones included.
        out.avg_session_seconds = total / static_cast<double>(c);
        out.avg_breaths_per_session = static_cast<double>(cycles) / static_cast<double>(c);
    }
    if (partial_count > 0) out.partial_completion_avg = partial_sum / static_cast<double>(partial_count);
    out.first_session_date = earliest;
    out.total_breathing_seconds = total;
    out.longest_session_seconds = longest;
    return out;
}

boost::asio::awaitable<AggregationResult<SessionInsights>> run_stats_insights(const SessionStatsStore& repo,
                                                                              const InsightsQuery& query,
                                                                              const Clock& clock, const Zone& zone) {
    const auto started = chr::steady_clock::now();
    co_return co_await aggregation::frame::read_and_compute(
        repo, kTarget, "get_stats_insights", started, [&] { return query.created_date_filter; },
        [&](Sessions records) {
            const auto& filter = query.created_date_filter;
            // An absent filter leaves this empty, which makes the computation start at the first
            // recorded day.
            std::optional<chr::sys_days> range_start;
            if (filter) range_start = zone.local_date(filter->from);
            // The clock is read in this callback, once the records are there, and the date is
            // limited to today even if the filter ends later.
            const chr::sys_days as_of = aggregation::as_of_date(filter, clock(), zone);
            return compute_session_insights(records, range_start, as_of, zone);
        });
}

// Owns the query for as long as the inner coroutine refers to it; the store, clock and zone must
// be kept alive by the caller.
boost::asio::awaitable<CommandResult<SessionInsights>> get_stats_insights(const SessionStatsStore& repo,
                                                                          InsightsQuery query, const Clock& clock,
                                                                          const Zone& zone) {
    co_return aggregation::frame::answer(co_await run_stats_insights(repo, query, clock, zone));
}

}  // namespace zeduv_data::data::stats::insights
