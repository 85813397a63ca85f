// Streaks under both kinds of rest days, and today's progress towards the streak rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stats_support.hpp"

namespace {

using namespace zeduv_data::data::stats::testing;
using namespace zeduv_data::data::stats::aggregation;
using ::testing::HasSubstr;

// March 2025: Monday the 3rd, 10th and 17th.
constexpr std::string_view kDays[] = {"",    "",    "",    "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Mon",
                                      "Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Thu"};

// A streak as its days: "07P 08R 09r" (practised; rest with sessions; rest without).
std::string render(const Streak& streak) {
    std::string out;
    for (const StreakDay& d : streak) {
        if (!out.empty()) out += ' ';
        // A streak day keeps its local date as midnight UTC, as the JSON checks below show, so it
        // is read back in UTC whatever the zone.
        const unsigned dom = static_cast<unsigned>(std::chrono::year_month_day(d.date().utc_date()).day());
        out += fmt::format("{:02}", dom);
        // The practised test comes first because std::get throws when the day does not hold a
        // Rest. A skipped session on Saturday the 8th prints 08R, the empty Sunday after it 09r.
        if (d.practiced()) out += 'P';
        else out += std::get<StreakDay::Rest>(d).stats ? 'R' : 'r';
    }
    return out;
}
std::vector<std::string> render(const Streaks& streaks) {
    std::vector<std::string> out;
    for (const auto& s : streaks.streaks) out.push_back(render(s));
    return out;
}
std::string render(const std::optional<Streak>& s) { return s ? render(*s) : "none"; }

// Sessions at noon UTC on days of March 2025: "7" finished, "7s" skipped, "7z" snoozed.
std::vector<BreathSessionStatsCreatePayload> on(std::initializer_list<std::string_view> days) {
    // The suffix changes the completion type alone. The phases stay the default inhale and exhale
    // at rate 1.0, so "10s" is no finished session but still adds a breath cycle to its day.
    std::vector<BreathSessionStatsCreatePayload> out;
    for (std::string_view d : days) {
        auto type = kFinished;
        if (d.ends_with('s')) type = kSkipped, d.remove_suffix(1);
        else if (d.ends_with('z')) type = kSnoozed, d.remove_suffix(1);
        // The day is text here, so {:0>2} pads it on the left: "7z" has become "7" and gives
        // 2025-03-07, "10" stays as it is.
        out.push_back(session(fmt::format("2025-03-{:0>2}T12:00:00Z", d), type));
    }
    return out;
}

SessionStreakCriteria rule(StreakMinCompletion min, BreakDayCriteria days) { return {min, std::move(days)}; }
const BreakDayCriteria kWeekend = FixedRestDays{{Weekday::Sat, Weekday::Sun}};
const StreakMinCompletion kOneSession = StreakMinCompletion::MinSessionCount{1};

// Each case goes from payloads to the current and longest streak. Under fixed rest days each other
// weekday must be met, except that the as-of day may still be met later. Friday the 7th alone
// shows it: as of Monday the 10th the streak lives on as 07P 08r 09r; as of Tuesday the 11th the
// Monday has been missed, so 07P remains in the list but nothing is current.
TEST(Streaks, WalksUnderBothKindsOfRestDays) {
    const struct {
        std::string_view name;
        // DynamicSkipDays lets any weekday be skipped, up to the allowance in a week that starts
        // on Monday. With allowance 2 and a session on Monday the 3rd, the streak lives as of
        // Thursday (two days skipped) and is over as of Friday (three). Sessions on the 7th and
        // 11th still join: the 8th and 9th use up one week's allowance, the 10th draws on the
        // next.
        SessionStreakCriteria criteria;
        // The minimum is measured on the day's sums, and reaching it exactly is enough: rates 1.0,
        // 0.5 and 0.0 average to the required 0.5, and a finished and a skipped session together
        // give the required 2 breath cycles.
        std::vector<BreathSessionStatsCreatePayload> sessions;
        unsigned as_of;  // day of March 2025
        // Oldest first. Rest days at the end are listed while the streak is still current and drop
        // off once it has ended.
        std::vector<std::string> streaks;
        // Rest days add to the length: 06P 07P 08r 09r 10P is five days and beats 17P to 20P with
        // four. Of two equally long streaks the later wins, as with 03P and 05P.
        std::string current, longest;
    } cases[] = {
        {"no sessions, fixed", rule(kOneSession, kWeekend), {}, 10, {}, "none", "none"},
        {"no sessions, dynamic", rule(kOneSession, DynamicSkipDays{2}), {}, 10, {}, "none", "none"},
        {"only the as-of day, met", rule(kOneSession, kWeekend), on({"10"}), 10, {"10P"}, "10P", "10P"},
        {"only the as-of day, not met", rule(kOneSession, kWeekend), on({"10s"}), 10, {}, "none", "none"},
        {"only a rest weekday", rule(kOneSession, kWeekend), on({"8"}), 8, {}, "none", "none"},
        {"a week with its weekend",
         rule(kOneSession, kWeekend),
         on({"3", "4", "5", "6", "7", "8s", "10"}),
         10,
         {"03P 04P 05P 06P 07P 08R 09r 10P"},
         "03P 04P 05P 06P 07P 08R 09r 10P",
         "03P 04P 05P 06P 07P 08R 09r 10P"},
        {"a break day cannot start a streak", rule(kOneSession, kWeekend), on({"8", "9"}), 10, {}, "none", "none"},
        {"Friday alone, as of Monday",
         rule(kOneSession, kWeekend),
         on({"7"}),
         10,
         {"07P 08r 09r"},
         "07P 08r 09r",
         "07P 08r 09r"},
        {"Friday alone, as of Tuesday", rule(kOneSession, kWeekend), on({"7"}), 11, {"07P"}, "none", "07P"},
        {"an unmet as-of day that is the next required day",
         rule(kOneSession, kWeekend),
         on({"3", "4", "5s"}),
         5,
         {"03P 04P"},
         "03P 04P",
         "03P 04P"},
        {"an unmet required day ends a streak",
         rule(kOneSession, kWeekend),
         on({"3", "4s", "5"}),
         5,
         {"03P", "05P"},
         "05P",
         "05P"},
        {"a required day without sessions ends a streak",
         rule(kOneSession, kWeekend),
         on({"3", "5"}),
         6,
         {"03P", "05P"},
         "05P",
         "05P"},
        {"every weekday a rest day",
         rule(kOneSession, FixedRestDays{{Weekday::Mon, Weekday::Tue, Weekday::Wed, Weekday::Thu, Weekday::Fri,
                                          Weekday::Sat, Weekday::Sun}}),
         on({"3", "4", "5"}),
         5,
         {},
         "none",
         "none"},
        {"no rest days", rule(kOneSession, FixedRestDays{}), on({"8", "9"}), 9, {"08P 09P"}, "08P 09P", "08P 09P"},
        {"finished sessions only count",
         rule(StreakMinCompletion::MinSessionCount{2}, kWeekend),
         on({"10", "10s", "10s", "10z"}),
         10,
         {},
         "none",
         "none"},
        {"rest days count towards the longest",
         rule(kOneSession, kWeekend),
         on({"6", "7", "10", "17", "18", "19", "20"}),
         20,
         {"06P 07P 08r 09r 10P", "17P 18P 19P 20P"},
         "17P 18P 19P 20P",
         "06P 07P 08r 09r 10P"},
        {"sessions after the as-of date, fixed",
         rule(kOneSession, kWeekend),
         on({"4", "5"}),
         3,
         {"04P 05P"},
         "04P 05P",
         "04P 05P"},
        {"allowance 0, as of Tuesday", rule(kOneSession, DynamicSkipDays{0}), on({"3"}), 4, {"03P"}, "03P", "03P"},
        {"allowance 0, as of Wednesday", rule(kOneSession, DynamicSkipDays{0}), on({"3"}), 5, {"03P"}, "none", "03P"},
        {"allowance 2, as of Thursday",
         rule(kOneSession, DynamicSkipDays{2}),
         on({"3"}),
         6,
         {"03P 04r 05r"},
         "03P 04r 05r",
         "03P 04r 05r"},
        {"allowance 2, as of Friday", rule(kOneSession, DynamicSkipDays{2}), on({"3"}), 7, {"03P"}, "none", "03P"},
        {"Monday resets the allowance",
         rule(kOneSession, DynamicSkipDays{2}),
         on({"7", "11"}),
         11,
         {"07P 08r 09r 10r 11P"},
         "07P 08r 09r 10r 11P",
         "07P 08r 09r 10r 11P"},
        {"an unmet day with sessions is a rest day with its sums",
         rule(kOneSession, DynamicSkipDays{1}),
         on({"3", "4s", "5"}),
         5,
         {"03P 04R 05P"},
         "03P 04R 05P",
         "03P 04R 05P"},
        {"sessions after the as-of date, dynamic",
         rule(kOneSession, DynamicSkipDays{2}),
         on({"3", "5"}),
         4,
         {"03P 05P"},
         "none",
         "03P 05P"},
        {"completion rate reached exactly",
         rule(StreakMinCompletion::CompletionRate{0.5}, kWeekend),
         {session("2025-03-10T09:00:00Z", kFinished, {{kInhale, 1000, 1.0}}),
          session("2025-03-10T10:00:00Z", kSkipped, {{kInhale, 1000, 0.5}}),
          session("2025-03-10T11:00:00Z", kSnoozed, {{kInhale, 1000, 0.0}})},
         10,
         {"10P"},
         "10P",
         "10P"},
        {"breath cycles of the whole day",
         rule(StreakMinCompletion::BreathCycles{2}, DynamicSkipDays{0}),
         on({"10", "10s"}),
         10,
         {"10P"},
         "10P",
         "10P"},
    };
    const cal::Zone utc = zone("Etc/UTC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The references handed on by sessions() point into the summaries held by records, so it
        // must outlive the aggregation.
        const Records records(c.sessions);
        const auto as_of = day(fmt::format("2025-03-{:02}", c.as_of));
        const Streaks streaks = aggregate_session_streaks(c.criteria, records.sessions(), as_of, utc);
        EXPECT_EQ(render(streaks), c.streaks);
        // The list alone does not say which streak still runs. make() decides that from the rest
        // days and the as-of date, so both calls need the same ones.
        const StreaksAggregation result = StreaksAggregation::make(streaks, c.criteria.break_days, as_of);
        EXPECT_EQ(render(result.computed.current_streak), c.current);
        EXPECT_EQ(render(result.computed.longest_streak), c.longest);
    }
}

// The gaps between these lone sessions span more than three and a half million days, far beyond
// what either kind of rest day can bridge, so three separate streaks must come out.
TEST(Streaks, FarDatesNeitherHangNorBreak) {
    const Records records(
        {session("0001-01-01T12:00:00Z"), session("9999-12-31T12:00:00Z"), session("2025-03-10T12:00:00Z")});
    // The second element is wrapped in BreakDayCriteria because a braced list in a range for needs
    // elements of one type.
    for (const BreakDayCriteria& days : {kWeekend, BreakDayCriteria(DynamicSkipDays{6})}) {
        const Streaks streaks = aggregate_session_streaks(rule(kOneSession, days), records.sessions(),
                                                          day("2025-03-10"), zone("America/Havana"));
        EXPECT_EQ(streaks.streaks.size(), 3u);
    }
}

// The command: the rule copied from the settings, the as-of date from the filter's end.
TEST(Streaks, CommandTakesTheRuleFromTheSettingsAndTheAsOfDateFromTheFilter) {
    StatsDatabase db;
    StreakSettings settings;
    settings.criteria = rule(kOneSession, kWeekend);
    const cal::Zone helsinki = zone("Europe/Helsinki");
    // Helsinki is two hours ahead of UTC here, so both sessions belong to Friday the 7th, although
    // their UTC dates differ.
    db.record({session("2025-03-07T21:50:00Z"), session("2025-03-06T22:10:00Z", kSkipped)});  // Fri 23:50, Fri 00:10
    // The clock stands well after both filter ends. Were the as-of date taken from it, Monday's
    // query would find no current streak.
    const Clock clock = clock_at("2025-03-20T12:00:00Z");
    auto to = [&](std::string_view end) {
        // The local date of the end instant is itself the as-of date: an end at midnight starting
        // the 11th means Tuesday, not Monday.
        return StreakQuery{AggregationDateFilter{at("2025-03-01T00:00:00+02:00"), at(end)}};
    };
    auto monday = db.run(get_streaks_aggregation(db.store, settings, to("2025-03-10T00:00:00+02:00"), clock, helsinki));
    ASSERT_TRUE(monday) << monday.error();
    EXPECT_EQ(render(monday->computed.current_streak), "07P 08r 09r");
    // The finished and the skipped session each add 1.0 to the total of 2.0. Helsinki's midnight
    // as an instant would read 22:00 on the 6th; the JSON carries the local date instead.
    EXPECT_THAT(
        pj::to_text(*monday),
        HasSubstr(R"({"kind":"practiced","date":"2025-03-07T00:00:00Z","stats":{"stats":{"completion_total":2.0,)"
                  R"("finished_session_count_total":1,"skipped_session_count_total":1,)"));
    EXPECT_THAT(pj::to_text(*monday), HasSubstr(R"({"kind":"rest","date":"2025-03-08T00:00:00Z","stats":null})"));
    auto tuesday =
        db.run(get_streaks_aggregation(db.store, settings, to("2025-03-11T00:00:00+02:00"), clock, helsinki));
    ASSERT_TRUE(tuesday);
    EXPECT_EQ(render(tuesday->computed.current_streak), "none");
    EXPECT_THAT(pj::to_text(*tuesday),
                HasSubstr(R"("computed":{"current_streak":null,"longest_streak":[{"kind":"practiced")"));

    // A new rule applies to the whole history at the next call.
    settings.criteria = rule(StreakMinCompletion::MinSessionCount{2}, kWeekend);
    // Friday holds one finished session, and the skipped one does not count, so no day reaches two
    // and no streak is left.
    EXPECT_EQ(db.run(get_streaks_aggregation(db.store, settings, {}, clock, helsinki))->streaks.streaks.size(), 0u);
}

TEST(TodaysProgress, TowardsEachKindOfMinimum) {
    auto progress = [](StreakMinCompletion min, const std::vector<BreathSessionStatsCreatePayload>& sessions) {
        const Records records(sessions);
        return pj::to_text(
            rule(min, kWeekend).calculate_sessions_progress(aggregate_session_group(records.sessions())));
    };
    using R = StreakMinCompletion::CompletionRate;
    using C = StreakMinCompletion::BreathCycles;
    using S = StreakMinCompletion::MinSessionCount;
    // Two equally long phases at rates 0.7 and 0.0 give a session rate of 0.35, half of the 0.7
    // target, hence 50.0.
    const auto half = session("2025-03-10T09:00:00Z", kFinished, {{kInhale, 1000, 0.7}, {kExhale, 1000, 0.0}});
    // Progress is current over target in percent, capped at 100: five sessions against three leave
    // current at 5 but show 100.0. A target of 0 counts as reached even without sessions. A
    // skipped and a snoozed session add nothing to a session count but one breath cycle each, so
    // they make 2 of 4.
    const struct {
        StreakMinCompletion min;
        std::vector<BreathSessionStatsCreatePayload> sessions;
        std::string_view json;
    } cases[] = {
        {R{0.7}, {}, R"({"CompletionRate":{"target":0.7,"current":0.0,"progress":0.0}})"},
        {C{3}, {}, R"({"BreathCycles":{"target":3,"current":0,"progress":0.0}})"},
        {S{3}, {}, R"({"MinSessionCount":{"target":3,"current":0,"progress":0.0}})"},
        {R{0}, {}, R"({"CompletionRate":{"target":0.0,"current":0.0,"progress":100.0}})"},
        {C{0}, {}, R"({"BreathCycles":{"target":0,"current":0,"progress":100.0}})"},
        {S{0}, {}, R"({"MinSessionCount":{"target":0,"current":0,"progress":100.0}})"},
        {S{3}, on({"10", "10", "10", "10", "10"}), R"({"MinSessionCount":{"target":3,"current":5,"progress":100.0}})"},
        {S{3}, on({"10"}), R"({"MinSessionCount":{"target":3,"current":1,"progress":33.33333333333333}})"},
        {R{0.7}, {half}, R"({"CompletionRate":{"target":0.7,"current":0.35,"progress":50.0}})"},
        {R{0.25}, on({"10"}), R"({"CompletionRate":{"target":0.25,"current":1.0,"progress":100.0}})"},
        {S{1}, on({"10s", "10z"}), R"({"MinSessionCount":{"target":1,"current":0,"progress":0.0}})"},
        {C{4}, on({"10s", "10z"}), R"({"BreathCycles":{"target":4,"current":2,"progress":50.0}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress(c.min, c.sessions), c.json);
}

// Today's sessions by the local day of their start: one that started before local midnight does not
// count, one at midnight does; the enabled flag of the streak settings plays no part.
TEST(TodaysProgress, CommandCountsTheSessionsThatStartedToday) {
    StatsDatabase db;
    StreakSettings settings;
    settings.criteria = rule(StreakMinCompletion::MinSessionCount{3}, kWeekend);
    db.record({session("2025-03-09T21:50:00Z"),                // 23:50 on the 9th in Helsinki
               session("2025-03-09T22:00:00Z"),                // midnight on the 10th
               session("2025-03-10T21:59:59.999Z", kSkipped),  // the last moment of the 10th
               session("2025-03-10T22:00:00Z")});              // the 11th
    // It is 10:00 on the 10th in Helsinki, so today runs from 22:00Z on the 9th up to, but not
    // including, 22:00Z on the 10th. Two sessions lie inside, and the skipped one does not count:
    // 1 of 3.
    auto answer = db.run(get_todays_streak_completion_progress(db.store, settings, clock_at("2025-03-10T08:00:00Z"),
                                                               zone("Europe/Helsinki")));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(pj::to_text(*answer), R"({"MinSessionCount":{"target":3,"current":1,"progress":33.33333333333333}})");

    // Havana skips its midnight on 9 March 2025: its 9th runs from 05:00Z to 04:00Z on the 10th, so
    // 04:30Z is still the 8th; the first two sessions above fall on its 9th too.
    db.record({session("2025-03-09T04:30:00Z"), session("2025-03-09T05:00:00Z"), session("2025-03-10T03:59:00Z")});
    // Four finished sessions fall on Havana's 9th: 05:00Z, 21:50Z, 22:00Z and 03:59Z. The higher
    // target keeps them below the cap, at 40.0.
    settings.criteria = rule(StreakMinCompletion::MinSessionCount{10}, kWeekend);
    // Three of those four start after the clock's 12:00Z, so the count covers the whole local day,
    // not the part up to now.
    auto havana = db.run(get_todays_streak_completion_progress(db.store, settings, clock_at("2025-03-09T12:00:00Z"),
                                                               zone("America/Havana")));
    ASSERT_TRUE(havana);
    EXPECT_EQ(pj::to_text(*havana), R"({"MinSessionCount":{"target":10,"current":4,"progress":40.0}})");
}

}  // namespace
