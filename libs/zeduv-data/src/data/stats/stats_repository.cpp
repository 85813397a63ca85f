#include "zeduv_data/data/stats/stats_repository.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/calendar/sql.hpp"
#include "platform/log/log.hpp"
#include "summary_store.hpp"

namespace zeduv_data::data::stats::stats_repository {

namespace sqlite = platform::sqlite;
namespace cal = platform::calendar;
using stats::BreathSessionSequences;

namespace {

constexpr std::string_view kSelect =
    "SELECT id, started_date, completed_date, completion_type, sequences\n"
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

}  // namespace

// ---- the summaries kept in memory ----

using summary_store::kRankText;
using summary_store::OddRow;
using Snapshot = summary_store::Summaries;

struct BreathSessionStatsRepository::Memo {
    bool valid = false;
    std::int64_t data_version = 0;
    std::int64_t total_changes = 0;
    std::shared_ptr<Snapshot> snapshot;
    // The unreadable rows already named in the log, with their causes.
    std::set<std::pair<std::int64_t, std::string>> warned;
    bool warned_not_kept = false;
};

namespace {

// The rows as the store reads them now. A row that cannot be read is left out, and named in
// the log once with its cause.
template <class Memo>
sqlite::Result<std::shared_ptr<Snapshot>> load(sqlite::Connection& conn, Memo& memo) {
    auto read = summary_store::read_all(conn);
    if (!read) return std::unexpected(read.error());
    if (read->not_kept && !memo.warned_not_kept) {
        memo.warned_not_kept = true;
        platform::log::warn(kTarget, "session summaries are not kept in the database: {}", read->not_kept->message);
    }
    for (auto& [id, cause] : read->unreadable)
        if (memo.warned.emplace(id, cause).second)
            platform::log::warn(kTarget, "breath_session_stats row {} left out of the statistics: {}", id, cause);
    read->unreadable.clear();
    return std::make_shared<Snapshot>(std::move(*read));
}

// The first position in `ordered` whose stored text is not below the stored text of `bound`.
std::size_t first_not_below(const std::vector<SessionSummary>& ordered, Instant bound) {
    // A bound outside four-digit years is stored with a sign, which sorts below every digit.
    if (!summary_store::in_time_order(cal::db_text(bound))) return 0;
    return static_cast<std::size_t>(
        std::lower_bound(ordered.begin(), ordered.end(), bound,
                         [](const SessionSummary& s, Instant t) { return s.started_date < t; }) -
        ordered.begin());
}

// The rows of a read, newest first: the ordered rows [lo, hi) and the odd rows `odd` picked out,
// merged in SQLite's order.
SessionSummaries pick(std::shared_ptr<Snapshot> snapshot, std::size_t lo, std::size_t hi,
                      const std::vector<const OddRow*>& odd) {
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
        if (take_odd) out.refs.push_back(&(*o++)->summary);
        else out.refs.push_back(&snapshot->ordered[--i]);
    }
    out.keep_alive = std::move(snapshot);
    return out;
}

}  // namespace

BreathSessionStatsRepository::BreathSessionStatsRepository(SharedConnection conn)
    : conn_(std::move(conn)), memo_(std::make_shared<Memo>()) {}

RepositoryResult<BreathSessionStats> BreathSessionStatsRepository::create(
    BreathSessionStatsCreatePayload payload) const {
    // A rate that is not a finite number would be stored as null, and the row could never be
    // read again: every statistic of its range would fail.
    for (const auto& sequence : payload.sequences.list)
        for (const auto& phase : sequence.phases)
            if (!std::isfinite(phase.completion_rate))
                return std::unexpected(RepositoryError::invalid("completion_rate must be a finite number"));

    const std::string started = cal::db_text(payload.started_date);
    const bool canonical = summary_store::in_time_order(started);
    auto conn = conn_.lock();
    Memo& memo = *memo_;
    // The summaries in memory hold the table as it was before this insert.
    const bool in_step = memo.valid && conn->total_changes() == memo.total_changes;
    // The row and its kept summary are written together: no other writer comes in between.
    auto transaction = sqlite::Transaction::begin(*conn);
    if (!transaction) return std::unexpected(transaction.error());
    const auto insert = [&] {
        return conn->execute(
            "INSERT INTO breath_session_stats (started_date, completed_date, completion_type, sequences)\n"
            "VALUES (?1, ?2, ?3, ?4)",
            started,
            payload.completed_date ? std::optional<std::string>(cal::db_text(*payload.completed_date)) : std::nullopt,
            stats::completion_type_word(payload.completion_type), stats::sequences_column_text(payload.sequences));
    };
    auto inserted = insert();
    // The kept summaries' triggers run with the insert; when an outside tool broke them, they go
    // and the insert is tried again.
    if (!inserted && summary_store::release_if_broken(*conn).value_or(false)) inserted = insert();
    if (!inserted) return std::unexpected(inserted.error());
    auto id = conn->last_insert_id32();
    std::optional<SessionSummary> summary;
    if (id && canonical) {
        summary = stats::summarize(payload.started_date, payload.completion_type, payload.sequences);
        // Kept from the first recording of a run on, so that the next start reads it as it is.
        // Where it cannot be kept (the summaries are not in place), the next read makes it.
        (void)summary_store::keep(*conn, *id, *summary);
    }
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());

    // The summaries in memory learn of the new row, unless something besides this insert changed
    // the table.
    if (in_step && summary && conn->query_int64("PRAGMA data_version") == memo.data_version) {
        if (memo.snapshot.use_count() > 1) memo.snapshot = std::make_shared<Snapshot>(*memo.snapshot);
        auto& ordered = memo.snapshot->ordered;
        const auto at = std::upper_bound(ordered.begin(), ordered.end(), payload.started_date,
                                         [](Instant t, const SessionSummary& s) { return t < s.started_date; });
        ordered.insert(at, *summary);
        memo.total_changes = conn->total_changes();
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
    if (auto bound = stmt->bind_all(cal::db_text(from), cal::db_text(to)); !bound)
        return std::unexpected(bound.error());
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
        auto snapshot = load(conn, memo);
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
