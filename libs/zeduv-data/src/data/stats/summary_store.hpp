#pragma once
// The summaries of the session rows, kept in the database beside the rows, so that the first
// statistics read after start-up need not read and parse every stored session again.
//
// They are derived data and never trusted over the rows. They live in a table of their own,
// keyed by the row's id, and three triggers on `breath_session_stats` drop a row's summary
// whenever anything inserts, changes or deletes that row: this program, an older version of it
// that knows nothing of the summaries, or an outside tool. Every read checks that the table and
// the triggers stand as written here (else it starts afresh), compares the kept summaries' ids
// with the rows' ids (read from the index on `started_date`, which leaves the rows themselves
// unread), summarises the rows that lack a summary and drops the summaries whose row is gone.
// The schema's version stays as it is: programs that do not know these objects leave them alone.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "zeduv_data/data/stats/stats.hpp"

namespace zeduv_data::data::stats::summary_store {

using stats::SessionSummary;

// A start stored in the form this program writes, whose text order is its time order: a
// four-digit year first (other years are written with a sign).
inline bool in_time_order(std::string_view text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// SQLite orders the values of a column by their storage class first: NULL, numbers, texts,
// blobs. Texts sit at this rank.
inline constexpr int kRankText = 2;

// A readable row whose start is not stored in the canonical form of a four-digit year (an
// outside tool wrote it). Such rows sit where SQLite sorts their `started_date` value: by the
// rank of its storage class, then by its bytes.
struct OddRow {
    int rank = 0;
    std::string bytes;
    SessionSummary summary;

    friend bool operator<(const OddRow& a, const OddRow& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.bytes < b.bytes;
    }
};

// The summaries of every row of the table.
struct Summaries {
    // The rows whose start is stored in the canonical form, ascending by start (which is their
    // text order).
    std::vector<SessionSummary> ordered;
    // Every other readable row, ascending in SQLite's order.
    std::vector<OddRow> odd;
    // The rows that cannot be read: their ids and causes (the SQL layer's message).
    std::vector<std::pair<std::int64_t, std::string>> unreadable;
    // Why the summaries could not be kept in the database; they are right all the same.
    std::optional<platform::sqlite::Error> not_kept;
};

// Puts the kept summaries in place where they are not (a database written by a version that kept
// none, or whose summaries an outside tool broke), summarising every row once, at start-up, rather
// than on the first statistics read. Answers the number of rows summarised: 0 when they were in
// place, which costs one look at the schema.
platform::sqlite::Result<std::size_t> prepare(platform::sqlite::Connection& conn);

// Every row, from the kept summaries where they still hold; the other rows are summarised and
// their summaries kept. Fails only where the database cannot be read.
platform::sqlite::Result<Summaries> read_all(platform::sqlite::Connection& conn);

// Keeps the summary of a row this program has just inserted with its start in the stored form.
// Fails where the summaries are not in place; the next `read_all` makes it then.
platform::sqlite::Result<void> keep(platform::sqlite::Connection& conn, std::int64_t id, const SessionSummary& summary);
// When the kept summaries are not in place as written here (an outside tool dropped or replaced
// their table), drops the triggers, so that they can never stop a row from being recorded; the
// next `read_all` makes everything again. True when it dropped them.
platform::sqlite::Result<bool> release_if_broken(platform::sqlite::Connection& conn);
// Drops the kept summary of a row, if there is one.
platform::sqlite::Result<void> forget(platform::sqlite::Connection& conn, std::int64_t id);

// The summary of a row of "SELECT id, started_date, completed_date, completion_type, sequences",
// failing exactly where reading the whole record fails.
platform::sqlite::Result<SessionSummary> summary_from_row(const platform::sqlite::Statement& row);

}  // namespace zeduv_data::data::stats::summary_store
