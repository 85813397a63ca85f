#include "zeduv_data/data/stats/stats.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace zeduv_data::data::stats::stats {

namespace sqlite = platform::sqlite;
namespace pj = platform::json;

namespace {

// The seconds breathed in one phase: divided first, multiplied second.
double breathed(const BreathSessionSequencePhaseStats& phase) {
    return static_cast<double>(phase.duration_ms) / 1000.0 * phase.completion_rate;
}

}  // namespace

double BreathSessionStats::completion() const {
    double sum = 0;
    std::uint64_t count = 0;
    for (const auto& sequence : sequences.list)
        for (const auto& phase : sequence.phases) {
            if (phase.phase_type == BreathPhaseType::Countdown) continue;
            sum += phase.completion_rate;
            ++count;
        }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

double BreathSessionStats::breathing_seconds() const {
    double total = 0;
    for (const auto& sequence : sequences.list)
        for (const auto& phase : sequence.phases)
            if (phase.phase_type != BreathPhaseType::Countdown) total += breathed(phase);
    return total;
}

SessionSummary summarize(Instant started_date, BreathSessionCompletionType completion_type,
                         const BreathSessionSequences& sequences) {
    SessionSummary s{.started_date = started_date, .completion_type = completion_type};
    double completion_sum = 0;
    std::uint64_t completion_count = 0;
    for (const auto& sequence : sequences.list) {
        // A breath cycle closes on a fully breathed phase of the other kind than the one that
        // opened the sequence (countdowns and holds never open one).
        std::optional<BreathPhaseType> opening;
        for (const auto& phase : sequence.phases) {
            const BreathPhaseType type = phase.phase_type;
            if (!opening && (type == BreathPhaseType::Inhale || type == BreathPhaseType::Exhale)) opening = type;
            if (type == BreathPhaseType::Countdown) continue;
            const double v = breathed(phase);
            switch (type) {
                case BreathPhaseType::Inhale:
                    s.inhalation_seconds += v;
                    if (phase.completion_rate == 1.0 && opening == BreathPhaseType::Exhale) ++s.breath_cycle_count;
                    break;
                case BreathPhaseType::HoldIn: s.in_hold_seconds += v; break;
                case BreathPhaseType::Exhale:
                    s.exhalation_seconds += v;
                    if (phase.completion_rate == 1.0 && opening == BreathPhaseType::Inhale) ++s.breath_cycle_count;
                    break;
                case BreathPhaseType::HoldOut: s.out_hold_seconds += v; break;
                case BreathPhaseType::Countdown: break;
            }
            s.breathing_seconds += v;
            completion_sum += phase.completion_rate;
            ++completion_count;
        }
    }
    s.completion = completion_count > 0 ? completion_sum / static_cast<double>(completion_count) : 0.0;
    return s;
}

std::string_view completion_type_word(BreathSessionCompletionType type) {
    switch (type) {
        case BreathSessionCompletionType::Finished: return "finished";
        case BreathSessionCompletionType::Skipped: return "skipped";
        case BreathSessionCompletionType::Snoozed: return "snoozed";
    }
    return "finished";
}

sqlite::Result<BreathSessionCompletionType> completion_type_from_column(const sqlite::Statement& row, int column) {
    if (row.column_type(column) != sqlite::Type::Text) return std::unexpected(row.invalid_type(column));
    auto text = row.column_text(column);
    if (!text) return std::unexpected(text.error());
    for (auto type : {BreathSessionCompletionType::Finished, BreathSessionCompletionType::Skipped,
                      BreathSessionCompletionType::Snoozed})
        if (*text == completion_type_word(type)) return type;
    return std::unexpected(row.conversion_error(column, fmt::format("invalid BreathSessionCompletionType: {}", *text)));
}

std::string sequences_column_text(const BreathSessionSequences& sequences) { return pj::to_text(sequences); }

sqlite::Result<BreathSessionSequences> sequences_from_column(const sqlite::Statement& row, int column) {
    if (row.column_type(column) != sqlite::Type::Text) return std::unexpected(row.invalid_type(column));
    auto text = row.column_text(column);
    if (!text) return std::unexpected(text.error());
    auto sequences = pj::from_text<BreathSessionSequences>(*text);
    if (!sequences) return std::unexpected(row.conversion_error(column, sequences.error().message()));
    return std::move(*sequences);
}

}  // namespace zeduv_data::data::stats::stats
