/*
 * Defines the statistics data in two layers: plain structs first, then a `description`
 * specialisation that gives the JSON layer the name, module and fields of each. The structs
 * compute nothing; they are filled elsewhere and carry sums, derived figures and texts as they
 * are. Small records nest into larger ones: a phase into a sequence into a session, and a group of
 * totals into buckets, streak days and insights. A change to a struct has to be made in both
 * layers, since the descriptions list their fields by hand.
 */
#pragma once
// The records that the statistics commands pass between the pages and the statistics service:
// one recorded session, and the queries and answers of the four read commands. Instants and
// calendar days travel as RFC 3339 texts in UTC.

#include "platform/json/describe.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zeduv_lib::statistics {

// The modules the records are described under: where the statistics keep them.
inline constexpr std::string_view kStatsModule = "zeduv_data::data::stats::stats";
// Also covers the streak and progress records below, not just the statistics by period.
inline constexpr std::string_view kAggregationModule = "zeduv_data::data::stats::aggregation";
inline constexpr std::string_view kInsightsModule = "zeduv_data::data::stats::insights";

// ---- one session ----

enum class BreathSessionCompletionType { Finished, Skipped, Snoozed };
// Countdown is the one phase without a seconds total in `AggregationGroupStats`; the other four
// each have one there.
enum class BreathPhaseType { Countdown, Inhale, HoldIn, Exhale, HoldOut };

// One phase of a sequence. The length is in whole milliseconds, while the totals further down are
// in seconds: 4000 here corresponds to 4.0 there. A phase that was half breathed has a completion
// rate of 0.5, not 50.
struct BreathSessionSequencePhaseStats {
    BreathPhaseType phase_type{};
    std::uint32_t duration_ms = 0;
    // The part of the phase that was breathed: 1.0 is the whole phase.
    double completion_rate = 0;
};

// The vector keeps the phases in order, and the same phase type may occur more than once.
struct BreathSessionSequenceStats {
    std::vector<BreathSessionSequencePhaseStats> phases;
};

// A session without an id; its other members match `BreathSessionStats` one for one, so a member
// added to one usually belongs in the other too.
struct BreathSessionStatsCreatePayload {
    std::string started_date;
    // Empty when there is no completion instant. How the session ended is told by
    // `completion_type`, which is present either way.
    std::optional<std::string> completed_date;
    // The empty braces give the first enumerator, Finished, so a payload whose type was never set
    // reads as a finished session.
    BreathSessionCompletionType completion_type{};
    std::vector<BreathSessionSequenceStats> sequences;
};

// A session with its id. The default id of 0 is only the value before one is filled in.
struct BreathSessionStats {
    std::int32_t id = 0;
    std::string started_date;
    std::optional<std::string> completed_date;
    BreathSessionCompletionType completion_type{};
    std::vector<BreathSessionSequenceStats> sequences;
};

// ---- statistics by period ----

enum class AggregationPeriod { DiscreteSession, Day, Week, Month, Year };

// Sessions that started at or after `from` and before `to`.
struct AggregationDateFilter {
    // Because the start is included and the end is not, ranges can be laid side by side: if one
    // ends at noon and the next begins at noon, a session started exactly at noon falls only in
    // the second.
    std::string from;
    std::string to;
};

struct AggregationQuery {
    // Starts as DiscreteSession, the first enumerator, when nothing sets it.
    AggregationPeriod period{};
    std::optional<AggregationDateFilter> created_date_filter;
};

// Plain sums and counts, which can be added member by member to merge two groups. Rates are kept
// apart in `ComputedGroupStats` because they cannot: groups at 1.0 and 0.5 do not make one at 1.5.
struct AggregationGroupStats {
    // A double, unlike the session counts after it, so it can hold fractions.
    double completion_total = 0;
    std::uint32_t finished_session_count_total = 0;
    std::uint32_t skipped_session_count_total = 0;
    std::uint32_t snoozed_session_count_total = 0;
    std::uint32_t breath_cycle_count = 0;
    // Seconds with fractions, one total for each breathing phase: a phase of 1500 ms corresponds
    // to 1.5 here.
    double inhalation_seconds_total = 0;
    double in_hold_seconds_total = 0;
    double exhalation_seconds_total = 0;
    double out_hold_seconds_total = 0;
};

// Figures derived from a group's totals. Both start at 0, so a group that was never filled reads
// as no sessions at rate 0 and not as an undefined number.
struct ComputedGroupStats {
    std::uint32_t session_count = 0;
    double completion_rate = 0;
};

// Keeps the sums and the figures derived from them side by side. Whoever changes `stats` has to
// renew `computed` as well, since nothing here links the two.
struct AggregationGroupStatsWithComputed {
    AggregationGroupStats stats;
    ComputedGroupStats computed;
};

// The overall total travels beside the buckets, so a reader need not merge them. The map is
// ordered by its key text, and UTC instants written in one uniform format sort by time that way. A
// chart with an unbroken axis has to fill in the missing buckets itself.
struct AggregationStats {
    AggregationGroupStatsWithComputed total;
    // By the start of each bucket; buckets without sessions are absent.
    std::map<std::string, AggregationGroupStatsWithComputed> period_groups;
};

// ---- streaks ----

struct StreakQuery {
    // There is no period to choose as in `AggregationQuery`: streaks are made of days.
    std::optional<AggregationDateFilter> created_date_filter;
};

// A practised day always carries its figures; compare `RestDay`, where they may be absent.
struct PracticedDay {
    std::string date;
    AggregationGroupStatsWithComputed stats;
};
// A day of rest inside a streak. Readers must check `stats` before using it, because a rest day
// can come with figures or without.
struct RestDay {
    std::string date;
    std::optional<AggregationGroupStatsWithComputed> stats;
};
// Deriving from the variant gives the type a name of its own, which its description below is
// attached to. The inherited constructors let a `PracticedDay` or a `RestDay` be turned into a
// `StreakDay` directly. A default one holds a `PracticedDay` with an empty date.
struct StreakDay : std::variant<PracticedDay, RestDay> {
    using variant::variant;
};

// The outer list holds the streaks, each inner list the days of one streak.
struct Streaks {
    std::vector<std::vector<StreakDay>> streaks;
};

// Both streaks are held as full copies of their days, not as positions in `Streaks`, so changing
// one place leaves the other as it was. An absent streak is distinct from an empty list of days.
struct ComputedStreakStats {
    std::optional<std::vector<StreakDay>> current_streak;
    std::optional<std::vector<StreakDay>> longest_streak;
};

struct StreaksAggregation {
    Streaks streaks;
    ComputedStreakStats computed;
};

// ---- today's progress ----

struct CompletionRateProgress {
    // Target and current are doubles here, while the two counting rules below use whole numbers.
    double target = 0;
    double current = 0;
    double progress = 0;
};
// Has the same members as `MinSessionCountProgress`, yet must stay a type of its own: the variant
// and its description tell the rules apart by type.
struct BreathCyclesProgress {
    std::uint32_t target = 0;
    std::uint32_t current = 0;
    double progress = 0;
};
struct MinSessionCountProgress {
    std::uint32_t target = 0;
    std::uint32_t current = 0;
    // On the percent scale, a quarter of the way is 25, not 0.25; a completion rate of a phase, by
    // contrast, is 1.0 when whole.
    double progress = 0;
};
// Today against the streak rule of the settings, by the rule's kind; `progress` runs 0 to 100.
struct SessionsStreakCriteriaCompletionProgress
    : std::variant<CompletionRateProgress, BreathCyclesProgress, MinSessionCountProgress> {
    using variant::variant;
};

// ---- insights ----

struct InsightsQuery {
    // The same shape as `StreakQuery`, but described under the insights module.
    std::optional<AggregationDateFilter> created_date_filter;
};

// Sessions by local start time.
struct TimeOfDayCounts {
    // Local time matters because the instants themselves travel in UTC: a session started at 23:30
    // UTC began at 01:30 where clocks run two hours ahead. The hour in the text therefore cannot
    // be used to check these counts.
    std::uint32_t morning = 0;
    std::uint32_t afternoon = 0;
    std::uint32_t evening = 0;
    std::uint32_t night = 0;
};

// One flat answer for the insights, with the usual group of totals nested inside. The figures
// start at 0 and `weekday_counts` starts empty, so its seven entries exist only once it has been
// filled.
struct SessionInsights {
    AggregationGroupStatsWithComputed totals;
    double total_breathing_seconds = 0;
    double avg_session_seconds = 0;
    double longest_session_seconds = 0;
    double avg_breaths_per_session = 0;
    // Absent, not an empty text, when there is no first session to name.
    std::optional<std::string> first_session_date;
    double exhale_inhale_ratio = 0;
    double avg_breath_seconds = 0;
    double breaths_per_minute = 0;
    TimeOfDayCounts time_of_day;
    // Seven counts, Monday first.
    std::vector<std::uint32_t> weekday_counts;
    std::uint32_t active_days = 0;
    std::uint32_t span_days = 0;
    double consistency = 0;
    double partial_completion_avg = 0;
};

}  // namespace zeduv_lib::statistics

namespace platform::json {

// Shortens the member pointers below. It is undefined again after the last description, so the
// name does not leak into files that include this one.
#define ZEDUV_STATS zeduv_lib::statistics

// The lowercase rule turns "Skipped" into "skipped". As the database column holds the same word, a
// changed spelling would no longer match rows already stored.
template <>
inline const auto description<ZEDUV_STATS::BreathSessionCompletionType> =
    enumeration<ZEDUV_STATS::BreathSessionCompletionType>(
        "BreathSessionCompletionType", ZEDUV_STATS::kStatsModule,
        unit(ZEDUV_STATS::BreathSessionCompletionType::Finished, "Finished"),
        unit(ZEDUV_STATS::BreathSessionCompletionType::Skipped, "Skipped"),
        unit(ZEDUV_STATS::BreathSessionCompletionType::Snoozed, "Snoozed"))
        .rename_all(Case::Lower)
        .doc(" Serializes to the same lowercase strings used for the SQLite column, so the\n"
             " IPC value and the stored value are identical.");

// Kebab case separates the words, so HoldIn travels as "hold-in"; plain lowercase would run them
// together as "holdin".
template <>
inline const auto description<ZEDUV_STATS::BreathPhaseType> = enumeration<ZEDUV_STATS::BreathPhaseType>(
    "BreathPhaseType", ZEDUV_STATS::kStatsModule, unit(ZEDUV_STATS::BreathPhaseType::Countdown, "Countdown"),
    unit(ZEDUV_STATS::BreathPhaseType::Inhale, "Inhale"), unit(ZEDUV_STATS::BreathPhaseType::HoldIn, "HoldIn"),
    unit(ZEDUV_STATS::BreathPhaseType::Exhale, "Exhale"), unit(ZEDUV_STATS::BreathPhaseType::HoldOut, "HoldOut"))
    .rename_all(Case::Kebab);

// Each field ties a JSON key to a member. The key is a text of its own, so renaming the member
// leaves the JSON unchanged, while changing the key breaks whoever reads it.
template <>
inline const auto description<ZEDUV_STATS::BreathSessionSequencePhaseStats> =
    record<ZEDUV_STATS::BreathSessionSequencePhaseStats>(
        "BreathSessionSequencePhaseStats", ZEDUV_STATS::kStatsModule,
        field("phase_type", &ZEDUV_STATS::BreathSessionSequencePhaseStats::phase_type),
        field("duration_ms", &ZEDUV_STATS::BreathSessionSequencePhaseStats::duration_ms),
        field("completion_rate", &ZEDUV_STATS::BreathSessionSequencePhaseStats::completion_rate));

// Descriptions stand after those of the types they contain. Keep that order: a specialisation has
// to be declared before anything would instantiate it.
template <>
inline const auto description<ZEDUV_STATS::BreathSessionSequenceStats> = record<ZEDUV_STATS::BreathSessionSequenceStats>(
    "BreathSessionSequenceStats", ZEDUV_STATS::kStatsModule, field("phases", &ZEDUV_STATS::BreathSessionSequenceStats::phases));

template <>
inline const auto description<ZEDUV_STATS::BreathSessionStatsCreatePayload> =
    record<ZEDUV_STATS::BreathSessionStatsCreatePayload>(
        "BreathSessionStatsCreatePayload", ZEDUV_STATS::kStatsModule,
        field("started_date", &ZEDUV_STATS::BreathSessionStatsCreatePayload::started_date),
        field("completed_date", &ZEDUV_STATS::BreathSessionStatsCreatePayload::completed_date),
        field("completion_type", &ZEDUV_STATS::BreathSessionStatsCreatePayload::completion_type),
        field("sequences", &ZEDUV_STATS::BreathSessionStatsCreatePayload::sequences));

// Repeats the four fields of the create payload under the same keys and adds the id.
template <>
inline const auto description<ZEDUV_STATS::BreathSessionStats> = record<ZEDUV_STATS::BreathSessionStats>(
    "BreathSessionStats", ZEDUV_STATS::kStatsModule, field("id", &ZEDUV_STATS::BreathSessionStats::id),
    field("started_date", &ZEDUV_STATS::BreathSessionStats::started_date),
    field("completed_date", &ZEDUV_STATS::BreathSessionStats::completed_date),
    field("completion_type", &ZEDUV_STATS::BreathSessionStats::completion_type),
    field("sequences", &ZEDUV_STATS::BreathSessionStats::sequences));

// No renaming rule here, unlike the two session enumerations: the values keep the spelling given,
// such as "DiscreteSession" and "Day".
template <>
inline const auto description<ZEDUV_STATS::AggregationPeriod> = enumeration<ZEDUV_STATS::AggregationPeriod>(
    "AggregationPeriod", ZEDUV_STATS::kAggregationModule,
    unit(ZEDUV_STATS::AggregationPeriod::DiscreteSession, "DiscreteSession"),
    unit(ZEDUV_STATS::AggregationPeriod::Day, "Day"), unit(ZEDUV_STATS::AggregationPeriod::Week, "Week"),
    unit(ZEDUV_STATS::AggregationPeriod::Month, "Month"), unit(ZEDUV_STATS::AggregationPeriod::Year, "Year"));

template <>
inline const auto description<ZEDUV_STATS::AggregationDateFilter> = record<ZEDUV_STATS::AggregationDateFilter>(
    "AggregationDateFilter", ZEDUV_STATS::kAggregationModule, field("from", &ZEDUV_STATS::AggregationDateFilter::from),
    field("to", &ZEDUV_STATS::AggregationDateFilter::to));

template <>
inline const auto description<ZEDUV_STATS::AggregationQuery> = record<ZEDUV_STATS::AggregationQuery>(
    "AggregationQuery", ZEDUV_STATS::kAggregationModule, field("period", &ZEDUV_STATS::AggregationQuery::period),
    field("created_date_filter", &ZEDUV_STATS::AggregationQuery::created_date_filter));

// Lists all nine totals; a new total needs a line here as well as a member in the struct.
template <>
inline const auto description<ZEDUV_STATS::AggregationGroupStats> = record<ZEDUV_STATS::AggregationGroupStats>(
    "AggregationGroupStats", ZEDUV_STATS::kAggregationModule,
    field("completion_total", &ZEDUV_STATS::AggregationGroupStats::completion_total),
    field("finished_session_count_total", &ZEDUV_STATS::AggregationGroupStats::finished_session_count_total),
    field("skipped_session_count_total", &ZEDUV_STATS::AggregationGroupStats::skipped_session_count_total),
    field("snoozed_session_count_total", &ZEDUV_STATS::AggregationGroupStats::snoozed_session_count_total),
    field("breath_cycle_count", &ZEDUV_STATS::AggregationGroupStats::breath_cycle_count),
    field("inhalation_seconds_total", &ZEDUV_STATS::AggregationGroupStats::inhalation_seconds_total),
    field("in_hold_seconds_total", &ZEDUV_STATS::AggregationGroupStats::in_hold_seconds_total),
    field("exhalation_seconds_total", &ZEDUV_STATS::AggregationGroupStats::exhalation_seconds_total),
    field("out_hold_seconds_total", &ZEDUV_STATS::AggregationGroupStats::out_hold_seconds_total));

template <>
inline const auto description<ZEDUV_STATS::ComputedGroupStats> = record<ZEDUV_STATS::ComputedGroupStats>(
    "ComputedGroupStats", ZEDUV_STATS::kAggregationModule, field("session_count", &ZEDUV_STATS::ComputedGroupStats::session_count),
    field("completion_rate", &ZEDUV_STATS::ComputedGroupStats::completion_rate));

// The two halves stay nested under their own keys, so a page reads `stats.breath_cycle_count` but
// `computed.session_count`.
template <>
inline const auto description<ZEDUV_STATS::AggregationGroupStatsWithComputed> =
    record<ZEDUV_STATS::AggregationGroupStatsWithComputed>(
        "AggregationGroupStatsWithComputed", ZEDUV_STATS::kAggregationModule,
        field("stats", &ZEDUV_STATS::AggregationGroupStatsWithComputed::stats),
        field("computed", &ZEDUV_STATS::AggregationGroupStatsWithComputed::computed));

template <>
inline const auto description<ZEDUV_STATS::AggregationStats> = record<ZEDUV_STATS::AggregationStats>(
    "AggregationStats", ZEDUV_STATS::kAggregationModule, field("total", &ZEDUV_STATS::AggregationStats::total),
    field("period_groups", &ZEDUV_STATS::AggregationStats::period_groups));

template <>
inline const auto description<ZEDUV_STATS::StreakQuery> = record<ZEDUV_STATS::StreakQuery>(
    "StreakQuery", ZEDUV_STATS::kAggregationModule, field("created_date_filter", &ZEDUV_STATS::StreakQuery::created_date_filter));

// The key "kind" tells the two sorts of day apart, as "practiced" or "rest". Their fields are
// listed inside the variant, which is why `PracticedDay` and `RestDay` have no description of
// their own. The order of the alternatives matches that of the C++ variant.
template <>
inline const auto description<ZEDUV_STATS::StreakDay> = variants<ZEDUV_STATS::StreakDay>(
    "StreakDay", ZEDUV_STATS::kAggregationModule,
    struct_variant<ZEDUV_STATS::PracticedDay>("Practiced", field("date", &ZEDUV_STATS::PracticedDay::date),
                                              field("stats", &ZEDUV_STATS::PracticedDay::stats)),
    struct_variant<ZEDUV_STATS::RestDay>("Rest", field("date", &ZEDUV_STATS::RestDay::date),
                                         field("stats", &ZEDUV_STATS::RestDay::stats)))
    .tag("kind")
    .rename_all(Case::Lower);

template <>
inline const auto description<ZEDUV_STATS::Streaks> =
    record<ZEDUV_STATS::Streaks>("Streaks", ZEDUV_STATS::kAggregationModule, field("streaks", &ZEDUV_STATS::Streaks::streaks));

template <>
inline const auto description<ZEDUV_STATS::ComputedStreakStats> = record<ZEDUV_STATS::ComputedStreakStats>(
    "ComputedStreakStats", ZEDUV_STATS::kAggregationModule,
    field("current_streak", &ZEDUV_STATS::ComputedStreakStats::current_streak),
    field("longest_streak", &ZEDUV_STATS::ComputedStreakStats::longest_streak));

// `Streaks` is itself a record with a field "streaks", so the list is found under
// `streaks.streaks` in this answer.
template <>
inline const auto description<ZEDUV_STATS::StreaksAggregation> = record<ZEDUV_STATS::StreaksAggregation>(
    "StreaksAggregation", ZEDUV_STATS::kAggregationModule, field("streaks", &ZEDUV_STATS::StreaksAggregation::streaks),
    field("computed", &ZEDUV_STATS::StreaksAggregation::computed));

template <>
inline const auto description<ZEDUV_STATS::CompletionRateProgress> = record<ZEDUV_STATS::CompletionRateProgress>(
    "CompletionRateProgress", ZEDUV_STATS::kAggregationModule, field("target", &ZEDUV_STATS::CompletionRateProgress::target),
    field("current", &ZEDUV_STATS::CompletionRateProgress::current),
    field("progress", &ZEDUV_STATS::CompletionRateProgress::progress));

template <>
inline const auto description<ZEDUV_STATS::BreathCyclesProgress> = record<ZEDUV_STATS::BreathCyclesProgress>(
    "BreathCyclesProgress", ZEDUV_STATS::kAggregationModule, field("target", &ZEDUV_STATS::BreathCyclesProgress::target),
    field("current", &ZEDUV_STATS::BreathCyclesProgress::current),
    field("progress", &ZEDUV_STATS::BreathCyclesProgress::progress));

template <>
inline const auto description<ZEDUV_STATS::MinSessionCountProgress> = record<ZEDUV_STATS::MinSessionCountProgress>(
    "MinSessionCountProgress", ZEDUV_STATS::kAggregationModule, field("target", &ZEDUV_STATS::MinSessionCountProgress::target),
    field("current", &ZEDUV_STATS::MinSessionCountProgress::current),
    field("progress", &ZEDUV_STATS::MinSessionCountProgress::progress));

// Each alternative reuses the description of its record above. There is neither a tag nor a
// renaming rule as in `StreakDay`, so the names stay "CompletionRate", "BreathCycles" and
// "MinSessionCount". They are what separates the last two, whose fields are the same.
template <>
inline const auto description<ZEDUV_STATS::SessionsStreakCriteriaCompletionProgress> =
    variants<ZEDUV_STATS::SessionsStreakCriteriaCompletionProgress>(
        "SessionsStreakCriteriaCompletionProgress", ZEDUV_STATS::kAggregationModule,
        newtype<ZEDUV_STATS::CompletionRateProgress>("CompletionRate"),
        newtype<ZEDUV_STATS::BreathCyclesProgress>("BreathCycles"),
        newtype<ZEDUV_STATS::MinSessionCountProgress>("MinSessionCount"));

template <>
inline const auto description<ZEDUV_STATS::InsightsQuery> = record<ZEDUV_STATS::InsightsQuery>(
    "InsightsQuery", ZEDUV_STATS::kInsightsModule,
    field("created_date_filter", &ZEDUV_STATS::InsightsQuery::created_date_filter)
        .doc(" Sessions started in this range. All time when none."));

template <>
inline const auto description<ZEDUV_STATS::TimeOfDayCounts> = record<ZEDUV_STATS::TimeOfDayCounts>(
    "TimeOfDayCounts", ZEDUV_STATS::kInsightsModule, field("morning", &ZEDUV_STATS::TimeOfDayCounts::morning),
    field("afternoon", &ZEDUV_STATS::TimeOfDayCounts::afternoon),
    field("evening", &ZEDUV_STATS::TimeOfDayCounts::evening), field("night", &ZEDUV_STATS::TimeOfDayCounts::night));

// The fields follow the order of the struct, which makes a forgotten one easy to spot when a
// figure is added.
template <>
inline const auto description<ZEDUV_STATS::SessionInsights> = record<ZEDUV_STATS::SessionInsights>(
    "SessionInsights", ZEDUV_STATS::kInsightsModule, field("totals", &ZEDUV_STATS::SessionInsights::totals),
    field("total_breathing_seconds", &ZEDUV_STATS::SessionInsights::total_breathing_seconds),
    field("avg_session_seconds", &ZEDUV_STATS::SessionInsights::avg_session_seconds),
    field("longest_session_seconds", &ZEDUV_STATS::SessionInsights::longest_session_seconds),
    field("avg_breaths_per_session", &ZEDUV_STATS::SessionInsights::avg_breaths_per_session),
    field("first_session_date", &ZEDUV_STATS::SessionInsights::first_session_date),
    field("exhale_inhale_ratio", &ZEDUV_STATS::SessionInsights::exhale_inhale_ratio),
    field("avg_breath_seconds", &ZEDUV_STATS::SessionInsights::avg_breath_seconds),
    field("breaths_per_minute", &ZEDUV_STATS::SessionInsights::breaths_per_minute),
    field("time_of_day", &ZEDUV_STATS::SessionInsights::time_of_day),
    field("weekday_counts", &ZEDUV_STATS::SessionInsights::weekday_counts),
    field("active_days", &ZEDUV_STATS::SessionInsights::active_days),
    field("span_days", &ZEDUV_STATS::SessionInsights::span_days),
    field("consistency", &ZEDUV_STATS::SessionInsights::consistency),
    field("partial_completion_avg", &ZEDUV_STATS::SessionInsights::partial_completion_avg));

#undef ZEDUV_STATS

}  // namespace platform::json
