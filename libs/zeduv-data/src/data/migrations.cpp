#include "zeduv_data/data/migrations.hpp"

#include <system_error>
#include <vector>

#include "platform/log/log.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_data::data {

namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;

namespace {

// Whether anything is at `path` (its metadata can be read, following links).
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

struct Move {
    fs::path from;
    fs::path to;
};

// Moves back what already moved, newest first, so the older database and its side files
// are found together again at the next start.
void undo(const std::vector<Move>& done) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        std::error_code ec;
        fs::rename(it->to, it->from, ec);
        if (ec)
            platform::log::error(log_targets::kLegacyDbFile, "failed to move {} back to {}: {}", it->to.string(),
                                 it->from.string(), ec.message());
    }
}

}  // namespace

void migrate_legacy_db_file(const fs::path& data_dir, const fs::path& db_path) {
    const fs::path legacy = data_dir / kLegacyDatabaseFileName;
    if (path_exists(db_path)) return;
    if (!path_exists(legacy)) return;

    // Committed data may still sit in the write-ahead log or the journal, so the side files
    // and the database move as one unit. Side files go first and the database last: if the
    // process stops in between, the next start still finds the older database and moves the
    // rest beside the side files already in place.
    std::vector<Move> moves;
    for (std::string_view suffix : kSideFileSuffixes) {
        fs::path side = with_suffix(legacy, suffix);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(side, ec))) continue;
        moves.push_back({std::move(side), with_suffix(db_path, suffix)});
    }
    moves.push_back({legacy, db_path});

    std::vector<Move> done;
    for (const Move& move : moves) {
        std::error_code ec;
        fs::rename(move.from, move.to, ec);
        if (ec) {
            platform::log::error(log_targets::kLegacyDbFile, "failed to migrate {}: {}", move.from.string(),
                                 ec.message());
            undo(done);
            return;
        }
        done.push_back(move);
    }
    platform::log::info(log_targets::kLegacyDbFile, "migrated {} -> {}", legacy.string(), db_path.string());
}

std::expected<void, std::string> set_aside_db_file(const fs::path& db_path, const fs::path& to, bool with_database) {
    std::vector<Move> moves;
    for (std::string_view suffix : kSideFileSuffixes) {
        fs::path side = with_suffix(db_path, suffix);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(side, ec))) continue;
        moves.push_back({std::move(side), with_suffix(to, suffix)});
    }
    if (with_database) moves.push_back({db_path, to});
    std::vector<Move> done;
    for (const Move& move : moves) {
        std::error_code ec;
        fs::rename(move.from, move.to, ec);
        if (ec) {
            undo(done);
            return std::unexpected(
                fmt::format("failed to move {} to {}: {}", move.from.string(), move.to.string(), ec.message()));
        }
        done.push_back(move);
    }
    return {};
}

std::expected<void, MigrationError> migrate_schema(sqlite::Connection& conn) {
    auto foreign_keys = conn.query_int64("PRAGMA foreign_keys");
    if (!foreign_keys) return std::unexpected(MigrationError::sqlite(foreign_keys.error()));
    const bool foreign_keys_were_on = *foreign_keys != 0;

    if (auto off = conn.execute_batch("PRAGMA foreign_keys = OFF"); !off)
        return std::unexpected(MigrationError::sqlite(off.error()));

    auto before = user_version(conn);
    if (!before) {
        // Leave the connection as it came, then report the read.
        (void)conn.execute_batch(foreign_keys_were_on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
        return std::unexpected(MigrationError::sqlite(before.error()));
    }

    auto result = platform::sqlite::migrate_to_latest(conn, kMigrations);

    if (auto restored =
            conn.execute_batch(foreign_keys_were_on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
        !restored)
        return std::unexpected(MigrationError::sqlite(restored.error()));
    if (!result) return result;

    auto after = user_version(conn);
    if (!after) return std::unexpected(MigrationError::sqlite(after.error()));
    if (*after != *before) platform::log::info(log_targets::kSchema, "migrated schema v{} -> v{}", *before, *after);
    return {};
}

}  // namespace zeduv_data::data
