// Statistics by period: period keys in several zones (clock changes included), group sums and
// breath cycles, the as-of date, local day bounds, and the frame the four read commands share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stats_support.hpp"
#include "zeduv_data/data/stats/insights.hpp"
#include "zeduv_data/data/stats/streaks.hpp"

namespace {

using namespace zeduv_data::data::stats::testing;
using namespace zeduv_data::data::stats::aggregation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using zeduv_data::data::testing::LogCapture;
using P = AggregationPeriod;

// The key is the local date on which the period begins, written as midnight UTC, not the instant
// of local midnight. At UTC+02:00 a start of 23:30Z on 9 March is 01:30 on the 10th, so its day
// key is the 10th. Weeks begin on Monday and run across a year's end: Tuesday 31 December 2024
// belongs to the week of the 30th. DiscreteSession keeps the start itself, milliseconds included.
TEST(Aggregation, PeriodKeysAreLocalDatesAsUtcMidnights) {
    // The Etc names turn the sign round: Etc/GMT-2 is ahead of UTC. The last rows reach the ends
    // of the calendar: 03:00Z on 1 January of year 1 is still the evening before in Havana, so the
    // key falls in year 0.
    const struct {
        std::string_view zone;
        AggregationPeriod period;
        std::string_view start, key;
    } cases[] = {
        {"Etc/GMT-2", P::Day, "2025-03-09T23:30:00Z", "2025-03-10T00:00:00Z"},  // UTC+02:00
        {"Etc/GMT+5", P::Day, "2025-03-10T03:00:00Z", "2025-03-09T00:00:00Z"},  // UTC-05:00
        {"Etc/UTC", P::Week, "2025-03-16T23:59:59.999Z", "2025-03-10T00:00:00Z"},
        {"Etc/UTC", P::Week, "2025-03-10T00:00:00Z", "2025-03-10T00:00:00Z"},
        {"Etc/UTC", P::Week, "2025-03-17T00:00:00Z", "2025-03-17T00:00:00Z"},
        {"Etc/UTC", P::Month, "2025-03-31T12:00:00Z", "2025-03-01T00:00:00Z"},
        {"Etc/UTC", P::Year, "2025-03-31T12:00:00Z", "2025-01-01T00:00:00Z"},
        {"Etc/UTC", P::Week, "2024-12-31T12:00:00Z", "2024-12-30T00:00:00Z"},
        {"Etc/UTC", P::Day, "2024-02-29T23:00:00Z", "2024-02-29T00:00:00Z"},
        {"Europe/Helsinki", P::DiscreteSession, "2025-03-10T10:00:00.250Z", "2025-03-10T10:00:00.250Z"},
        // Havana jumps from 00:00 to 01:00 on 9 March 2025 and shows midnight twice on 2 November.
        {"America/Havana", P::Day, "2025-03-09T04:30:00Z", "2025-03-08T00:00:00Z"},
        {"America/Havana", P::Day, "2025-03-09T05:00:00Z", "2025-03-09T00:00:00Z"},
        {"America/Havana", P::Day, "2025-11-02T04:30:00Z", "2025-11-02T00:00:00Z"},
        {"America/Havana", P::Day, "2025-11-02T05:30:00Z", "2025-11-02T00:00:00Z"},
        {"America/Havana", P::Day, "2025-11-02T03:59:59Z", "2025-11-01T00:00:00Z"},
        {"America/Havana", P::Month, "2025-03-01T04:59:59Z", "2025-02-01T00:00:00Z"},
        {"America/Havana", P::Year, "0001-01-01T03:00:00Z", "0000-01-01T00:00:00Z"},
        {"America/Havana", P::Week, "9999-12-31T23:59:59Z", "9999-12-27T00:00:00Z"},
    };
    // Keys depend on the local date, not the offset: the two readings of 00:30 on 2 November in
    // Havana, 04:30Z at UTC-4 and 05:30Z at UTC-5, share one key.
    for (const auto& c : cases)
        EXPECT_EQ(bucket(c.period, at(c.start), zone(c.zone)), at(c.key)) << c.zone << " " << c.start;
}

// The first inhale or exhale of a sequence sets the opening kind, and a phase of the other kind
// closes a cycle if its rate is exactly 1: neither 0.99 nor 1.2 does. Holds and countdowns do not
// open one, so hold, exhale, inhale counts 1. Inhale, exhale, inhale, exhale counts 2.
TEST(Aggregation, GroupSumsCountFullyBreathedCyclesOfTheOtherKind) {
    const struct {
        std::string_view name;
        std::vector<Phase> phases;
        std::uint32_t cycles;
        // Seconds are duration times rate: 4000 ms at 0.99 add 3.96 s, and 1000 ms at 1.2 add 1.2
        // s, since the rate is not capped here. A countdown goes into none of the four sums.
        double inhale, hold_in, exhale, hold_out;
    } cases[] = {
        {"inhale, hold, exhale, hold",
         {{kInhale, 4000, 1.0}, {kHoldIn, 1000, 1.0}, {kExhale, 4000, 1.0}, {kHoldOut, 2000, 1.0}},
         1,
         4,
         1,
         4,
         2},
        {"exhale short of full", {{kInhale, 4000, 1.0}, {kExhale, 4000, 0.99}}, 0, 4, 0, 3.96, 0},
        {"opened by an exhale", {{kExhale, 4000, 1.0}, {kInhale, 4000, 1.0}}, 1, 4, 0, 4, 0},
        {"holds never open", {{kHoldIn, 1000, 1.0}, {kExhale, 1000, 1.0}, {kInhale, 1000, 1.0}}, 1, 1, 1, 1, 0},
        {"two cycles after a countdown",
         {{kCountdown, 3000, 1.0},
          {kInhale, 1000, 1.0},
          {kExhale, 1000, 1.0},
          {kInhale, 1000, 1.0},
          {kExhale, 1000, 1.0}},
         2,
         2,
         0,
         2,
         0},
        {"half an inhale, a countdown adds nothing", {{kCountdown, 3000, 1.0}, {kInhale, 4000, 0.5}}, 0, 2, 0, 0, 0},
        {"rates above 1 never close a cycle", {{kInhale, 1000, 1.0}, {kExhale, 1000, 1.2}}, 0, 1, 0, 1.2, 0},
        {"no inhale or exhale", {{kHoldIn, 1000, 1.0}, {kHoldOut, 1000, 1.0}}, 0, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        const Records records({session("2025-03-10T10:00:00Z", kFinished, c.phases)});
        const AggregationGroupStats s = aggregate_session_group(records.sessions());
        EXPECT_EQ(s.breath_cycle_count, c.cycles) << c.name;
        EXPECT_DOUBLE_EQ(s.inhalation_seconds_total, c.inhale) << c.name;
        EXPECT_DOUBLE_EQ(s.in_hold_seconds_total, c.hold_in) << c.name;
        EXPECT_DOUBLE_EQ(s.exhalation_seconds_total, c.exhale) << c.name;
        EXPECT_DOUBLE_EQ(s.out_hold_seconds_total, c.hold_out) << c.name;
    }
    // Cycles never span sequences: each sequence finds its own opening phase.
    BreathSessionStatsCreatePayload two = session("2025-03-10T10:00:00Z", kFinished, {{kInhale, 1000, 1.0}});
    // The first sequence has an inhale alone and gives 0. The second opens with its exhale and its
    // inhale closes the cycle, so the session has 1.
    two.sequences.list.push_back({{{kExhale, 1000, 1.0}, {kInhale, 1000, 1.0}}});
    EXPECT_EQ(aggregate_session_group(Records({two}).sessions()).breath_cycle_count, 1u);
}

TEST(Aggregation, PeriodsAscendWithTheirSumsAndATotalOfThem) {
    const cal::Zone utc = zone("Etc/UTC");
    // No sessions still give a full total of zeros: the completion rate is 0.0 rather than the
    // result of dividing by a count of 0. Comparing the whole text also pins the field names and
    // their order.
    EXPECT_EQ(
        pj::to_text(compute_stats_aggregation({}, P::Day, utc)),
        R"({"total":{"stats":{"completion_total":0.0,"finished_session_count_total":0,)"
        R"("skipped_session_count_total":0,"snoozed_session_count_total":0,"breath_cycle_count":0,)"
        R"("inhalation_seconds_total":0.0,"in_hold_seconds_total":0.0,"exhalation_seconds_total":0.0,)"
        R"("out_hold_seconds_total":0.0},"computed":{"session_count":0,"completion_rate":0.0}},"period_groups":{}})");

    // The latest session comes first, so the ascending periods below cannot come from the input
    // order.
    const Records records({
        session("2025-03-12T09:00:00Z", kSnoozed, {{kInhale, 2000, 0.25}}),
        session("2025-03-10T10:00:00Z", kFinished, {{kInhale, 4000, 1.0}, {kExhale, 4000, 1.0}}),
        session("2025-03-10T11:00:00Z", kSkipped, {{kInhale, 4000, 0.5}, {kExhale, 4000, 0.5}}),
    });
    const AggregationStats stats = compute_stats_aggregation(records.sessions(), P::Day, utc);
    // 11 March has no session and gets no empty entry.
    ASSERT_EQ(stats.period_groups.size(), 2u);
    const auto& first = stats.period_groups.begin();
    EXPECT_EQ(first->first, at("2025-03-10T00:00:00Z"));
    // The two sessions of 10 March complete 1 and 0.5, which gives 1.5 in all and a rate of 1.5 /
    // 2 = 0.75. The values are exact in binary, so plain equality works.
    EXPECT_EQ(first->second.stats.completion_total, 1.5);
    EXPECT_EQ(first->second.computed, (ComputedGroupStats{2, 0.75}));
    EXPECT_EQ(first->second.stats.breath_cycle_count, 1u);
    EXPECT_EQ(stats.total.stats.completion_total, 1.75);
    // The overall rate is weighted by sessions: 1.75 / 3, about 0.58. The mean of the two day
    // rates, 0.75 and 0.25, would be 0.5.
    EXPECT_EQ(stats.total.computed, (ComputedGroupStats{3, 1.75 / 3}));
    // All of 4 s, half of 4 s and a quarter of 2 s: 4 + 2 + 0.5.
    EXPECT_EQ(stats.total.stats.inhalation_seconds_total, 6.5);
    EXPECT_EQ(stats.total.stats.snoozed_session_count_total, 1u);
    EXPECT_THAT(pj::to_text(stats), ::testing::HasSubstr(R"("period_groups":{"2025-03-10T00:00:00Z":{"stats":)"));

    // Each start is its own entry; equal starts share one.
    const Records discrete(
        {session("2025-03-10T10:00:00.250Z"), session("2025-03-10T10:00:00.250Z"), session("2025-03-10T10:00:00Z")});
    const AggregationStats by_session = compute_stats_aggregation(discrete.sessions(), P::DiscreteSession, utc);
    ASSERT_EQ(by_session.period_groups.size(), 2u);
    // The last entry is the later key, 250 ms after the whole second, and holds the two equal
    // starts.
    EXPECT_EQ(by_session.period_groups.rbegin()->second.computed.session_count, 2u);
    EXPECT_THAT(pj::to_text(by_session), ::testing::HasSubstr(R"("2025-03-10T10:00:00.250Z":)"));
}

// The date is the local day that holds the filter's end, but no later than today. An end at local
// midnight counts as the day it begins: 5 March 00:00 gives 5 March. The end at 11 March 00:00
// gives the 10th because today is the 10th.
TEST(Aggregation, AsOfDateIsTodayOrTheDayOfTheFiltersEnd) {
    const cal::Zone helsinki = zone("Europe/Helsinki");  // UTC+02:00 in March
    const Instant now = at("2025-03-10T15:00:00+02:00");
    const Instant from = at("2025-03-01T00:00:00+02:00");
    const struct {
        std::optional<AggregationDateFilter> filter;
        std::string_view date;
    } cases[] = {
        {std::nullopt, "2025-03-10"},
        {AggregationDateFilter{from, at("2025-03-10T23:59:59.999+02:00")}, "2025-03-10"},
        {AggregationDateFilter{from, at("2025-03-11T00:00:00+02:00")}, "2025-03-10"},
        {AggregationDateFilter{from, at("2025-03-05T00:00:00+02:00")}, "2025-03-05"},
        {AggregationDateFilter{from, at("2025-03-04T23:00:00Z")}, "2025-03-05"},
    };
    // 23:00Z on 4 March is 01:00 on the 5th in Helsinki, so the day has to be taken in the zone,
    // not in UTC.
    for (const auto& c : cases) EXPECT_EQ(as_of_date(c.filter, now, helsinki), day(c.date)) << c.date;
}

// Bounds run from the first instant of the local date to the first instant of the next, so
// neighbouring days meet: 8 March in Havana ends at 05:00Z, where 9 March starts. Adding 24 hours
// to the start would not do: on 2 November that gives 04:00Z on the 3rd, which is still 23:00 on
// the 2nd.
TEST(Aggregation, LocalDayBoundsAcrossClockChanges) {
    // The row for year 1 uses Havana's local mean time, 5:29:28 behind UTC, so an offset need not
    // be whole minutes.
    const struct {
        std::string_view zone, date, start, end;
    } cases[] = {
        {"Europe/Helsinki", "2025-03-10", "2025-03-09T22:00:00Z", "2025-03-10T22:00:00Z"},
        {"America/Havana", "2025-03-08", "2025-03-08T05:00:00Z", "2025-03-09T05:00:00Z"},
        // Midnight skipped: the day starts at 01:00 (UTC-4) and lasts 23 hours.
        {"America/Havana", "2025-03-09", "2025-03-09T05:00:00Z", "2025-03-10T04:00:00Z"},
        // Midnight twice: the day starts at the first and lasts 25 hours.
        {"America/Havana", "2025-11-02", "2025-11-02T04:00:00Z", "2025-11-03T05:00:00Z"},
        // A date the zone skipped whole: empty bounds at the start of the next day.
        {"Pacific/Apia", "2011-12-29", "2011-12-29T10:00:00Z", "2011-12-30T10:00:00Z"},
        {"Pacific/Apia", "2011-12-30", "2011-12-30T10:00:00Z", "2011-12-30T10:00:00Z"},
        {"America/Havana", "0001-01-01", "0001-01-01T05:29:28Z", "0001-01-02T05:29:28Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local_day_bounds(day(c.date), zone(c.zone)), (DayBounds{at(c.start), at(c.end)}))
            << c.zone << " " << c.date;
}

// The frame of the four statistics read commands on a real store: each answers and logs one timing
// line with its target; a store that cannot be read fails each with the one fixed text and no
// timing line.
TEST(StatisticsCommands, ShareOneFrame) {
    StatsDatabase db;
    StreakSettings settings;
    const Clock clock = clock_at("2025-03-11T12:00:00Z");
    const cal::Zone utc = zone("Etc/UTC");
    db.record({session("2025-03-10T10:00:00Z"), session("2025-03-11T10:00:00Z")});
    // These are patterns because the milliseconds differ from run to run; the doubled backslashes
    // keep the square brackets literal.
    const std::vector<std::string> timing = {
        "INFO zeduv_data::data::stats::aggregation get_stats_aggregation\\[performance\\]: [0-9]+ms",
        "INFO zeduv_data::data::stats::aggregation get_streaks_aggregation\\[performance\\]: [0-9]+ms",
        "INFO zeduv_data::data::stats::aggregation get_todays_streak_completion_progress\\[performance\\]: [0-9]+ms",
        "INFO zeduv_data::data::stats::insights get_stats_insights\\[performance\\]: [0-9]+ms"};
    // Each answer as JSON text, or its error.
    auto text = [](const auto& answer) -> CommandResult<std::string> {
        if (!answer) return std::unexpected(answer.error());
        return pj::to_text(*answer);
    };
    auto answers = [&] {
        // A braced list is evaluated from left to right, so the commands run in the order written
        // here and their log lines can be matched in the order of the patterns.
        return std::vector<CommandResult<std::string>>{
            text(db.run(get_stats_aggregation(db.store, {P::Day, std::nullopt}, utc))),
            text(db.run(get_streaks_aggregation(db.store, settings, {std::nullopt}, clock, utc))),
            text(db.run(get_todays_streak_completion_progress(db.store, settings, clock, utc))),
            text(db.run(insights::get_stats_insights(db.store, {std::nullopt}, clock, utc)))};
    };
    {
        LogCapture log;
        for (const auto& answer : answers()) EXPECT_TRUE(answer) << answer.error();
        EXPECT_THAT(log.lines(), ElementsAre(MatchesRegex(timing[0]), MatchesRegex(timing[1]), MatchesRegex(timing[2]),
                                             MatchesRegex(timing[3])));
    }
    // Without the table the reads fail in SQLite, but callers get the fixed text and not SQLite's
    // message.
    db.outside("DROP TABLE breath_session_stats");
    {
        LogCapture log;
        for (const auto& answer : answers())
            EXPECT_EQ(answer, CommandResult<std::string>(std::unexpected("failed to connect to repository")));
        EXPECT_THAT(log.lines(), IsEmpty());
    }
}

// One session row an outside tool damaged: every read command answers with the other rows as
// though it were not there, and the log names the row and the cause once, not at every read.
TEST(StatisticsCommands, LeaveOutADamagedRowWithOneWarning) {
    // damage is the SET clause for row 2, cause the end of the warning it must bring. The first
    // JSON text stops after 76 characters with its lists still open, hence column 76. The first
    // three rows fail when text is turned into a value; in the last the column holds an integer,
    // so the type itself is refused.
    const struct {
        std::string_view damage, cause;
    } cases[] = {
        {R"(sequences = '[{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1.0}')",
         "Conversion error from type Text at index: 4, EOF while parsing a list at line 1 column 76"},
        {"started_date = '2025-03-11 25:00:00+00:00'",
         R"(Conversion error from type Text at index: 1, invalid date and time "2025-03-11 25:00:00+00:00")"},
        {"completion_type = 1", "Conversion error from type Text at index: 3, invalid BreathSessionCompletionType: 1"},
        {"sequences = 7", "Invalid column type Integer at index: 4, name: sequences"},
    };
    StreakSettings settings;
    const Clock clock = clock_at("2025-03-11T12:00:00Z");
    const cal::Zone utc = zone("Etc/UTC");
    const std::vector<BreathSessionStatsCreatePayload> others = {session("2025-03-10T10:00:00Z"),
                                                                 session("2025-03-11T09:00:00Z", kSkipped)};
    // Seven texts per call: three commands without a range and again for 11 March, the day of the
    // damaged row, then today's progress, which takes no range. value() throws on an error, so a
    // command that fails over the row cannot pass unnoticed.
    auto answers = [&](StatsDatabase& db) {
        std::vector<std::string> out;
        for (const auto& range :
             {std::optional<AggregationDateFilter>{},
              std::optional<AggregationDateFilter>{{at("2025-03-11T00:00:00Z"), at("2025-03-12T00:00:00Z")}}}) {
            out.push_back(pj::to_text(db.run(get_stats_aggregation(db.store, {P::Day, range}, utc)).value()));
            out.push_back(
                pj::to_text(db.run(get_streaks_aggregation(db.store, settings, {range}, clock, utc)).value()));
            out.push_back(pj::to_text(db.run(insights::get_stats_insights(db.store, {range}, clock, utc)).value()));
        }
        out.push_back(
            pj::to_text(db.run(get_todays_streak_completion_progress(db.store, settings, clock, utc)).value()));
        return out;
    };
    // The reference store holds the two sound sessions alone, so its answers show what leaving the
    // third one out means.
    StatsDatabase without;
    without.record(others);
    const std::vector<std::string> expected = answers(without);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        StatsDatabase db;
        // The session to damage must be stored second: the UPDATE below finds it by id 2, and a
        // new table numbers its rows from 1.
        db.record({others[0], session("2025-03-11T08:00:00Z"), others[1]});
        db.outside(fmt::format("UPDATE breath_session_stats SET {} WHERE id = 2", c.damage));
        LogCapture log;
        EXPECT_EQ(answers(db), expected);
        // The second round repeats the seven reads on the same store, which may add no further
        // warning.
        EXPECT_EQ(answers(db), expected);
        std::vector<std::string> warnings;
        // Timing lines are INFO and expected; a line of another level stays in the list and breaks
        // the match for a single warning.
        for (const auto& line : log.lines())
            if (!line.starts_with("INFO")) warnings.push_back(line);
        EXPECT_THAT(warnings,
                    ElementsAre("WARN zeduv_data::data::stats::stats_repository breath_session_stats row 2 left "
                                "out of the statistics: " +
                                std::string(c.cause)));
    }
}

}  // namespace
