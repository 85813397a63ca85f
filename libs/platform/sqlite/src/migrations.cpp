/*
 * Brings a database up to the newest schema by running, in one transaction, the scripts that its
 * stored user_version says are pending. Script i (from 0) leads to version i + 1, so scripts may
 * be appended but not reordered or removed. The new version is written in that same transaction,
 * so a failure leaves both schema and version as they were.
 */
#include "platform/sqlite/migrations.hpp"

#include <algorithm>

namespace platform::sqlite {

std::string MigrationError::description() const {
    if (const auto* s = std::get_if<Sqlite>(&kind)) {
        if (s->sql.empty()) return s->error.message;
        return fmt::format("{} (while running: {})", s->error.message, s->sql);
    }
    const auto& t = std::get<TooNew>(kind);
    return fmt::format("database schema version {} is newer than the newest known version {}", t.version, t.latest);
}

Result<std::int64_t> user_version(Connection& conn) { return conn.query_int64("PRAGMA user_version"); }

std::expected<void, MigrationError> migrate_to_latest(Connection& conn, std::span<const std::string_view> scripts) {
    const auto latest = static_cast<std::int64_t>(scripts.size());
    auto current = user_version(conn);
    if (!current) return std::unexpected(MigrationError::sqlite(current.error()));
    if (*current == latest) return {};
    if (*current > latest) return std::unexpected(MigrationError{MigrationError::TooNew{*current, latest}});

    // Scripts run inside this transaction, so they must not BEGIN or COMMIT themselves.
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(MigrationError::sqlite(tx.error()));
    // A negative version (never written by us) is treated as an empty database.
    for (std::int64_t n = std::max<std::int64_t>(*current, 0) + 1; n <= latest; ++n) {
        // With version 1 and three scripts, n runs from 2 to 3 and picks scripts[1] and
        // scripts[2].
        const std::string_view script = scripts[static_cast<std::size_t>(n - 1)];
        // An early return destroys tx, which rolls back the scripts that had already run.
        if (auto ran = conn.execute_batch(script); !ran)
            return std::unexpected(MigrationError::sqlite(ran.error(), std::string(script)));
    }
    // The version is our own number; pragmas take no parameters.
    if (auto set = conn.execute_batch(fmt::format("PRAGMA user_version = {}", latest)); !set)
        return std::unexpected(MigrationError::sqlite(set.error()));
    if (auto done = tx->commit(); !done) return std::unexpected(MigrationError::sqlite(done.error()));
    return {};
}

}  // namespace platform::sqlite
