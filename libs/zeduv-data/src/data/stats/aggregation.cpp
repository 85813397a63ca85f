/*
 * Sums up breathing sessions per local day, week, month or year, or per single session, and over
 * the whole selection. Each record is given a key by bucket, grouped under it and added up; the
 * group sums are then added to the total. The two coroutines at the end wrap this computation: one
 * reads the records and computes, the other turns the result into the command's answer. All
 * calendar decisions go through the given zone, so the same records can fall into other groups in
 * another zone.
 */
#include "zeduv_data/data/stats/aggregation.hpp"

namespace zeduv_data::data::stats::aggregation {

namespace chr = std::chrono;
using platform::calendar::LocalInstants;
using stats::BreathSessionCompletionType;

Instant bucket(AggregationPeriod period, Instant start, const Zone& zone) {
    // Uses the start instant itself as the key, so no date is needed, and sessions with the same
    // start share a group.
    if (period == AggregationPeriod::DiscreteSession) return start;
    const chr::sys_days d = zone.local_date(start);
    switch (period) {
        case AggregationPeriod::Day: return day_key(d);
        case AggregationPeriod::Week: {
            // Monday is 1 in the ISO numbering, Sunday 7.
            const unsigned after_monday = chr::weekday(d).iso_encoding() - 1;
            // Moves back to the Monday of the same week. For Wednesday the 15th the ISO number is
            // 3, after_monday is 2 and the key is that of Monday the 13th; for a Monday nothing is
            // subtracted.
            return day_key(d - chr::days(after_monday));
        }
        case AggregationPeriod::Month: {
            const chr::year_month_day ymd(d);
            return day_key(chr::sys_days(ymd.year() / ymd.month() / 1));
        }
        case AggregationPeriod::Year: return day_key(chr::sys_days(chr::year_month_day(d).year() / chr::January / 1));
        case AggregationPeriod::DiscreteSession: break;
    }
    return start;
}

// Groups pointers and copies no record, so the records must outlive the returned groups. `last`
// merely saves a search: a record out of order still lands in the right group, because try_emplace
// returns the existing entry when the key is already there.
PeriodGroups group_by_period(Sessions records, const Zone& zone,
                             const std::function<Instant(const SessionSummary&, const Zone&)>& key) {
    PeriodGroups groups;
    PeriodGroups::iterator last = groups.end();
    for (const SessionSummary* record : records) {
        const Instant k = key(*record, zone);
        // Records come in time order, so a key mostly repeats the one before.
        if (last == groups.end() || last->first != k) last = groups.try_emplace(k).first;
        last->second.push_back(record);
    }
    return groups;
}

// Plain sums over the group; an empty group returns the default values. A field added here must
// also be added in add_group, or it will be missing from the total.
AggregationGroupStats aggregate_session_group(Sessions group) {
    AggregationGroupStats s;
    for (const SessionSummary* r : group) {
        s.completion_total += r->completion;
        switch (r->completion_type) {
            case BreathSessionCompletionType::Finished: ++s.finished_session_count_total; break;
            case BreathSessionCompletionType::Skipped: ++s.skipped_session_count_total; break;
            case BreathSessionCompletionType::Snoozed: ++s.snoozed_session_count_total; break;
        }
        s.breath_cycle_count += r->breath_cycle_count;
        s.inhalation_seconds_total += r->inhalation_seconds;
        s.in_hold_seconds_total += r->in_hold_seconds;
        s.exhalation_seconds_total += r->exhalation_seconds;
        s.out_hold_seconds_total += r->out_hold_seconds;
    }
    return s;
}

void add_group(AggregationGroupStats& total, const AggregationGroupStats& g) {
    total.completion_total += g.completion_total;
    total.finished_session_count_total += g.finished_session_count_total;
    total.skipped_session_count_total += g.skipped_session_count_total;
    total.snoozed_session_count_total += g.snoozed_session_count_total;
    total.breath_cycle_count += g.breath_cycle_count;
    total.inhalation_seconds_total += g.inhalation_seconds_total;
    total.in_hold_seconds_total += g.in_hold_seconds_total;
    total.exhalation_seconds_total += g.exhalation_seconds_total;
    total.out_hold_seconds_total += g.out_hold_seconds_total;
}

// The total is built from the raw sums of the groups, which spares a second pass over the records.
// with_computed comes last for each group and for the total, because figures derived from sums,
// such as averages, can't simply be added up.
AggregationStats compute_stats_aggregation(Sessions records, AggregationPeriod period, const Zone& zone) {
    const PeriodGroups groups = group_by_period(
        records, zone, [period](const SessionSummary& r, const Zone& z) { return bucket(period, r.started_date, z); });
    AggregationStats out;
    AggregationGroupStats total;
    for (const auto& [key, list] : groups) {
        const AggregationGroupStats sums = aggregate_session_group(list);
        add_group(total, sums);
        // The groups are visited in key order, so each new key belongs at the end and the hint
        // saves the search.
        out.period_groups.emplace_hint(out.period_groups.end(), key, with_computed(sums));
    }
    out.total = with_computed(total);
    return out;
}

// The last date that statistics should count up to: the end of the filter, but no later than
// today, so days still to come don't weigh in.
chr::sys_days as_of_date(const std::optional<AggregationDateFilter>& filter, Instant now, const Zone& zone) {
    const chr::sys_days today = zone.local_date(now);
    if (!filter) return today;
    return std::min(zone.local_date(filter->to), today);
}

namespace {

Instant start_of(chr::sys_days date, const Zone& zone) {
    const chr::local_seconds midnight{chr::local_days{date.time_since_epoch()}};
    const LocalInstants at_midnight = zone.instants_at(midnight);
    if (at_midnight.kind != LocalInstants::Kind::Skipped) return Instant(at_midnight.first);
    // Midnight skipped: 01:00, or when that is skipped too, the first instant after the jump.
    return Instant(zone.instants_at(midnight + chr::hours(1)).first);
}

}  // namespace

// The end is the start of the next date and not the start plus 24 hours, so a day on which the
// clocks change gets its real length, such as 23 or 25 hours.
DayBounds local_day_bounds(chr::sys_days date, const Zone& zone) {
    return {start_of(date, zone), start_of(date + chr::days(1), zone)};
}

boost::asio::awaitable<AggregationResult<AggregationStats>> run_stats_aggregation(const SessionStatsStore& repo,
                                                                                  const AggregationQuery& query,
                                                                                  const Zone& zone) {
    const auto started = chr::steady_clock::now();
    // The lambdas hold references into this coroutine and its arguments. Awaiting the call here
    // keeps them valid until the computation is done.
    co_return co_await frame::read_and_compute(
        repo, kTarget, "get_stats_aggregation", started, [&] { return query.created_date_filter; },
        [&](Sessions records) { return compute_stats_aggregation(records, query.period, zone); });
}

// The query is taken by value so that it lives in this coroutine's frame while the inner one
// refers to it. The store and the zone are references, which the caller must keep alive until the
// coroutine ends.
boost::asio::awaitable<CommandResult<AggregationStats>> get_stats_aggregation(const SessionStatsStore& repo,
                                                                              AggregationQuery query,
                                                                              const Zone& zone) {
    co_return frame::answer(co_await run_stats_aggregation(repo, query, zone));
}

}  // namespace zeduv_data::data::stats::aggregation
