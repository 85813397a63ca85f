#pragma once
// The store of session records (table `breath_session_stats`) and the recording command, the
// only way a record enters it. Records are added one at a time and never changed or deleted;
// reads return them newest first.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/repository.hpp"
#include "zeduv_data/data/repository_mutex.hpp"
#include "zeduv_data/data/stats/stats.hpp"

namespace zeduv_data::data::stats::stats_repository {

using stats::BreathSessionStats;
using stats::BreathSessionStatsCreatePayload;
using stats::Instant;
using stats::SessionSummary;

inline constexpr std::string_view kTarget = "zeduv_data::data::stats::stats_repository";

// Beside the database: the records it refused, waiting to be written (a JSON array of the
// recording command's payloads).
inline constexpr std::string_view kPendingFileName = "pending_sessions.json";

// The summaries of the records of a read, newest first; they stay valid while this lives.
struct SessionSummaries {
    std::shared_ptr<const void> keep_alive;
    std::vector<const SessionSummary*> refs;

    stats::Sessions sessions() const { return refs; }
};

class BreathSessionStatsRepository {
public:
    // Does no database work. Records the database refuses wait in memory, and in `pending_file`
    // where one is given and the disk takes it; where it does not (a full disk, a folder that
    // cannot be written), in `reserve_file` where one is given (a folder in memory that a full
    // disk does not fill), until the pending file can be written again. Either way a crash does not
    // lose them.
    explicit BreathSessionStatsRepository(SharedConnection conn, std::filesystem::path pending_file = {},
                                          std::filesystem::path reserve_file = {});

    // Inserts the record; answers it with its new id and the payload's members as they came.
    // A record the database refuses for a reason that may pass (a full disk, a database that
    // takes no writes for now) is answered with the refusal and kept: it is written before the
    // next record, or at the next start (`write_pending`), each kept record once. A refusal of
    // the record itself (a constraint) keeps nothing.
    RepositoryResult<BreathSessionStats> create(BreathSessionStatsCreatePayload payload) const;
    // At start-up: the records a previous run kept in the pending file (or its reserve copy, which
    // is the newer where there is one), with any kept in memory,
    // written now in their order; a record already stored (the run that wrote it ended before
    // it forgot it) is not written again. Answers how many were written; the ones the database
    // still refuses stay kept. A pending file that cannot be read is moved aside with ".invalid".
    RepositoryResult<std::size_t> write_pending() const;
    // The records kept in this run, written now in their order (once the database takes writes
    // again); answers how many were written.
    RepositoryResult<std::size_t> write_kept() const;
    // The records kept and not yet written.
    std::size_t pending_count() const;
    // Every record. A row that cannot be read fails the whole read with its error.
    RepositoryResult<std::vector<BreathSessionStats>> find_all() const;
    // The records with `from` <= started_date < `to` (compared as stored texts).
    RepositoryResult<std::vector<BreathSessionStats>> find_for_time_range(Instant from, Instant to) const;

    // The summaries of exactly the records, in the order, that find_all and find_for_time_range
    // would read now; but a row that cannot be read is left out, and named in the log once with
    // its cause, where those fail. They are kept in memory: read on first use and again whenever
    // a write the store did not make itself may have changed the table (another connection's
    // commit, seen in `PRAGMA data_version`, or a write through this connection outside this
    // store, seen in its change count); `create` adds to them. They are also kept in the
    // database beside the rows, so that a read after start-up need not summarise every row
    // again (see summary_store.hpp).
    RepositoryResult<SessionSummaries> summaries() const;
    RepositoryResult<SessionSummaries> summaries_for_time_range(Instant from, Instant to) const;

private:
    struct Memo;
    // With the connection locked.
    platform::sqlite::Result<std::size_t> write_kept(platform::sqlite::Connection& conn) const;
    void keep_pending(BreathSessionStatsCreatePayload payload, const platform::sqlite::Error& refusal) const;
    void save_pending() const;

    SharedConnection conn_;
    std::filesystem::path pending_file_;
    std::filesystem::path reserve_file_;
    std::shared_ptr<Memo> memo_;
};

using SessionStatsStore = RepositoryMutex<BreathSessionStatsRepository>;

// The recording command: `create` under the store's mutex. A failure is logged at error level as
// "breath_session_stats_create failed: {error}" and answered with the error's text.
boost::asio::awaitable<CommandResult<BreathSessionStats>> breath_session_stats_create(
    const SessionStatsStore& repo, BreathSessionStatsCreatePayload entity);

}  // namespace zeduv_data::data::stats::stats_repository
