/*
 * Turns session records into streaks, runs of practised days joined by permitted rest days, and
 * picks the current and the longest. Records are summed per day in the given zone, then one of two
 * walks, chosen by the break-day rule, grows a single open streak and stores it when a day breaks
 * it. A streak still alive at the end of a walk is stored last, where current_streak looks for it.
 * The coroutines at the end feed these steps from the settings and the store.
 */
#include "zeduv_data/data/stats/streaks.hpp"

#include <algorithm>

namespace zeduv_data::data::stats::aggregation {

namespace chr = std::chrono;
using chr::sys_days;

namespace {

// Dates the calendar can name (years -32767 to 32767).
constexpr sys_days kFirstDay = sys_days(chr::year::min() / chr::January / 1);
constexpr sys_days kLastDay = sys_days(chr::year::max() / chr::December / 31);
bool in_calendar(sys_days d) { return d >= kFirstDay && d <= kLastDay; }

// ISO counts Monday as 1 and Sunday as 7; less 1, this matches the indexes that parse_weekday
// casts from.
Weekday weekday_of(sys_days d) { return static_cast<Weekday>(chr::weekday(d).iso_encoding() - 1); }

sys_days date_of(const StreakDay& day) { return day.date().utc_date(); }

StreakDay practiced(sys_days d, const AggregationGroupStats& s) {
    return StreakDay::Practiced{day_key(d), with_computed(s)};
}
StreakDay rest(sys_days d, const AggregationGroupStats* s) {
    return StreakDay::Rest{day_key(d), s ? std::optional(with_computed(*s)) : std::nullopt};
}

}  // namespace

bool has_practiced_days(const Streak& streak) {
    return std::any_of(streak.begin(), streak.end(), [](const StreakDay& d) { return d.practiced(); });
}

// Strips trailing rest days, so what is stored ends on a practised day, and nothing is stored if
// none is left. The reset is needed because the walks go on using open, whose content is
// unspecified after the move.
void close_streak(std::vector<Streak>& streaks, Streak& open) {
    while (!open.empty() && !open.back().practiced()) open.pop_back();
    if (open.empty()) return;
    streaks.push_back(std::move(open));
    open = Streak{};
}

bool is_break_day(const FixedRestDays& rule, sys_days date) {
    return std::find(rule.rest_days.begin(), rule.rest_days.end(), weekday_of(date)) != rule.rest_days.end();
}

// Seven steps cover each weekday once, so nullopt means that all are rest days or that the
// calendar ends first. With weekends free, a Friday gives Monday.
std::optional<sys_days> next_required_day(const FixedRestDays& rule, sys_days date) {
    for (int k = 1; k <= 7; ++k) {
        const sys_days d = date + chr::days(k);
        if (!in_calendar(d)) continue;
        if (!is_break_day(rule, d)) return d;
    }
    return std::nullopt;
}

// The next required day can still be practised, so it counts as alive: a streak ending on Friday
// with weekends free lives on Monday and is dead on Tuesday.
bool is_alive(const FixedRestDays& rule, sys_days as_of, const Streak& streak) {
    if (streak.empty()) return false;
    const auto next = next_required_day(rule, date_of(streak.back()));
    return next && *next >= as_of;
}

// The walk adds a rest day for each tolerated skip before as_of, so a streak within its allowance
// reaches at least yesterday.
bool is_alive(const DynamicSkipDays&, sys_days as_of, const Streak& streak) {
    if (streak.empty()) return false;
    const sys_days last = date_of(streak.back());
    return last == as_of || last == as_of - chr::days(1);
}

// Tests the last streak again, because the walks store broken ones in the same list. The pointer
// leads into streaks and is of no use once that list is moved.
const Streak* current_streak(const Streaks& streaks, const BreakDayCriteria& break_days, sys_days as_of) {
    if (streaks.streaks.empty()) return nullptr;
    const Streak& last = streaks.streaks.back();
    const bool alive = std::visit([&](const auto& rule) { return is_alive(rule, as_of, last); },
                                  static_cast<const BreakDayCriteria::variant&>(break_days));
    return alive ? &last : nullptr;
}

StreaksAggregation StreaksAggregation::make(Streaks streaks, const BreakDayCriteria& break_days, sys_days as_of) {
    StreaksAggregation out;
    if (const Streak* current = current_streak(streaks, break_days, as_of)) out.computed.current_streak = *current;
    // Length includes rest days, and >= lets the later of two equal streaks win. The copies must
    // be made before streaks is moved into out.
    const Streak* longest = nullptr;
    for (const Streak& s : streaks.streaks)
        if (!longest || s.size() >= longest->size()) longest = &s;
    if (longest) out.computed.longest_streak = *longest;
    out.streaks = std::move(streaks);
    return out;
}

bool is_met(const StreakMinCompletion& min_completion, const AggregationGroupStats& day) {
    const ComputedGroupStats computed = compute(day);
    // Needed for a target of 0, which a day without sessions would otherwise meet.
    if (computed.session_count == 0) return false;
    struct Visit {
        const AggregationGroupStats& day;
        const ComputedGroupStats& computed;
        bool operator()(const StreakMinCompletion::CompletionRate& t) const {
            return computed.completion_rate >= t.value;
        }
        bool operator()(const StreakMinCompletion::BreathCycles& t) const { return day.breath_cycle_count >= t.value; }
        bool operator()(const StreakMinCompletion::MinSessionCount& t) const {
            return day.finished_session_count_total >= t.value;
        }
    };
    return std::visit(Visit{day, computed}, static_cast<const StreakMinCompletion::variant&>(min_completion));
}

DaySums group_by_day(Sessions records, const Zone& zone) {
    DaySums days;
    for (const auto& [key, list] : group_by_period(records, zone, [](const SessionSummary&r, const Zone&z) {
             return bucket(AggregationPeriod::Day, r.started_date, z);
         }))
        days.emplace_hint(days.end(), key.utc_date(), aggregate_session_group(list));
    return days;
}

Streaks aggregate_session_streaks_with_fixed_rest_days(const DaySums& days, const StreakMinCompletion& min_completion,
                                                       const FixedRestDays& rule, sys_days as_of) {
    Streaks out;
    Streak open;
    for (const auto& [d, sums] : days) {
        if (!open.empty()) {
            const sys_days last = date_of(open.back());
            const auto next = next_required_day(rule, last);
            // If d is no later than the next required day, the days between are all rest days.
            // With weekends free, Friday to Monday gains Saturday and Sunday, while Friday to
            // Tuesday misses Monday and closes the streak.
            if (last < d && next && d <= *next) {
                for (sys_days gap = last + chr::days(1); gap < d; gap += chr::days(1))
                    open.push_back(rest(gap, nullptr));
            } else {
                close_streak(out.streaks, open);
            }
        }
        // A break day is kept as rest even if its sessions meet the target, and it can't start a
        // streak. A required day that falls short closes the open one.
        const bool break_day = is_break_day(rule, d);
        if (break_day && has_practiced_days(open)) open.push_back(rest(d, &sums));
        else if (!break_day && is_met(min_completion, sums)) open.push_back(practiced(d, sums));
        else close_streak(out.streaks, open);
    }
    // A living streak is filled with rest up to the day before as_of and bypasses close_streak,
    // which would strip those days. Practised on Friday and asked on Sunday, it gains Saturday.
    if (is_alive(rule, as_of, open)) {
        for (sys_days gap = date_of(open.back()) + chr::days(1); gap < as_of; gap += chr::days(1))
            open.push_back(rest(gap, nullptr));
        out.streaks.push_back(std::move(open));
    } else {
        close_streak(out.streaks, open);
    }
    return out;
}

Streaks aggregate_session_streaks_with_dynamic_skip_days(const DaySums& days, const StreakMinCompletion& min_completion,
                                                         const DynamicSkipDays& rule, sys_days as_of) {
    Streaks out;
    if (days.empty()) return out;
    const sys_days first = days.begin()->first;
    const sys_days last = std::max(days.rbegin()->first, as_of);
    Streak open;
    std::uint32_t skipped = 0;
    // The open streak holds a practised day (it can only start with one).
    auto open_has_practiced = [&] { return !open.empty(); };
    auto next_with_sessions = days.begin();
    // Visits days without sessions too, since they count as skipped. The end test stands at the
    // bottom so that the last day is handled and d doesn't step past the calendar.
    for (sys_days d = first;; d += chr::days(1)) {
        const AggregationGroupStats* sums = nullptr;
        if (next_with_sessions != days.end() && next_with_sessions->first == d) sums = &(next_with_sessions++)->second;
        // The allowance runs from Monday to Sunday, so a weekend's skips don't weigh on the next
        // week.
        if (chr::weekday(d) == chr::Monday) skipped = 0;
        // An unmet as_of is not counted as a skip, as it may still be practised. Days before a
        // streak begins cost nothing.
        if (sums && is_met(min_completion, *sums)) {
            open.push_back(practiced(d, *sums));
        } else if (open_has_practiced() && d != as_of) {
            open.push_back(rest(d, sums));
            ++skipped;
        }
        // The day over the allowance is already in open as rest, and close_streak strips it. With
        // allowed at 2, practice on Monday and skips from Tuesday to Thursday leave Monday alone.
        if (skipped > rule.allowed) {
            skipped = 0;
            close_streak(out.streaks, open);
        }
        if (d >= last || !in_calendar(d + chr::days(1))) break;
    }
    if (is_alive(rule, as_of, open)) out.streaks.push_back(std::move(open));
    else close_streak(out.streaks, open);
    return out;
}

Streaks aggregate_session_streaks(const SessionStreakCriteria& criteria, Sessions records, sys_days as_of,
                                  const Zone& zone) {
    const DaySums days = group_by_day(records, zone);
    return std::visit(
        [&](const auto& rule) {
            using Rule = std::decay_t<decltype(rule)>;
            if constexpr (std::is_same_v<Rule, FixedRestDays>)
                return aggregate_session_streaks_with_fixed_rest_days(days, criteria.min_completion, rule, as_of);
            else return aggregate_session_streaks_with_dynamic_skip_days(days, criteria.min_completion, rule, as_of);
        },
        static_cast<const BreakDayCriteria::variant&>(criteria.break_days));
}

boost::asio::awaitable<AggregationResult<StreaksAggregation>> run_streaks_aggregation(
    const SessionStatsStore& repo, const settings::SettingsAccess& settings, const StreakQuery& query,
    const Clock& clock, const Zone& zone) {
    const auto started = chr::steady_clock::now();
    const SessionStreakCriteria criteria = settings.streak_criteria();
    co_return co_await frame::read_and_compute(
        repo, kTarget, "get_streaks_aggregation", started, [&] { return query.created_date_filter; },
        [&](Sessions records) {
            // One as_of serves both calls; two clock reads around midnight could make them
            // disagree about the day.
            const sys_days as_of = as_of_date(query.created_date_filter, clock(), zone);
            return StreaksAggregation::make(aggregate_session_streaks(criteria, records, as_of, zone),
                                            criteria.break_days, as_of);
        });
}

// Taking query by value keeps it in this coroutine's frame while run_streaks_aggregation refers to
// it. The arguments passed by reference must outlive the awaitable.
boost::asio::awaitable<CommandResult<StreaksAggregation>> get_streaks_aggregation(
    const SessionStatsStore& repo, const settings::SettingsAccess& settings, StreakQuery query, const Clock& clock,
    const Zone& zone) {
    co_return frame::answer(co_await run_streaks_aggregation(repo, settings, query, clock, zone));
}

boost::asio::awaitable<AggregationResult<SessionsStreakCriteriaCompletionProgress>>
run_todays_streak_completion_progress_aggregation(const SessionStatsStore& repo,
                                                  const settings::SettingsAccess& settings, const Clock& clock,
                                                  const Zone& zone) {
    const auto started = chr::steady_clock::now();
    const SessionStreakCriteria criteria = settings.streak_criteria();
    co_return co_await frame::read_and_compute(
        repo, kTarget, "get_todays_streak_completion_progress", started,
        [&] {
            // With the filter set to today's bounds in zone, the records are summed as one group,
            // without group_by_day. The break-day rule plays no part in this progress.
            const DayBounds today = local_day_bounds(zone.local_date(clock()), zone);
            return std::optional(AggregationDateFilter{today.start, today.end});
        },
        [&](Sessions records) { return criteria.calculate_sessions_progress(aggregate_session_group(records)); });
}

boost::asio::awaitable<CommandResult<SessionsStreakCriteriaCompletionProgress>> get_todays_streak_completion_progress(
    const SessionStatsStore& repo, const settings::SettingsAccess& settings, const Clock& clock, const Zone& zone) {
    co_return frame::answer(co_await run_todays_streak_completion_progress_aggregation(repo, settings, clock, zone));
}

}  // namespace zeduv_data::data::stats::aggregation
