#pragma once
// Forward-only schema migrations keyed by the database's `user_version`: version N means
// that scripts 1 to N have run. Pending scripts run in one transaction and the version is
// written once, at its end, so a run is applied whole or not at all.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/sqlite/sqlite.hpp"

namespace platform::sqlite {

// A migration run that failed: a SQLite error with the script or statement that failed
// (empty for pragma reads and writes), or the refusal of a database ahead of the scripts.
struct MigrationError {
    struct Sqlite {
        Error error;
        std::string sql;
    };
    struct TooNew {
        std::int64_t version;
        std::int64_t latest;
    };
    std::variant<Sqlite, TooNew> kind;

    static MigrationError sqlite(Error error, std::string sql = {}) {
        return MigrationError{Sqlite{std::move(error), std::move(sql)}};
    }
    std::string description() const;
};

// "PRAGMA user_version": the first column of its only row.
Result<std::int64_t> user_version(Connection& conn);

// Brings the database to version `scripts.size()`: reads the version, does nothing when it
// is current, refuses a newer one before touching anything, otherwise runs scripts
// (version+1 .. last) in one "BEGIN DEFERRED" transaction, sets the version and commits.
// Any failure rolls the whole run back.
std::expected<void, MigrationError> migrate_to_latest(Connection& conn, std::span<const std::string_view> scripts);

}  // namespace platform::sqlite

template <>
struct fmt::formatter<platform::sqlite::MigrationError> : fmt::formatter<std::string_view> {
    auto format(const platform::sqlite::MigrationError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.description(), ctx);
    }
};
