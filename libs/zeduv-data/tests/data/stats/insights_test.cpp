// Insights of a range: breathing time and rhythm, time of day and weekday in the local zone, the
// days of the range, partial completions; the query readers of the four statistics commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/json/reflect.hpp"
#include "stats_support.hpp"

namespace {

using namespace zeduv_data::data::stats::testing;
using namespace zeduv_data::data::stats::insights;
using aggregation::AggregationQuery;
using aggregation::StreakQuery;

// Computes the insights of the given sessions. start and as_of are local dates; no start means no
// range, and the span then counts from the first session. The dates do not filter the sessions, so
// a case can hold more active days than its span.
SessionInsights compute(const std::vector<BreathSessionStatsCreatePayload>& sessions,
                        std::optional<std::string_view> start, std::string_view as_of,
                        std::string_view zone_name = "Etc/UTC") {
    const Records records(sessions);
    return compute_session_insights(records.sessions(), start ? std::optional(day(*start)) : std::nullopt, day(as_of),
                                    zone(zone_name));
}

TEST(Insights, WithoutRecords) {
    // Without a range or a session there is no day to count from, so the span is 0, and the
    // averages, ratios and consistency are 0.0 in place of a division by 0. The first session's
    // date is null instead of an invented one.
    EXPECT_EQ(pj::to_text(compute({}, std::nullopt, "2025-03-10")),
              R"({"totals":{"stats":{"completion_total":0.0,"finished_session_count_total":0,)"
              R"("skipped_session_count_total":0,"snoozed_session_count_total":0,"breath_cycle_count":0,)"
              R"("inhalation_seconds_total":0.0,"in_hold_seconds_total":0.0,"exhalation_seconds_total":0.0,)"
              R"("out_hold_seconds_total":0.0},"computed":{"session_count":0,"completion_rate":0.0}},)"
              R"("total_breathing_seconds":0.0,"avg_session_seconds":0.0,"longest_session_seconds":0.0,)"
              R"("avg_breaths_per_session":0.0,"first_session_date":null,"exhale_inhale_ratio":0.0,)"
              R"("avg_breath_seconds":0.0,"breaths_per_minute":0.0,)"
              R"("time_of_day":{"morning":0,"afternoon":0,"evening":0,"night":0},"weekday_counts":[0,0,0,0,0,0,0],)"
              R"("active_days":0,"span_days":0,"consistency":0.0,"partial_completion_avg":0.0})");
    // A range gives a span even without sessions, and both ends count: 4 to 10 March is 7 days.
    const SessionInsights week = compute({}, "2025-03-04", "2025-03-10");
    EXPECT_EQ(week.span_days, 7u);
    EXPECT_EQ(week.consistency, 0.0);
}

TEST(Insights, BreathingTimeAndRhythm) {
    const auto box = session("2025-03-10T10:00:00Z", kFinished,
                             {{kCountdown, 3000, 1.0},
                              {kInhale, 4000, 1.0},
                              {kHoldIn, 4000, 1.0},
                              {kExhale, 4000, 1.0},
                              {kHoldOut, 4000, 1.0}});
    // The 3 s countdown is left out, so breathing lasts 4 * 4 = 16 s, holds included. With one
    // cycle a breath is 16 s long and the rhythm 60 / 16 = 3.75 a minute.
    const SessionInsights one = compute({box}, std::nullopt, "2025-03-10");
    EXPECT_EQ(one.total_breathing_seconds, 16);
    EXPECT_EQ(one.avg_breath_seconds, 16);
    EXPECT_EQ(one.breaths_per_minute, 3.75);
    EXPECT_EQ(one.exhale_inhale_ratio, 1);
    EXPECT_EQ(one.avg_breaths_per_session, 1);
    EXPECT_EQ(one.longest_session_seconds, 16);
    EXPECT_EQ(one.avg_session_seconds, 16);

    // No cycle: no breath length and no rhythm; no inhale seconds: no ratio.
    const SessionInsights holds =
        compute({session("2025-03-10T10:00:00Z", kFinished, {{kExhale, 6000, 1.0}, {kHoldOut, 2000, 1.0}})},
                std::nullopt, "2025-03-10");
    EXPECT_EQ(holds.avg_breath_seconds, 0);
    EXPECT_EQ(holds.breaths_per_minute, 0);
    // The ratio is exhale over inhale; 6 / 0 would be infinity, and 0 is given instead.
    EXPECT_EQ(holds.exhale_inhale_ratio, 0);
    // Breathing time does not depend on a cycle: 6 + 2 s.
    EXPECT_EQ(holds.total_breathing_seconds, 8);

    // Partial completion counts skipped and snoozed sessions only; the first session is the earliest.
    const SessionInsights mixed =
        compute({session("2025-03-12T10:00:00Z", kSkipped, {{kInhale, 4000, 0.25}}),
                 session("2025-03-10T10:00:00.5Z", kFinished, {{kInhale, 4000, 1.0}, {kExhale, 8000, 1.0}}),
                 session("2025-03-11T10:00:00Z", kSnoozed, {{kInhale, 4000, 0.75}})},
                std::nullopt, "2025-03-12");
    // (0.25 + 0.75) / 2; with the finished session the mean would be 2 / 3.
    EXPECT_EQ(mixed.partial_completion_avg, 0.5);
    // The earliest start is in the middle of the list, so taking the first element would give 12
    // March. Its half second is kept.
    EXPECT_EQ(mixed.first_session_date, at("2025-03-10T10:00:00.5Z"));
    EXPECT_EQ(mixed.longest_session_seconds, 12);
    // The ratio is taken from the sums, not averaged per session: 8 s of exhale over 1 + 4 + 3 = 8
    // s of inhale.
    EXPECT_EQ(mixed.exhale_inhale_ratio, 8.0 / 8.0);
    EXPECT_EQ(mixed.totals.computed.session_count, 3u);
    // One cycle over three sessions: the two without a cycle count in the divisor.
    EXPECT_EQ(mixed.avg_breaths_per_session, 1.0 / 3);
}

// The parts of the day begin at 05:00, 12:00, 17:00 and 22:00 local time, start included and end
// excluded, and night runs past midnight to 05:00. The rows sit on both sides of each boundary:
// 11:59:59 is morning, 12:00:00 afternoon.
TEST(Insights, TimeOfDayAndWeekdayAreLocal) {
    const struct {
        std::string_view start, zone;
        // Counts in the order morning, afternoon, evening, night.
        TimeOfDayCounts part;
        std::size_t weekday;  // Monday 0
    } cases[] = {
        {"2025-03-10T04:59:59.999Z", "Etc/UTC", {0, 0, 0, 1}, 0}, {"2025-03-10T22:00:00Z", "Etc/UTC", {0, 0, 0, 1}, 0},
        {"2025-03-10T05:00:00Z", "Etc/UTC", {1, 0, 0, 0}, 0},     {"2025-03-10T11:59:59Z", "Etc/UTC", {1, 0, 0, 0}, 0},
        {"2025-03-10T12:00:00Z", "Etc/UTC", {0, 1, 0, 0}, 0},     {"2025-03-10T16:59:59Z", "Etc/UTC", {0, 1, 0, 0}, 0},
        {"2025-03-10T17:00:00Z", "Etc/UTC", {0, 0, 1, 0}, 0},     {"2025-03-10T21:59:59Z", "Etc/UTC", {0, 0, 1, 0}, 0},
        {"2025-03-09T23:30:00Z", "Etc/GMT-2", {0, 0, 0, 1}, 0},  // Sunday in UTC, 01:30 on Monday at UTC+02:00
        {"2025-03-16T23:30:00Z", "Etc/UTC", {0, 0, 0, 1}, 6},
    };
    for (const auto& c : cases) {
        const SessionInsights i = compute({session(c.start)}, std::nullopt, "2025-03-20", c.zone);
        EXPECT_EQ(i.time_of_day, c.part) << c.start;
        // Zero-filled first, so the comparison also shows that no other weekday was counted.
        std::array<std::uint32_t, 7> weekdays{};
        weekdays[c.weekday] = 1;
        EXPECT_EQ(i.weekday_counts, weekdays) << c.start;
    }
}

// Active days are distinct local dates with a session: 6 March has two sessions and counts once,
// so 3 of 7. The span includes both ends: 5 to 10 March is 6 days. A start after as_of still gives
// a span of 1, so it is neither 0 nor negative as a divisor. Consistency stops at 1: 2 active days
// over a span of 1 would otherwise be 2.
TEST(Insights, ActiveDaysSpanAndConsistency) {
    const struct {
        std::string_view name;
        std::vector<BreathSessionStatsCreatePayload> sessions;
        std::optional<std::string_view> start;
        std::string_view as_of;
        std::uint32_t active, span;
        double consistency;
    } cases[] = {
        {"three days of seven",
         {session("2025-03-04T10:00:00Z"), session("2025-03-06T10:00:00Z"), session("2025-03-06T11:00:00Z"),
          session("2025-03-10T10:00:00Z")},
         "2025-03-04",
         "2025-03-10",
         3,
         7,
         3.0 / 7},
        {"no range: from the first session",
         {session("2025-03-05T10:00:00Z")},
         std::nullopt,
         "2025-03-10",
         1,
         6,
         1.0 / 6},
        {"a range that starts after today", {}, "2025-03-12", "2025-03-10", 0, 1, 0},
        {"3 to 10 March", {session("2025-03-03T10:00:00Z")}, "2025-03-03", "2025-03-10", 1, 8, 1.0 / 8},
        {"more active days than the span",
         {session("2025-03-10T10:00:00Z"), session("2025-03-11T10:00:00Z")},
         "2025-03-10",
         "2025-03-10",
         2,
         1,
         1},
    };
    for (const auto& c : cases) {
        const SessionInsights i = compute(c.sessions, c.start, c.as_of);
        EXPECT_EQ(i.active_days, c.active) << c.name;
        EXPECT_EQ(i.span_days, c.span) << c.name;
        EXPECT_DOUBLE_EQ(i.consistency, c.consistency) << c.name;
    }
}

// The range of a filter from local midnight on 3 March to local midnight on 10 March, asked later.
TEST(Insights, CommandTakesTheRangeStartAndTheAsOfDateFromTheFilter) {
    StatsDatabase db;
    // In UTC this is still Sunday; the local Monday puts it in weekday 0, half an hour after the
    // range starts.
    db.record({session("2025-03-02T22:30:00Z")});  // 00:30 on 3 March in Helsinki
    // The end is local midnight, and the as-of date is the day that begins there, so 3 to 10 March
    // gives 8 days. The clock stands at 20 March; a span counted to today would be 18.
    const InsightsQuery query{
        aggregation::AggregationDateFilter{at("2025-03-03T00:00:00+02:00"), at("2025-03-10T00:00:00+02:00")}};
    auto answer =
        db.run(get_stats_insights(db.store, query, clock_at("2025-03-20T12:00:00Z"), zone("Europe/Helsinki")));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->span_days, 8u);
    EXPECT_EQ(answer->active_days, 1u);
    EXPECT_EQ(answer->time_of_day.night, 1u);
    EXPECT_EQ(answer->weekday_counts[0], 1u);
}

// Extreme records give numbers (not finite ones written as null), never a crash.
TEST(Insights, ExtremeRatesGiveNumbersOrNull) {
    // About 4.3 million seconds times 1e308 overflows a double to infinity, and the second
    // session's 4 s times -1e308 overflows to minus infinity. Their sum is not a number, for which
    // JSON has no form, so null is written.
    const SessionInsights i =
        compute({session("2025-03-10T10:00:00Z", kSkipped, {{kInhale, 4294967295, 1e308}, {kExhale, 4000, -1e308}}),
                 session("2025-03-11T10:00:00Z", kSnoozed, {{kInhale, 4000, -1e308}, {kExhale, 4000, 1e308}})},
                std::nullopt, "2025-03-11");
    const std::string json = pj::to_text(i);
    EXPECT_THAT(json, ::testing::HasSubstr(R"("inhalation_seconds_total":null)"));
    // Parsing the text again shows that no bare inf or nan slipped into it.
    EXPECT_EQ(pj::from_text<nlohmann::json>(json).has_value(), true);
}

TEST(StatisticsQueries, ReadersOfTheArguments) {
    // The three readers get the same text. AggregationQuery needs a period; the other two skip it
    // as an unknown field, so {"period":"day"} fails for the first and reads for them. The filter
    // may be null or absent, but one that is given needs both from and to as full date-times.
    const struct {
        // An array is read by position: the first element is the period for AggregationQuery and
        // the filter for the other two, so "Year" is refused there as a filter. In [null,null]
        // those two take the first null as no filter and stop at the second.
        std::string_view json;
        // Period names are case-sensitive and may also be written as an object with a null value,
        // as in {"Month":null}. A field given twice is an error even if both values are null.
        std::string_view aggregation, streaks, insights;  // "" when read
    } cases[] = {
        {R"({"period":"Day"})", "", "", ""},
        {R"({"period":"Week","created_date_filter":null})", "", "", ""},
        {R"({"period":{"Month":null},"created_date_filter":{"from":"2025-03-01T00:00:00+02:00","to":"2025-03-02T00:00:00Z"}})",
         "", "", ""},
        {R"(["Year",["2025-03-01T00:00:00Z","2025-03-02T00:00:00Z"]])", "",
         R"(invalid type: string "Year", expected struct AggregationDateFilter)",
         R"(invalid type: string "Year", expected struct AggregationDateFilter)"},
        {R"([null,null])", "expected value", "trailing characters", "trailing characters"},
        {R"([])", "invalid length 0, expected struct AggregationQuery with 2 elements",
         "invalid length 0, expected struct StreakQuery with 1 element",
         "invalid length 0, expected struct InsightsQuery with 1 element"},
        {R"({"period":"day"})",
         "unknown variant `day`, expected one of `DiscreteSession`, `Day`, `Week`, `Month`, `Year`", "", ""},
        {R"({"period":"Weekly"})",
         "unknown variant `Weekly`, expected one of `DiscreteSession`, `Day`, `Week`, `Month`, `Year`", "", ""},
        {R"({})", "missing field `period`", "", ""},
        {R"({"period":"Day","created_date_filter":{"from":"2025-03-01T00:00:00Z"}})", "missing field `to`",
         "missing field `to`", "missing field `to`"},
        {R"({"period":"Day","created_date_filter":{"from":"2025-03-01","to":"2025-03-02T00:00:00Z"}})",
         R"(invalid value: string "2025-03-01", expected an RFC 3339 date and time)",
         R"(invalid value: string "2025-03-01", expected an RFC 3339 date and time)",
         R"(invalid value: string "2025-03-01", expected an RFC 3339 date and time)"},
        {R"({"period":"Day","created_date_filter":5})",
         "invalid type: integer `5`, expected struct AggregationDateFilter",
         "invalid type: integer `5`, expected struct AggregationDateFilter",
         "invalid type: integer `5`, expected struct AggregationDateFilter"},
        {R"({"created_date_filter":null,"created_date_filter":null,"period":"Day"})",
         "duplicate field `created_date_filter`", "duplicate field `created_date_filter`",
         "duplicate field `created_date_filter`"},
        {R"("Day")", "invalid type: string \"Day\", expected struct AggregationQuery",
         "invalid type: string \"Day\", expected struct StreakQuery",
         "invalid type: string \"Day\", expected struct InsightsQuery"},
    };
    // The message without the position the text reader adds.
    auto error = [](auto read) {
        if (read) return std::string();
        const std::string& m = read.error().message();
        // Cutting at the last mark keeps the same words if a message quotes them earlier. Without
        // a mark, npos makes substr return the whole message.
        return m.substr(0, m.rfind(" at line "));
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error(pj::from_text<AggregationQuery>(c.json)), c.aggregation) << c.json;
        EXPECT_EQ(error(pj::from_text<StreakQuery>(c.json)), c.streaks) << c.json;
        EXPECT_EQ(error(pj::from_text<InsightsQuery>(c.json)), c.insights) << c.json;
    }
}

// The records' descriptions as the pages' bindings get them.
TEST(StatisticsTypes, DescriptionsForThePagesBindings) {
    // One collection gathers the definitions. The expected text has types not asked for by name
    // here, such as BreathSessionSequences and StreakDay, so a definition must bring in the types
    // its fields use.
    pj::TypeCollection types;
    pj::definition<BreathSessionStats>(types);
    pj::definition<BreathSessionStatsCreatePayload>(types);
    pj::definition<aggregation::AggregationQuery>(types);
    pj::definition<aggregation::AggregationStats>(types);
    pj::definition<aggregation::StreakQuery>(types);
    pj::definition<aggregation::StreaksAggregation>(types);
    pj::definition<aggregation::SessionsStreakCriteriaCompletionProgress>(types);
    pj::definition<InsightsQuery>(types);
    pj::definition<SessionInsights>(types);
    // A fatal check, so a collection that fails it is not turned into TypeScript.
    ASSERT_TRUE(pj::check_types(types));
    const std::string ts = pj::typescript(types);
    // Excerpts, so other parts of the text can change without breaking the test. They pin how C++
    // types map: an optional becomes a union with null, an instant a string, the seven weekday
    // counts a tuple of fixed length, a map an object with string keys, and a field's description
    // a doc comment. The first also fixes the field order.
    for (std::string_view part : {
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text in three pieces
             "export type BreathSessionStats = {\n  id: number;\n  started_date: string;\n  completed_date: string | "
             "null;\n"
             "  completion_type: BreathSessionCompletionType;\n  sequences: BreathSessionSequences;\n};",
             "export type BreathSessionSequences = BreathSessionSequenceStats[];",
             "export type BreathPhaseType = \"countdown\" | \"inhale\" | \"hold-in\" | \"exhale\" | \"hold-out\";",
             "period_groups: { [key in string]: AggregationGroupStatsWithComputed };",
             "export type StreakDay = {\n  kind: \"practiced\";",
             "   * Set if sessions were done on the day, whether or not they met the criteria.\n   */\n"
             "  stats: AggregationGroupStatsWithComputed | null;",
             "current_streak: StreakDay[] | null;",
             "weekday_counts: [number, number, number, number, number, number, number];",
             "first_session_date: string | null;",
             "  MinSessionCount: {\n    target: number;\n    current: number;\n    progress: number;\n  };",
         })
        EXPECT_THAT(ts, ::testing::HasSubstr(std::string(part)));
}

}  // namespace
