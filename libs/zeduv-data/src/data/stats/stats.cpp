/*
 * Reduces the phases of a breathing session to totals (seconds per kind of phase, completed breath
 * cycles, mean completion) and converts the completion type and the sequences to and from their
 * database columns. Decoded sequences and stored JSON text take separate routes into one builder,
 * so the same phases give the same summary either way. The text route scans without building the
 * sequences and returns nothing at the first byte it does not expect. The column readers instead
 * return an error tied to the row and column.
 */
#include "zeduv_data/data/stats/stats.hpp"

#include <charconv>

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace zeduv_data::data::stats::stats {

namespace sqlite = platform::sqlite;
namespace pj = platform::json;

namespace {

// The seconds breathed in one phase: divided first, multiplied second.
double breathed(const BreathSessionSequencePhaseStats& phase) {
    // 4000 ms at a rate of 0.5 is 4.0 * 0.5 = 2.0 seconds. Multiplying first can round differently
    // in the last bits, so all the totals here go through this one function.
    return static_cast<double>(phase.duration_ms) / 1000.0 * phase.completion_rate;
}

}  // namespace

// An unweighted mean: 4000 ms at 1.0 and 8000 ms at 0.5 give 0.75, whatever their lengths.
// Countdowns enter neither sum nor count, and a session without other phases gives 0.0 instead of
// dividing by zero.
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

// Holds count as breathing. Phases are added in the order SummaryBuilder adds them, which matters
// because floating-point sums depend on order.
double BreathSessionStats::breathing_seconds() const {
    double total = 0;
    for (const auto& sequence : sequences.list)
        for (const auto& phase : sequence.phases)
            if (phase.phase_type != BreathPhaseType::Countdown) total += breathed(phase);
    return total;
}

namespace {

// Adds up one record's phases, sequence by sequence.
class SummaryBuilder {
public:
    // Call begin_sequence() before the phases of each sequence, phase() in playing order, and
    // finish() last. Without the reset, the opening kind of one sequence would decide the cycles
    // of the next.
    SummaryBuilder(Instant started_date, BreathSessionCompletionType completion_type)
        : s_{.started_date = started_date, .completion_type = completion_type} {}

    // A breath cycle closes on a fully breathed phase of the other kind than the one that opened
    // the sequence (countdowns and holds never open one).
    void begin_sequence() { opening_.reset(); }

    void phase(BreathPhaseType type, std::uint32_t duration_ms, double completion_rate) {
        // The opening phase need not be complete to set the kind. Inhale, hold, exhale, inhale,
        // exhale, all at 1.0, opens on inhale and closes two cycles, one per exhale.
        if (!opening_ && (type == BreathPhaseType::Inhale || type == BreathPhaseType::Exhale)) opening_ = type;
        if (type == BreathPhaseType::Countdown) return;
        // The braces fill the phase struct by position, so this line depends on the order of its
        // members.
        const double v = breathed({type, duration_ms, completion_rate});
        switch (type) {
            case BreathPhaseType::Inhale:
                s_.inhalation_seconds += v;
                // The comparison is exact: a rate of 0.999 adds its seconds but closes no cycle.
                // An inhale that opens the sequence cannot count itself, since opening_ is then
                // Inhale.
                if (completion_rate == 1.0 && opening_ == BreathPhaseType::Exhale) ++s_.breath_cycle_count;
                break;
            case BreathPhaseType::HoldIn: s_.in_hold_seconds += v; break;
            case BreathPhaseType::Exhale:
                s_.exhalation_seconds += v;
                if (completion_rate == 1.0 && opening_ == BreathPhaseType::Inhale) ++s_.breath_cycle_count;
                break;
            case BreathPhaseType::HoldOut: s_.out_hold_seconds += v; break;
            case BreathPhaseType::Countdown: break;
        }
        s_.breathing_seconds += v;
        completion_sum_ += completion_rate;
        ++completion_count_;
    }

    SessionSummary finish() {
        // The same unweighted mean as BreathSessionStats::completion(), with the same 0.0 for a
        // session of countdowns alone.
        s_.completion = completion_count_ > 0 ? completion_sum_ / static_cast<double>(completion_count_) : 0.0;
        return s_;
    }

private:
    SessionSummary s_;
    std::optional<BreathPhaseType> opening_;
    double completion_sum_ = 0;
    std::uint64_t completion_count_ = 0;
};

// A reader of exactly the compact text the writer makes; it gives up on anything else.
class CompactScanner {
public:
    // Holds a view, so the text must outlive the scanner. A failed take() leaves the position
    // where it was, but duration() and number() may stop partway, so the caller must give up after
    // they fail.
    explicit CompactScanner(std::string_view text) : s_(text) {}

    bool at_end() const { return i_ == s_.size(); }
    bool take(std::string_view literal) {
        // i_ never passes the end, so substr cannot throw; near the end it yields a shorter piece,
        // which fails to match.
        if (s_.substr(i_, literal.size()) != literal) return false;
        i_ += literal.size();
        return true;
    }
    bool phase_type(BreathPhaseType& out) {
        // Each word includes its closing quote, so a longer word that merely begins with one of
        // these is refused.
        static constexpr std::pair<std::string_view, BreathPhaseType> kWords[] = {
            {"inhale\"", BreathPhaseType::Inhale},
            {"exhale\"", BreathPhaseType::Exhale},
            {"hold-in\"", BreathPhaseType::HoldIn},
            {"hold-out\"", BreathPhaseType::HoldOut},
            {"countdown\"", BreathPhaseType::Countdown}};
        for (const auto& [word, type] : kWords)
            if (take(word)) {
                out = type;
                return true;
            }
        return false;
    }
    // A whole number from 0 to 4294967295, written without leading zeros.
    bool duration(std::uint32_t& out) {
        const std::size_t start = i_;
        std::uint64_t v = 0;
        // Stopping after 11 digits keeps v far from overflowing 64 bits. Without a leading zero,
        // 11 digits already exceed the limit, so longer runs are refused as well.
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - start < 11)
            v = v * 10 + static_cast<unsigned>(s_[i_++] - '0');
        const std::size_t n = i_ - start;
        if (n == 0 || (n > 1 && s_[start] == '0') || v > 0xFFFFFFFFull) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    // A JSON number, valued as the JSON reader values it: integers of up to 15 digits through
    // the integer, every other number by std::from_chars (out of range: give up).
    bool number(double& out) {
        const std::size_t start = i_;
        take("-");
        const std::size_t int_start = i_;
        if (!digits()) return false;
        // Checked before the fraction is read, so "0.5" passes and "01" or "00.5" does not.
        if (i_ - int_start > 1 && s_[int_start] == '0') return false;
        bool integer = true;
        if (take(".")) {
            integer = false;
            if (!digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integer = false;
            ++i_;
            if (!take("+")) take("-");
            if (!digits()) return false;
        }
        const std::string_view token = s_.substr(start, i_ - start);
        if (integer) {
            // Integers of up to 15 digits lie below 2^53 and convert to double exactly.
            if (i_ - int_start > 15) return false;
            std::uint64_t u = 0;
            for (std::size_t k = int_start; k < i_; ++k) u = u * 10 + static_cast<unsigned>(s_[k] - '0');
            // "-0" becomes plain 0.0 here, without the sign that from_chars would keep.
            out = int_start != start && u != 0 ? -static_cast<double>(u) : static_cast<double>(u);
            return true;
        }
        const auto r = std::from_chars(token.data(), token.data() + token.size(), out);
        return r.ec == std::errc{} && r.ptr == token.data() + token.size();
    }

private:
    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

SessionSummary summarize(Instant started_date, BreathSessionCompletionType completion_type,
                         const BreathSessionSequences& sequences) {
    SummaryBuilder b(started_date, completion_type);
    for (const auto& sequence : sequences.list) {
        b.begin_sequence();
        for (const auto& phase : sequence.phases) b.phase(phase.phase_type, phase.duration_ms, phase.completion_rate);
    }
    return b.finish();
}

std::optional<SessionSummary> summarize_stored(Instant started_date, BreathSessionCompletionType completion_type,
                                               std::string_view text) {
    // Phases go into the builder as they are scanned, so a refusal midway discards partial sums
    // along with it. Even a space or a different key order is a refusal.
    SummaryBuilder b(started_date, completion_type);
    CompactScanner in(text);
    if (!in.take("[")) return std::nullopt;
    if (!in.take("]")) {
        // Each comma leads back to a full item, so a trailing comma is refused; the empty list is
        // handled before the loop.
        do {
            if (!in.take("{\"phases\":[")) return std::nullopt;
            b.begin_sequence();
            if (!in.take("]")) {
                do {
                    BreathPhaseType type{};
                    std::uint32_t duration = 0;
                    double rate = 0;
                    if (!in.take("{\"phase_type\":\"") || !in.phase_type(type) || !in.take(",\"duration_ms\":") ||
                        !in.duration(duration) || !in.take(",\"completion_rate\":") || !in.number(rate) ||
                        !in.take("}"))
                        return std::nullopt;
                    b.phase(type, duration, rate);
                } while (in.take(","));
                if (!in.take("]")) return std::nullopt;
            }
            if (!in.take("}")) return std::nullopt;
        } while (in.take(","));
        if (!in.take("]")) return std::nullopt;
    }
    // Anything after the closing bracket, even a newline, is refused.
    if (!in.at_end()) return std::nullopt;
    return b.finish();
}

std::string_view completion_type_word(BreathSessionCompletionType type) {
    switch (type) {
        case BreathSessionCompletionType::Finished: return "finished";
        case BreathSessionCompletionType::Skipped: return "skipped";
        case BreathSessionCompletionType::Snoozed: return "snoozed";
    }
    // Reached only by a value outside the three enumerators.
    return "finished";
}

sqlite::Result<BreathSessionCompletionType> completion_type_from_column(const sqlite::Statement& row, int column) {
    // SQLite can hand out a number as text, so the stored type is tested first and NULL or a
    // number gives a type error.
    if (row.column_type(column) != sqlite::Type::Text) return std::unexpected(row.invalid_type(column));
    auto text = row.column_text(column);
    if (!text) return std::unexpected(text.error());
    // Compares against the words used for writing, so reading and writing share one spelling; case
    // matters.
    for (auto type : {BreathSessionCompletionType::Finished, BreathSessionCompletionType::Skipped,
                      BreathSessionCompletionType::Snoozed})
        if (*text == completion_type_word(type)) return type;
    return std::unexpected(row.conversion_error(column, fmt::format("invalid BreathSessionCompletionType: {}", *text)));
}

// The repository compares this text byte for byte to find a record already stored. A change in key
// order or number format would miss older rows and also make summarize_stored refuse the new text.
std::string sequences_column_text(const BreathSessionSequences& sequences) { return pj::to_text(sequences); }

sqlite::Result<BreathSessionSequences> sequences_from_column(const sqlite::Statement& row, int column) {
    if (row.column_type(column) != sqlite::Type::Text) return std::unexpected(row.invalid_type(column));
    auto text = row.column_text(column);
    if (!text) return std::unexpected(text.error());
    auto sequences = pj::from_text<BreathSessionSequences>(*text);
    // The parser's message is wrapped so that the error also names the column.
    if (!sequences) return std::unexpected(row.conversion_error(column, sequences.error().message()));
    return std::move(*sequences);
}

}  // namespace zeduv_data::data::stats::stats
