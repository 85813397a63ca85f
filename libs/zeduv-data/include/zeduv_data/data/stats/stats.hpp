#pragma once
// The record of one breathing session, as the session player sends it when the session ends
// and as the table `breath_session_stats` keeps it: when it started and ended, how it ended, and
// every phase it played with how much of the phase was breathed. Also the figures derived from
// one record, on which every statistic builds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar/instant.hpp"
#include "platform/json/describe.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace zeduv_data::data::stats::stats {

using platform::calendar::Instant;

enum class BreathSessionCompletionType { Finished, Skipped, Snoozed };

// The get-ready countdown never counts as breathing.
enum class BreathPhaseType { Countdown, Inhale, HoldIn, Exhale, HoldOut };

struct BreathSessionSequencePhaseStats {
    BreathPhaseType phase_type = BreathPhaseType::Countdown;
    // The phase's planned length.
    std::uint32_t duration_ms = 0;
    // The part of the phase that was breathed: 1.0 is the whole phase. Taken as it comes.
    double completion_rate = 0;

    friend bool operator==(const BreathSessionSequencePhaseStats&, const BreathSessionSequencePhaseStats&) = default;
};

struct BreathSessionSequenceStats {
    std::vector<BreathSessionSequencePhaseStats> phases;

    friend bool operator==(const BreathSessionSequenceStats&, const BreathSessionSequenceStats&) = default;
};

// The sequences of a session, one per pattern played; stored whole as one JSON column.
struct BreathSessionSequences {
    std::vector<BreathSessionSequenceStats> list;

    friend bool operator==(const BreathSessionSequences&, const BreathSessionSequences&) = default;
};

struct BreathSessionStatsCreatePayload {
    Instant started_date;
    std::optional<Instant> completed_date;
    BreathSessionCompletionType completion_type = BreathSessionCompletionType::Finished;
    BreathSessionSequences sequences;

    friend bool operator==(const BreathSessionStatsCreatePayload&, const BreathSessionStatsCreatePayload&) = default;
};

struct BreathSessionStats {
    std::int32_t id = 0;
    Instant started_date;
    std::optional<Instant> completed_date;
    BreathSessionCompletionType completion_type = BreathSessionCompletionType::Finished;
    BreathSessionSequences sequences;

    // Mean `completion_rate` of the breathing phases, each phase counting once; 0 without any.
    double completion() const;
    // Seconds actually breathed: `duration_ms / 1000 * completion_rate` over the breathing phases.
    double breathing_seconds() const;

    friend bool operator==(const BreathSessionStats&, const BreathSessionStats&) = default;
};

// What the statistics need of one record: its start, how it ended, its two figures and its share
// of a group's sums. The statistics of a group are the sums of its records' summaries.
struct SessionSummary {
    Instant started_date;
    BreathSessionCompletionType completion_type = BreathSessionCompletionType::Finished;
    std::uint32_t breath_cycle_count = 0;
    double completion = 0;
    double breathing_seconds = 0;
    double inhalation_seconds = 0;
    double in_hold_seconds = 0;
    double exhalation_seconds = 0;
    double out_hold_seconds = 0;

    friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

// One pass over the phases of a record.
SessionSummary summarize(Instant started_date, BreathSessionCompletionType completion_type,
                         const BreathSessionSequences& sequences);
inline SessionSummary summarize(const BreathSessionStats& record) {
    return summarize(record.started_date, record.completion_type, record.sequences);
}
// The same from the stored text of the sequences, read in place when it has exactly the compact
// form `sequences_column_text` writes; none for any other text (the JSON reader then decides).
std::optional<SessionSummary> summarize_stored(Instant started_date, BreathSessionCompletionType completion_type,
                                               std::string_view sequences_text);

// Records as the statistics take them, newest first (the store's order).
using Sessions = std::span<const SessionSummary* const>;

// ---- column forms ----

// "finished", "skipped", "snoozed": the JSON value and the column value.
std::string_view completion_type_word(BreathSessionCompletionType type);
// TEXT holding one of the three words; "invalid BreathSessionCompletionType: {text}" otherwise.
platform::sqlite::Result<BreathSessionCompletionType> completion_type_from_column(
    const platform::sqlite::Statement& row, int column);
// The compact JSON of the sequence list.
std::string sequences_column_text(const BreathSessionSequences& sequences);
// TEXT holding the sequence list, read by the JSON reader of the record (its message on failure).
platform::sqlite::Result<BreathSessionSequences> sequences_from_column(const platform::sqlite::Statement& row,
                                                                       int column);

}  // namespace zeduv_data::data::stats::stats

namespace platform::json {

template <>
inline const auto description<zeduv_data::data::stats::stats::BreathSessionCompletionType> =
    enumeration<zeduv_data::data::stats::stats::BreathSessionCompletionType>(
        "BreathSessionCompletionType", "zeduv_data::data::stats::stats",
        unit(zeduv_data::data::stats::stats::BreathSessionCompletionType::Finished, "finished"),
        unit(zeduv_data::data::stats::stats::BreathSessionCompletionType::Skipped, "skipped"),
        unit(zeduv_data::data::stats::stats::BreathSessionCompletionType::Snoozed, "snoozed"))
        .doc(
            " Serializes to the same lowercase strings used for the SQLite column, so the\n"
            " IPC value and the stored value are identical.");

template <>
inline const auto description<zeduv_data::data::stats::stats::BreathPhaseType> =
    enumeration<zeduv_data::data::stats::stats::BreathPhaseType>(
        "BreathPhaseType", "zeduv_data::data::stats::stats",
        unit(zeduv_data::data::stats::stats::BreathPhaseType::Countdown, "countdown"),
        unit(zeduv_data::data::stats::stats::BreathPhaseType::Inhale, "inhale"),
        unit(zeduv_data::data::stats::stats::BreathPhaseType::HoldIn, "hold-in"),
        unit(zeduv_data::data::stats::stats::BreathPhaseType::Exhale, "exhale"),
        unit(zeduv_data::data::stats::stats::BreathPhaseType::HoldOut, "hold-out"))
        .doc(
            " Serializes to the same strings the frontend already uses for `PhaseType`,\n"
            " plus \"countdown\" for the get-ready phase before breathing begins.");

template <>
inline const auto description<zeduv_data::data::stats::stats::BreathSessionSequencePhaseStats> =
    record<zeduv_data::data::stats::stats::BreathSessionSequencePhaseStats>(
        "BreathSessionSequencePhaseStats", "zeduv_data::data::stats::stats",
        field("phase_type", &zeduv_data::data::stats::stats::BreathSessionSequencePhaseStats::phase_type),
        field("duration_ms", &zeduv_data::data::stats::stats::BreathSessionSequencePhaseStats::duration_ms),
        field("completion_rate", &zeduv_data::data::stats::stats::BreathSessionSequencePhaseStats::completion_rate));

template <>
inline const auto description<zeduv_data::data::stats::stats::BreathSessionSequenceStats> =
    record<zeduv_data::data::stats::stats::BreathSessionSequenceStats>(
        "BreathSessionSequenceStats", "zeduv_data::data::stats::stats",
        field("phases", &zeduv_data::data::stats::stats::BreathSessionSequenceStats::phases));

template <>
inline const auto description<zeduv_data::data::stats::stats::BreathSessionSequences> =
    wrapper<zeduv_data::data::stats::stats::BreathSessionSequences>(
        "BreathSessionSequences", "zeduv_data::data::stats::stats",
        &zeduv_data::data::stats::stats::BreathSessionSequences::list)
        .transparent()
        .doc(
            " The sequences of a session, kept in one JSON column. Over IPC it is a plain\n"
            " array of sequences, with no wrapping object.");

template <>
inline const auto description<zeduv_data::data::stats::stats::BreathSessionStatsCreatePayload> =
    record<zeduv_data::data::stats::stats::BreathSessionStatsCreatePayload>(
        "BreathSessionStatsCreatePayload", "zeduv_data::data::stats::stats",
        field("started_date", &zeduv_data::data::stats::stats::BreathSessionStatsCreatePayload::started_date),
        field("completed_date", &zeduv_data::data::stats::stats::BreathSessionStatsCreatePayload::completed_date),
        field("completion_type", &zeduv_data::data::stats::stats::BreathSessionStatsCreatePayload::completion_type),
        field("sequences", &zeduv_data::data::stats::stats::BreathSessionStatsCreatePayload::sequences));

template <>
inline const auto description<zeduv_data::data::stats::stats::BreathSessionStats> =
    record<zeduv_data::data::stats::stats::BreathSessionStats>(
        "BreathSessionStats", "zeduv_data::data::stats::stats",
        field("id", &zeduv_data::data::stats::stats::BreathSessionStats::id),
        field("started_date", &zeduv_data::data::stats::stats::BreathSessionStats::started_date),
        field("completed_date", &zeduv_data::data::stats::stats::BreathSessionStats::completed_date),
        field("completion_type", &zeduv_data::data::stats::stats::BreathSessionStats::completion_type),
        field("sequences", &zeduv_data::data::stats::stats::BreathSessionStats::sequences));

}  // namespace platform::json
