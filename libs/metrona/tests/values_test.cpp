/*
 * Checks the plain values behind activity scheduling (durations, timestamps, schedules, errors and
 * states) by building them directly and comparing the result, without running a scheduler. Texts
 * are compared character for character, so any change in wording, spacing or unit fails here. The
 * tests share only the date helpers below and can run in any order. The draws are random, so they
 * are checked by bounds and by how many differ.
 */
#include "metrona/activity.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace metrona;
using namespace std::chrono_literals;

namespace {
// Adding nanoseconds to a whole-second time gives a nanosecond time point, so a case can state its
// fraction apart from the second.
UtcTime utc(std::chrono::sys_seconds s, std::chrono::nanoseconds extra = 0ns) { return s + extra; }
constexpr auto kMarch1 = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1);
}  // namespace

// The unit is the largest one with a non-zero whole part, and trailing zeros are dropped:
// 1'234'500ns gives 1.2345ms. Seconds are the top unit, so 1800s does not turn into minutes. The
// UINT64_MAX case would overflow if the formatter first converted it to 64-bit nanoseconds.
TEST(MetronaTexts, DurationsPrintInTheLargestUnitWithOnlyTheDigitsNeeded) {
    const struct {
        Duration d;
        std::string_view text;
    } cases[] = {
        {Duration::from_secs(1800), "1800s"},
        {Duration::from_secs(90), "90s"},
        {Duration::from_millis(1500), "1.5s"},
        {Duration::from_millis(250), "250ms"},
        {Duration::from_nanos(1'500), "1.5\u00b5s"},
        {Duration::from_nanos(999), "999ns"},
        {Duration(), "0ns"},
        {Duration(1, 1), "1.000000001s"},
        {Duration::from_nanos(1'234'500), "1.2345ms"},
        {Duration(UINT64_MAX, 0), "18446744073709551615s"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_string(c.d), c.text);
}

// Unlike durations, fractions here keep trailing zeros to fill a group of three digits: 250us
// needs six digits and prints as .000250.
TEST(MetronaTexts, TimestampsShowAFractionOf3_6Or9DigitsOnlyWhenNeeded) {
    const auto at = kMarch1 + 9h + 30min;
    EXPECT_EQ(to_string(utc(at)), "2025-03-01T09:30:00Z");
    EXPECT_EQ(to_string(utc(at, 250ms)), "2025-03-01T09:30:00.250Z");
    EXPECT_EQ(to_string(utc(at, 250us)), "2025-03-01T09:30:00.000250Z");
    EXPECT_EQ(to_string(utc(at, 7ns)), "2025-03-01T09:30:00.000000007Z");
    EXPECT_EQ(to_string(UtcTime(std::chrono::sys_days(std::chrono::year(1999) / 12 / 31) + 23h + 59min + 59s)),
              "1999-12-31T23:59:59Z");
}

TEST(MetronaTexts, SchedulesPrintTheirCaseAndFields) {
    EXPECT_EQ(debug_text(ActivitySchedule(FixedInterval{Duration::from_secs(1800)})),
              "FixedInterval { duration: 1800s }");
    EXPECT_EQ(debug_text(ActivitySchedule(RandomInterval{Duration::from_secs(600), Duration::from_secs(1800)})),
              "RandomInterval { min: 600s, max: 1800s }");
    EXPECT_EQ(debug_text(ActivitySchedule(Scheduled{utc(kMarch1 + 9h + 30min)})),
              "Scheduled { date: 2025-03-01T09:30:00Z }");
    // Formatting through fmt must give the same form as debug_text().
    EXPECT_EQ(fmt::format("{}", ActivitySchedule(FixedInterval{Duration::from_secs(900)})),
              "FixedInterval { duration: 900s }");
}

// text() gives the general message of the error's group, while the specific case, such as
// IntervalRangeOverflow, shows up in debug_text().
TEST(MetronaErrors, KeepTheirSpellingsAndDebugForms) {
    const MetronaError spec(ActivitySpecError::IntervalRangeOverflow);
    const MetronaError actor(SchedulerError::ActivityAlreadyRegistered);
    EXPECT_EQ(spec.text(), "An error with the validation of the ActivitySpec.");
    EXPECT_EQ(actor.text(), "An error happend in the scheulder.");
    EXPECT_EQ(fmt::format("{}", actor), "An error happend in the scheulder.");
    EXPECT_EQ(spec.debug_text(), "ActivitySpecError(IntervalRangeOverflow)");
    EXPECT_EQ(actor.debug_text(), "ScheulerError(ActivityAlreadyRegistered)");
}

TEST(MetronaSpecs, OnlyARandomIntervalWithMinNotBelowMaxIsInvalid) {
    const auto s = [](std::uint64_t n) { return Duration::from_secs(n); };
    EXPECT_FALSE(validate(ActivitySchedule(RandomInterval{s(600), s(600)})).has_value());
    EXPECT_FALSE(validate(ActivitySchedule(RandomInterval{s(601), s(600)})).has_value());
    // One nanosecond is enough to make the range non-empty, so the comparison must include the
    // sub-second part.
    EXPECT_TRUE(validate(ActivitySchedule(RandomInterval{s(600), Duration(600, 1)})).has_value());
    EXPECT_TRUE(validate(ActivitySchedule(FixedInterval{Duration()})).has_value());
    EXPECT_TRUE(validate(ActivitySchedule(Scheduled{UtcTime{}})).has_value());
}

TEST(MetronaDraws, StayInTheHalfOpenRangeAndDiffer) {
    const Duration min = Duration::from_secs(600), max = Duration::from_secs(601);
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const Duration d = draw(min, max);
        ASSERT_GE(d, min);
        ASSERT_LT(d, max);
        // Every draw lies in [600s, 601s), so its whole seconds are 600 and the nanoseconds alone
        // identify it.
        seen.insert(d.subsec_nanos());
    }
    // With a billion possible values, 2000 draws should almost never collide. Draws in millisecond
    // steps could give at most 1000 distinct values and would fail.
    EXPECT_GT(seen.size(), 1900u) << "draws at nanosecond resolution rarely repeat";
    // A range of one nanosecond has one value; a range beyond 64 bits of nanoseconds still draws.
    EXPECT_EQ(draw(min, Duration(600, 1)), min);
    const Duration huge = Duration::from_secs(UINT64_MAX / 2);
    const Duration d = draw(Duration(), huge);
    EXPECT_LT(d, huge);
}

TEST(MetronaStates, CopiesOfNestedDisabledStatesAreDeepAndEqual) {
    const ActivityState inner = ActivityState::disabled(ActivityState::snoozed(Duration::from_secs(60)));
    const ActivityState outer = ActivityState::disabled(inner);
    ActivityState copy = outer;
    EXPECT_EQ(copy, outer);
    // The states compare equal while held() differs at both levels, so it is the held objects'
    // identity that is compared, and the copy shares neither of them.
    EXPECT_NE(copy.held(), outer.held());
    EXPECT_NE(copy.held()->held(), outer.held()->held());
    EXPECT_EQ(debug_text(copy), "Disabled(Disabled(Snoozed(60s)))");
    // Replacing the copy must leave the chain that outer holds intact.
    copy = ActivityState::idle();
    EXPECT_EQ(debug_text(outer), "Disabled(Disabled(Snoozed(60s)))");
}

TEST(MetronaTime, SumsAndDifferencesStayInRange) {
    // Nanoseconds beyond one second carry over: 1'500'000'000 becomes 1s and 500'000'000ns.
    EXPECT_EQ(Duration(0, 1'500'000'000), Duration(1, 500'000'000));
    EXPECT_EQ(Duration::from_millis(700) + Duration::from_millis(800), Duration::from_millis(1500));
    // Durations clamp instead of wrapping: below zero gives zero, and overflow gives the largest
    // value, with the nanoseconds at their maximum too.
    EXPECT_EQ(Duration::from_secs(1) - Duration::from_secs(2), Duration());
    EXPECT_EQ(Duration(UINT64_MAX, 0) + Duration::from_secs(1), Duration(UINT64_MAX, 999'999'999));
    EXPECT_EQ(checked_add(UtcTime{}, Duration::from_secs(1)), UtcTime{} + 1s);
    // A time point that cannot be represented gives an empty result, not a clamped one.
    EXPECT_FALSE(checked_add(UtcTime{}, Duration::from_secs(UINT64_MAX)).has_value());
    const Instant t0{};
    EXPECT_EQ(since(t0 + 2s, t0), Duration::from_secs(2));
    // When the earlier argument is in fact later, the elapsed time is zero.
    EXPECT_EQ(since(t0, t0 + 2s), Duration());
}
