/*
 * Checks the streak settings from the outside in: the criteria, then the minimum a session must
 * reach and the rule for break days. Both of these are variants, and only the limits of the
 * alternative held are applied.
 */
#include "zeduv_data/settings/streaks.hpp"

#include <algorithm>
#include <array>

namespace zeduv_data::settings {

using namespace data::stats::aggregation;

void Validate<StreakMinCompletion>::check(StreakMinCompletion& min_completion, Check& check) {
    // The variant's value is reported under a member named after the variant.
    if (auto* rate = std::get_if<StreakMinCompletion::CompletionRate>(&min_completion)) {
        // The fallback 0.7 replaces only a NaN or infinite rate; under repair, 1.5 becomes 1 and
        // -0.2 becomes 0.
        check.finite_range("completion_rate", rate->value, 0.0, 1.0, 0.7);
    } else if (auto* cycles = std::get_if<StreakMinCompletion::BreathCycles>(&min_completion)) {
        check.range("breath_cycles", cycles->value, 1, 1000);
    } else {
        check.range("min_session_count", std::get<StreakMinCompletion::MinSessionCount>(min_completion).value, 1, 100);
    }
}

void Validate<FixedRestDays>::check(FixedRestDays& days, Check& check) {
    std::array<bool, 7> seen{};
    bool repeated = false;
    for (Weekday day : days.rest_days) {
        // The weekday's numeric value is the index, so it must stay within 0 to 6.
        auto& mark = seen[static_cast<std::size_t>(day)];
        // Reads the mark before the next line sets it; the other way round, every day would count
        // as repeated.
        repeated = repeated || mark;
        mark = true;
    }
    check.rule("rest_days", !repeated, "lists a day more than once", [&] {
        // `std::unique` drops only neighbours that are equal, so the sort has to come first. Days
        // with values 2, 0, 2 become 0, 2, 2 and then 0, 2, which also leaves a repaired list in
        // weekday order.
        std::sort(days.rest_days.begin(), days.rest_days.end());
        days.rest_days.erase(std::unique(days.rest_days.begin(), days.rest_days.end()), days.rest_days.end());
    });
}

void Validate<BreakDayCriteria>::check(BreakDayCriteria& break_days, Check& check) {
    if (auto* dynamic = std::get_if<DynamicSkipDays>(&break_days)) {
        check.range("allowed", dynamic->allowed, 0, 6);
    } else {
        // Called directly rather than through `section`, so no further member name is given for
        // the variant.
        Validate<FixedRestDays>::check(std::get<FixedRestDays>(break_days), check);
    }
}

void Validate<SessionStreakCriteria>::check(SessionStreakCriteria& criteria, Check& check) {
    check.section("min_completion", criteria.min_completion);
    check.section("break_days", criteria.break_days);
}

void Validate<StreakSettings>::check(StreakSettings& streaks, Check& check) {
    check.section("criteria", streaks.criteria);
}

}  // namespace zeduv_data::settings
