#include "zeduv_data/data/stats/stats_repository.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/calendar/sql.hpp"
#include "platform/fs/files.hpp"
#include "platform/json/json.hpp"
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
    // The connection's generation the summaries were read on: another database since then makes them void.
    std::uint64_t generation = 0;
    std::int64_t data_version = 0;
    std::int64_t total_changes = 0;
    std::shared_ptr<Snapshot> snapshot;
    // The unreadable rows already named in the log, with their causes.
    std::set<std::pair<std::int64_t, std::string>> warned;
    bool warned_not_kept = false;
    // The records the database refused, in the order they came, waiting to be written.
    std::vector<BreathSessionStatsCreatePayload> pending;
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

namespace {

struct Written {
    std::int64_t rowid = 0;
    // Made when the start is stored in the canonical form.
    std::optional<SessionSummary> summary;
};

// Inserts one record and keeps its summary, in one transaction: no other writer comes in between,
// and a failure stores nothing.
sqlite::Result<Written> write_record(sqlite::Connection& conn, const BreathSessionStatsCreatePayload& payload) {
    const std::string started = cal::db_text(payload.started_date);
    auto transaction = sqlite::Transaction::begin(conn);
    if (!transaction) return std::unexpected(transaction.error());
    const auto insert = [&] {
        return conn.execute(
            "INSERT INTO breath_session_stats (started_date, completed_date, completion_type, sequences)\n"
            "VALUES (?1, ?2, ?3, ?4)",
            started,
            payload.completed_date ? std::optional<std::string>(cal::db_text(*payload.completed_date)) : std::nullopt,
            stats::completion_type_word(payload.completion_type), stats::sequences_column_text(payload.sequences));
    };
    auto inserted = insert();
    // The kept summaries' triggers run with the insert; when an outside tool broke them, they go
    // and the insert is tried again.
    if (!inserted && summary_store::release_if_broken(conn).value_or(false)) inserted = insert();
    if (!inserted) return std::unexpected(inserted.error());
    Written written{conn.last_insert_rowid(), std::nullopt};
    if (summary_store::in_time_order(started)) {
        written.summary = stats::summarize(payload.started_date, payload.completion_type, payload.sequences);
        // Kept from the first recording of a run on, so that the next start reads it as it is.
        // Where it cannot be kept (the summaries are not in place), the next read makes it.
        (void)summary_store::keep(conn, written.rowid, *written.summary);
    }
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
    return written;
}

// A refusal that says nothing against the record itself: the disk is full, the database takes no
// writes for now or cannot be reached. The same record may be taken later.
bool may_pass(const sqlite::Error& refusal) {
    switch (refusal.primary_code()) {
        case 5:   // SQLITE_BUSY
        case 6:   // SQLITE_LOCKED
        case 7:   // SQLITE_NOMEM
        case 8:   // SQLITE_READONLY
        case 10:  // SQLITE_IOERR
        case 13:  // SQLITE_FULL
        case 14:  // SQLITE_CANTOPEN
            return true;
        default: return false;
    }
}

// Whether a row holding exactly this record is stored: a kept record that was written, though
// the run that wrote it ended before it could forget it.
sqlite::Result<bool> already_stored(sqlite::Connection& conn, const BreathSessionStatsCreatePayload& payload) {
    auto stmt = conn.prepare(
        "SELECT 1 FROM breath_session_stats WHERE started_date = ?1 AND completed_date IS ?2\n"
        "AND completion_type = ?3 AND sequences = ?4 LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(
            cal::db_text(payload.started_date),
            payload.completed_date ? std::optional<std::string>(cal::db_text(*payload.completed_date)) : std::nullopt,
            stats::completion_type_word(payload.completion_type), stats::sequences_column_text(payload.sequences));
        !bound)
        return std::unexpected(bound.error());
    return stmt->step();
}

}  // namespace

BreathSessionStatsRepository::BreathSessionStatsRepository(SharedConnection conn, std::filesystem::path pending_file,
                                                           std::filesystem::path reserve_file)
    : conn_(std::move(conn)),
      pending_file_(std::move(pending_file)),
      reserve_file_(std::move(reserve_file)),
      memo_(std::make_shared<Memo>()) {}

void BreathSessionStatsRepository::save_pending() const {
    if (pending_file_.empty()) return;
    const auto& pending = memo_->pending;
    std::error_code ec;
    if (pending.empty()) {
        std::filesystem::remove(pending_file_, ec);
        if (ec) platform::log::warn(kTarget, "failed to remove {}: {}", pending_file_.string(), ec.message());
        if (!reserve_file_.empty()) std::filesystem::remove(reserve_file_, ec);
        return;
    }
    const std::string text = platform::json::to_text(pending);
    auto saved = platform::fs::replace_file(pending_file_, text);
    if (saved) {
        // The reserve copy is older now.
        if (!reserve_file_.empty()) std::filesystem::remove(reserve_file_, ec);
        return;
    }
    if (!reserve_file_.empty()) {
        std::filesystem::create_directories(reserve_file_.parent_path(), ec);
        if (auto kept = platform::fs::replace_file(reserve_file_, text); kept) {
            platform::log::warn(kTarget,
                                "{} sessions waiting to be recorded are kept in {} until {} can be written: {}",
                                pending.size(), reserve_file_.string(), pending_file_.string(), saved.error());
            return;
        }
    }
    platform::log::warn(kTarget, "{} sessions waiting to be recorded are kept in memory only: {}", pending.size(),
                        saved.error());
}

void BreathSessionStatsRepository::keep_pending(BreathSessionStatsCreatePayload payload,
                                                const sqlite::Error& refusal) const {
    platform::log::warn(kTarget, "the session started at {} is kept and recorded once the database takes it: {}",
                        cal::db_text(payload.started_date), refusal.message);
    memo_->pending.push_back(std::move(payload));
    save_pending();
}

sqlite::Result<std::size_t> BreathSessionStatsRepository::write_kept(sqlite::Connection& conn) const {
    Memo& memo = *memo_;
    std::size_t written = 0, done = 0;
    std::optional<sqlite::Error> refused;
    for (const auto& payload : memo.pending) {
        auto stored = already_stored(conn, payload);
        if (stored && !*stored) {
            auto write = write_record(conn, payload);
            if (write) ++written;
            else stored = std::unexpected(write.error());
        }
        if (!stored) {
            refused = stored.error();
            break;
        }
        ++done;
    }
    if (done > 0) {
        memo.pending.erase(memo.pending.begin(), memo.pending.begin() + static_cast<std::ptrdiff_t>(done));
        memo.valid = false;
        save_pending();
        if (written > 0)
            platform::log::info(kTarget, "recorded {} sessions kept since the database refused them", written);
    }
    if (refused) return std::unexpected(std::move(*refused));
    return written;
}

RepositoryResult<std::size_t> BreathSessionStatsRepository::write_pending() const {
    std::vector<BreathSessionStatsCreatePayload> from_file;
    std::error_code ec;
    // A reserve copy is there only while the pending file could not be written: it is the newer.
    const bool reserved = !reserve_file_.empty() && std::filesystem::exists(reserve_file_, ec);
    const std::filesystem::path& kept = reserved ? reserve_file_ : pending_file_;
    if (!kept.empty() && std::filesystem::exists(kept, ec)) {
        auto text = platform::fs::read_file(kept);
        auto read = text ? platform::json::from_text<std::vector<BreathSessionStatsCreatePayload>>(*text)
                         : std::unexpected(platform::json::Error(text.error()));
        if (read) {
            from_file = std::move(*read);
        } else {
            // Kept for whoever wants to look; never read again.
            auto invalid = kept;
            invalid += ".invalid";
            std::filesystem::rename(kept, invalid, ec);
            platform::log::warn(kTarget, "{} cannot be read and was moved to {}: {}", kept.string(), invalid.string(),
                                read.error().message());
        }
    }
    auto conn = conn_.lock();
    auto& pending = memo_->pending;
    pending.insert(pending.begin(), std::make_move_iterator(from_file.begin()),
                   std::make_move_iterator(from_file.end()));
    if (pending.empty()) return std::size_t{0};
    auto written = write_kept(*conn);
    if (!written) return std::unexpected(written.error());
    return *written;
}

RepositoryResult<std::size_t> BreathSessionStatsRepository::write_kept() const {
    auto conn = conn_.lock();
    if (memo_->pending.empty()) return std::size_t{0};
    auto written = write_kept(*conn);
    if (!written) return std::unexpected(written.error());
    return *written;
}

std::size_t BreathSessionStatsRepository::pending_count() const {
    auto conn = conn_.lock();
    return memo_->pending.size();
}

RepositoryResult<BreathSessionStats> BreathSessionStatsRepository::create(
    BreathSessionStatsCreatePayload payload) const {
    // A rate that is not a finite number would be stored as null, and the row could never be
    // read again: every statistic of its range would fail.
    for (const auto& sequence : payload.sequences.list)
        for (const auto& phase : sequence.phases)
            if (!std::isfinite(phase.completion_rate))
                return std::unexpected(RepositoryError::invalid("completion_rate must be a finite number"));

    auto conn = conn_.lock();
    Memo& memo = *memo_;
    // The summaries in memory hold the table as it was before this insert.
    const bool in_step =
        memo.valid && memo.generation == conn_.generation() && conn->total_changes() == memo.total_changes;
    // Records the database refused before go first, in their order, as far as it takes them.
    if (!memo.pending.empty()) (void)write_kept(*conn);
    auto written = write_record(*conn, payload);
    if (!written) {
        if (may_pass(written.error())) keep_pending(std::move(payload), written.error());
        return std::unexpected(std::move(written.error()));
    }

    // The summaries in memory learn of the new row, unless something besides this insert changed
    // the table.
    if (in_step && memo.valid && written->summary && conn->query_int64("PRAGMA data_version") == memo.data_version) {
        if (memo.snapshot.use_count() > 1) memo.snapshot = std::make_shared<Snapshot>(*memo.snapshot);
        auto& ordered = memo.snapshot->ordered;
        const auto at = std::upper_bound(ordered.begin(), ordered.end(), payload.started_date,
                                         [](Instant t, const SessionSummary& s) { return t < s.started_date; });
        ordered.insert(at, *written->summary);
        memo.total_changes = conn->total_changes();
    } else {
        memo.valid = false;
    }
    if (written->rowid > std::numeric_limits<std::int32_t>::max() || written->rowid < 0)
        return std::unexpected(
            sqlite::Error::conversion(fmt::format("row id {} does not fit a 32-bit signed integer", written->rowid)));
    return BreathSessionStats{static_cast<std::int32_t>(written->rowid), payload.started_date, payload.completed_date,
                              payload.completion_type, std::move(payload.sequences)};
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
sqlite::Result<std::shared_ptr<Snapshot>> current(sqlite::Connection& conn, std::uint64_t generation, auto& memo) {
    auto version = conn.query_int64("PRAGMA data_version");
    if (!version) return std::unexpected(version.error());
    if (!memo.valid || memo.generation != generation || memo.data_version != *version ||
        memo.total_changes != conn.total_changes()) {
        memo.valid = false;
        auto snapshot = load(conn, memo);
        if (!snapshot) return std::unexpected(snapshot.error());
        memo.snapshot = std::move(*snapshot);
        memo.generation = generation;
        memo.data_version = *version;
        memo.total_changes = conn.total_changes();
        memo.valid = true;
    }
    return memo.snapshot;
}

}  // namespace

RepositoryResult<SessionSummaries> BreathSessionStatsRepository::summaries() const {
    auto conn = conn_.lock();
    auto snapshot = current(*conn, conn_.generation(), *memo_);
    if (!snapshot) return std::unexpected(snapshot.error());
    std::vector<const OddRow*> odd;
    for (const auto& row : (*snapshot)->odd) odd.push_back(&row);
    const std::size_t n = (*snapshot)->ordered.size();
    return pick(std::move(*snapshot), 0, n, odd);
}

RepositoryResult<SessionSummaries> BreathSessionStatsRepository::summaries_for_time_range(Instant from,
                                                                                          Instant to) const {
    auto conn = conn_.lock();
    auto snapshot = current(*conn, conn_.generation(), *memo_);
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
