#include "zeduv_data/data/stats/stats_repository.hpp"

#include <algorithm>
#include <cmath>

#include "platform/calendar/sql.hpp"
#include "platform/log/log.hpp"

namespace zeduv_data::data::stats::stats_repository {

namespace sqlite = platform::sqlite;
namespace cal = platform::calendar;
using stats::BreathSessionSequences;

namespace {

constexpr std::string_view kSelect = "SELECT id, started_date, completed_date, completion_type, sequences\n"
                                     "FROM breath_session_stats\n";

// One row into a record, member by member; the first member that fails stops the row.
sqlite::Result<BreathSessionStats> record_from_row(const sqlite::Statement& row) {
    auto id = row.column_int32(0);
    if (!id) return std::unexpected(id.error());
    auto started = cal::column_instant(row, 1);
    if (!started) return std::unexpected(started.error());
    auto completed = cal::column_optional_instant(row, 2);
    if (!completed) return std::unexpected(completed.error());
    auto type = stats::completion_type_from_column(row, 3);
    if (!type) return std::unexpected(type.error());
    auto sequences = stats::sequences_from_column(row, 4);
    if (!sequences) return std::unexpected(sequences.error());
    return BreathSessionStats{*id, *started, *completed, *type, std::move(*sequences)};
}

// An instant column read from its bytes in place when they hold a date text; any other value
// (or a text that is no date) through column_instant, for its exact failure.
sqlite::Result<Instant> instant_in_place(const sqlite::Statement& row, int column) {
    if (row.column_type(column) == sqlite::Type::Text)
        if (auto t = cal::parse_db_text(row.column_bytes(column))) return *t;
    return cal::column_instant(row, column);
}

// One row into its summary, failing exactly where record_from_row fails. Texts that convert are
// ASCII, so reading them in place skips nothing the checked reads would refuse.
sqlite::Result<SessionSummary> summary_from_row(const sqlite::Statement& row) {
    auto id = row.column_int32(0);
    if (!id) return std::unexpected(id.error());
    auto started = instant_in_place(row, 1);
    if (!started) return std::unexpected(started.error());
    if (row.column_type(2) != sqlite::Type::Null)
        if (auto completed = instant_in_place(row, 2); !completed) return std::unexpected(completed.error());
    auto type = stats::completion_type_from_column(row, 3);
    if (!type) return std::unexpected(type.error());
    if (row.column_type(4) == sqlite::Type::Text)
        if (auto summary = stats::summarize_stored(*started, *type, row.column_bytes(4))) return *summary;
    auto sequences = stats::sequences_from_column(row, 4);
    if (!sequences) return std::unexpected(sequences.error());
    return stats::summarize(*started, *type, *sequences);
}

RepositoryResult<std::vector<BreathSessionStats>> collect(sqlite::Statement& stmt) {
    std::vector<BreathSessionStats> records;
    for (;;) {
        auto row = stmt.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto record = record_from_row(stmt);
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

// A text whose order among stored texts is its time order: the stored form of a four-digit year.
bool in_time_order(std::string_view text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

}  // namespace

// ---- the summaries kept in memory ----

// A row the ordered list cannot hold: its start is not stored in the canonical form of a
// four-digit year (an outside tool wrote it), or the row cannot be read. Such rows sit where
// SQLite sorts their `started_date` value: NULL, then numbers, then texts by their bytes, then blobs.
struct OddRow {
    int rank = 0;
    std::string bytes;
    std::optional<SessionSummary> summary;
    std::optional<sqlite::Error> error;

    friend bool operator<(const OddRow& a, const OddRow& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.bytes < b.bytes;
    }
};

struct Snapshot {
    // Rows stored in the canonical form, ascending by start (which is their text order).
    std::vector<SessionSummary> ordered;
    // Every other row, ascending in SQLite's order.
    std::vector<OddRow> odd;
};

struct BreathSessionStatsRepository::Memo {
    bool valid = false;
    std::int64_t data_version = 0;
    std::int64_t total_changes = 0;
    std::shared_ptr<Snapshot> snapshot;
};

namespace {

constexpr int kRankText = 2;

int rank_of(sqlite::Type type) {
    switch (type) {
        case sqlite::Type::Null: return 0;
        case sqlite::Type::Integer:
        case sqlite::Type::Float: return 1;
        case sqlite::Type::Text: return kRankText;
        case sqlite::Type::Blob: return 3;
    }
    return 0;
}

sqlite::Result<std::shared_ptr<Snapshot>> load(sqlite::Connection& conn) {
    auto stmt = conn.prepare(std::string(kSelect) + "ORDER BY started_date");
    if (!stmt) return std::unexpected(stmt.error());
    auto snapshot = std::make_shared<Snapshot>();
    for (;;) {
        auto step = stmt->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) break;
        const sqlite::Type started_type = stmt->column_type(1);
        const std::string_view started_bytes = stmt->column_bytes(1);
        auto summary = summary_from_row(*stmt);
        if (summary && started_type == sqlite::Type::Text && in_time_order(started_bytes) &&
            cal::db_text(summary->started_date) == started_bytes) {
            snapshot->ordered.push_back(*summary);
            continue;
        }
        OddRow odd{rank_of(started_type), std::string(started_bytes), {}, {}};
        if (summary) odd.summary = *summary;
        else odd.error = summary.error();
        snapshot->odd.push_back(std::move(odd));
    }
    std::stable_sort(snapshot->odd.begin(), snapshot->odd.end());
    return snapshot;
}

// The first position in `ordered` whose stored text is not below the stored text of `bound`.
std::size_t first_not_below(const std::vector<SessionSummary>& ordered, Instant bound) {
    // A bound outside four-digit years is stored with a sign, which sorts below every digit.
    if (!in_time_order(cal::db_text(bound))) return 0;
    return static_cast<std::size_t>(
        std::lower_bound(ordered.begin(), ordered.end(), bound,
                         [](const SessionSummary& s, Instant t) { return s.started_date < t; }) -
        ordered.begin());
}

// The rows of a read, newest first: the ordered rows [lo, hi) and the odd rows `odd` picked out,
// merged in SQLite's order; or the error of the first (newest) odd row that cannot be read.
RepositoryResult<SessionSummaries> pick(std::shared_ptr<Snapshot> snapshot, std::size_t lo, std::size_t hi,
                                        const std::vector<const OddRow*>& odd) {
    for (auto it = odd.rbegin(); it != odd.rend(); ++it)
        if ((*it)->error) return std::unexpected(RepositoryError::storage(*(*it)->error));
    SessionSummaries out;
    out.refs.reserve(hi - lo + odd.size());
    auto o = odd.rbegin();
    std::size_t i = hi;
    while (i > lo || o != odd.rend()) {
        bool take_odd = false;
        if (o != odd.rend()) {
            if (i == lo) take_odd = true;
            else {
                const OddRow& row = **o;
                // Descending: the odd row comes first when it sorts above the ordered row.
                take_odd = row.rank > kRankText ||
                           (row.rank == kRankText && row.bytes > cal::db_text(snapshot->ordered[i - 1].started_date));
            }
        }
        if (take_odd) out.refs.push_back(&*(*o++)->summary);
        else out.refs.push_back(&snapshot->ordered[--i]);
    }
    out.keep_alive = std::move(snapshot);
    return out;
}

}  // namespace

BreathSessionStatsRepository::BreathSessionStatsRepository(SharedConnection conn)
    : conn_(std::move(conn)), memo_(std::make_shared<Memo>()) {}

RepositoryResult<BreathSessionStats> BreathSessionStatsRepository::create(BreathSessionStatsCreatePayload payload) const {
    // A rate that is not a finite number would be stored as null, and the row could never be
    // read again: every statistic of its range would fail.
    for (const auto& sequence : payload.sequences.list)
        for (const auto& phase : sequence.phases)
            if (!std::isfinite(phase.completion_rate))
                return std::unexpected(RepositoryError::invalid("completion_rate must be a finite number"));

    const std::string started = cal::db_text(payload.started_date);
    auto conn = conn_.lock();
    auto inserted = conn->execute(
        "INSERT INTO breath_session_stats (started_date, completed_date, completion_type, sequences)\n"
        "VALUES (?1, ?2, ?3, ?4)",
        started, payload.completed_date ? std::optional<std::string>(cal::db_text(*payload.completed_date)) : std::nullopt,
        stats::completion_type_word(payload.completion_type), stats::sequences_column_text(payload.sequences));
    if (!inserted) return std::unexpected(inserted.error());
    auto id = conn->last_insert_id32();

    // The summaries learn of the new row, unless something besides this insert changed the table.
    Memo& memo = *memo_;
    if (memo.valid && id && in_time_order(started) && conn->total_changes() == memo.total_changes + 1) {
        if (memo.snapshot.use_count() > 1) memo.snapshot = std::make_shared<Snapshot>(*memo.snapshot);
        auto& ordered = memo.snapshot->ordered;
        const auto at = std::upper_bound(ordered.begin(), ordered.end(), payload.started_date,
                                         [](Instant t, const SessionSummary& s) { return t < s.started_date; });
        ordered.insert(at, stats::summarize(payload.started_date, payload.completion_type, payload.sequences));
        memo.total_changes += 1;
    } else {
        memo.valid = false;
    }
    if (!id) return std::unexpected(id.error());
    return BreathSessionStats{*id, payload.started_date, payload.completed_date, payload.completion_type,
                              std::move(payload.sequences)};
}

RepositoryResult<std::vector<BreathSessionStats>> BreathSessionStatsRepository::find_all() const {
    auto conn = conn_.lock();
    auto stmt = conn->prepare(std::string(kSelect) + "ORDER BY started_date DESC");
    if (!stmt) return std::unexpected(stmt.error());
    return collect(*stmt);
}

RepositoryResult<std::vector<BreathSessionStats>> BreathSessionStatsRepository::find_for_time_range(Instant from,
                                                                                                    Instant to) const {
    auto conn = conn_.lock();
    auto stmt = conn->prepare(std::string(kSelect) +
                              "WHERE started_date >= ?1 AND started_date < ?2\n"
                              "ORDER BY started_date DESC");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(cal::db_text(from), cal::db_text(to)); !bound) return std::unexpected(bound.error());
    return collect(*stmt);
}

namespace {

// The summaries as the table holds them now, rebuilt when a write the memo did not see may have
// changed the table. Called with the connection locked.
sqlite::Result<std::shared_ptr<Snapshot>> current(sqlite::Connection& conn, auto& memo) {
    auto version = conn.query_int64("PRAGMA data_version");
    if (!version) return std::unexpected(version.error());
    if (!memo.valid || memo.data_version != *version || memo.total_changes != conn.total_changes()) {
        memo.valid = false;
        auto snapshot = load(conn);
        if (!snapshot) return std::unexpected(snapshot.error());
        memo.snapshot = std::move(*snapshot);
        memo.data_version = *version;
        memo.total_changes = conn.total_changes();
        memo.valid = true;
    }
    return memo.snapshot;
}

}  // namespace

RepositoryResult<SessionSummaries> BreathSessionStatsRepository::summaries() const {
    auto conn = conn_.lock();
    auto snapshot = current(*conn, *memo_);
    if (!snapshot) return std::unexpected(snapshot.error());
    std::vector<const OddRow*> odd;
    for (const auto& row : (*snapshot)->odd) odd.push_back(&row);
    const std::size_t n = (*snapshot)->ordered.size();
    return pick(std::move(*snapshot), 0, n, odd);
}

RepositoryResult<SessionSummaries> BreathSessionStatsRepository::summaries_for_time_range(Instant from,
                                                                                         Instant to) const {
    auto conn = conn_.lock();
    auto snapshot = current(*conn, *memo_);
    if (!snapshot) return std::unexpected(snapshot.error());
    const Snapshot& s = **snapshot;
    const std::size_t lo = first_not_below(s.ordered, from);
    const std::size_t hi = std::max(lo, first_not_below(s.ordered, to));
    std::vector<const OddRow*> odd;
    if (!s.odd.empty()) {
        const std::string low = cal::db_text(from), high = cal::db_text(to);
        for (const auto& row : s.odd)
            if (row.rank == kRankText && row.bytes >= low && row.bytes < high) odd.push_back(&row);
    }
    return pick(std::move(*snapshot), lo, hi, odd);
}

boost::asio::awaitable<CommandResult<BreathSessionStats>> breath_session_stats_create(
    const SessionStatsStore& repo, BreathSessionStatsCreatePayload entity) {
    auto store = co_await repo.lock();
    auto created = store->create(std::move(entity));
    if (!created) {
        std::string text = created.error().text();
        platform::log::error(kTarget, "breath_session_stats_create failed: {}", text);
        co_return std::unexpected(std::move(text));
    }
    co_return std::move(*created);
}

}  // namespace zeduv_data::data::stats::stats_repository
