/*
 * Checks the reminder settings, brings both stored shapes of the auto-pause settings to one type,
 * and renders intervals and active hours as text. Each check limits the single values first and
 * compares them with each other afterwards, so a repair that swaps two bounds works on values
 * already in range. The scheduler's check runs those of its interval and active hours before it
 * judges the hours itself.
 */
#include "zeduv_data/settings/reminders.hpp"

#include <fmt/format.h>

namespace zeduv_data::settings {

namespace {
constexpr std::uint32_t kMinutesMin = 1;
constexpr std::uint32_t kMinutesMax = 90;
}  // namespace

AutoPauseSettings to_auto_pause_settings(const AutoPauseSettingsVersioned& read) {
    if (const auto* current = std::get_if<AutoPauseSettingsRepr>(&read)) {
        return {.meetings = current->meetings, .games = current->games};
    }
    // The older `enabled` was the meetings switch and a master switch over games.
    const auto& older = std::get<AutoPauseSettingsV1>(read);
    // An older record with `enabled` off and `games` on gives both off; copying `games` alone
    // would turn on a pause that the master switch held back.
    return {.meetings = older.enabled, .games = older.enabled && older.games};
}

// Doubled braces print as single ones, so a fixed interval of 20 gives "Fixed { minutes: 20 }".
std::string debug_string(const IntervalMode& interval) {
    if (const auto* fixed = std::get_if<IntervalMode::Fixed>(&interval)) {
        return fmt::format("Fixed {{ minutes: {} }}", fixed->minutes);
    }
    const auto& random = std::get<IntervalMode::Random>(interval);
    return fmt::format("Random {{ min_minutes: {}, max_minutes: {} }}", random.min_minutes, random.max_minutes);
}

std::string debug_string(const ActiveHours& hours) {
    return fmt::format("ActiveHours {{ start: {}, end: {} }}", hours.start, hours.end);
}

std::string debug_string(const std::optional<ActiveHours>& hours) {
    return hours ? fmt::format("Some({})", debug_string(*hours)) : std::string("None");
}

void Validate<IntervalMode>::check(IntervalMode& interval, Check& check) {
    if (auto* fixed = std::get_if<IntervalMode::Fixed>(&interval)) {
        check.range("minutes", fixed->minutes, kMinutesMin, kMinutesMax);
        return;
    }
    auto& random = std::get<IntervalMode::Random>(interval);
    check.range("min_minutes", random.min_minutes, kMinutesMin, kMinutesMax);
    check.range("max_minutes", random.max_minutes, kMinutesMin, kMinutesMax);
    // Under repair, a minimum of 120 with a maximum of 30 is first cut to 90 and then swapped,
    // giving 30 to 90. Equal bounds pass.
    check.rule("min_minutes", random.min_minutes <= random.max_minutes, "must not be more than max_minutes",
               [&] { std::swap(random.min_minutes, random.max_minutes); });
}

void Validate<ActiveHours>::check(ActiveHours& hours, Check& check) {
    check.range("start", hours.start, 0, 23);
    // The end may be 24, so 0 to 24 covers the whole day.
    check.range("end", hours.end, 1, 24);
    // Equal bounds cannot be put right here; the scheduler's rule on the whole removes them.
    check.rule("start", hours.start < hours.end, "must be before end", [&] {
        // Hours of 22 to 6 break the rule and are turned into 6 to 22.
        if (hours.end < hours.start) std::swap(hours.start, hours.end);
    });
}

void Validate<SchedulerConfig>::check(SchedulerConfig& scheduler, Check& check) {
    check.section("interval", scheduler.interval);
    if (scheduler.active_hours) check.section("active_hours", *scheduler.active_hours);
    // Must be read after the section above: swapped hours are in order by now, and only equal
    // ones, such as 9 to 9, are still left to drop. Read earlier, it would also drop hours that a
    // swap can mend.
    const bool empty = scheduler.active_hours && scheduler.active_hours->start >= scheduler.active_hours->end;
    check.rule("active_hours", !empty, "must not be empty", [&] { scheduler.active_hours.reset(); });
}

void Validate<MicroRemindersSettings>::check(MicroRemindersSettings& micro, Check& check) {
    check.range("interval_minutes", micro.interval_minutes, kMinutesMin, kMinutesMax);
    check.range("rounds", micro.rounds, 1, 100);
    if (micro.preset_id) {
        // The preset is optional, so a bad id is removed rather than raised to 1, which would pick
        // a preset nobody chose.
        check.rule("preset_id", *micro.preset_id >= 1, "must be at least 1", [&] { micro.preset_id.reset(); });
    }
}

}  // namespace zeduv_data::settings
