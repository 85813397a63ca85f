#pragma once
// The database file's place and schema: the one-time move of a database left under its
// older name, and the forward-only migrations numbered in `user_version`.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/sqlite/migrations.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace zeduv_data::data {

inline constexpr std::string_view kDatabaseFileName = "zeduv.db";
inline constexpr std::string_view kLegacyDatabaseFileName = "breathing_patterns.db";
// SQLite's side files of a database: rollback journal, write-ahead log, shared memory.
inline constexpr std::array<std::string_view, 3> kSideFileSuffixes = {"-journal", "-wal", "-shm"};

// Migration N is entry N-1; the current schema version is their number.
inline constexpr std::size_t kSchemaVersion = 8;
extern const std::array<std::string_view, kSchemaVersion> kMigrations;

using platform::sqlite::MigrationError;

// Moves "breathing_patterns.db" and its side files to "zeduv.db" when only the older name
// exists. The side files and the database move together: if any rename fails, what already
// moved is moved back and the older database stays where it was. Never fails; logs what it did.
void migrate_legacy_db_file(const std::filesystem::path& data_dir, const std::filesystem::path& db_path);

// Moves a damaged database and its side files aside, under `to` and `to` with their suffixes,
// side files first (only they without `with_database`); if any move fails, what already moved is
// moved back and the error names the move and the system's message.
std::expected<void, std::string> set_aside_db_file(const std::filesystem::path& db_path,
                                                   const std::filesystem::path& to, bool with_database = true);

// "PRAGMA user_version" as a signed 64-bit integer.
using platform::sqlite::user_version;

// Brings the schema to kSchemaVersion in one transaction, with foreign keys off while the
// scripts run and restored afterwards whatever the outcome. A database newer than
// kSchemaVersion is refused untouched. Takes the connection before it is shared.
std::expected<void, MigrationError> migrate_schema(platform::sqlite::Connection& conn);

}  // namespace zeduv_data::data
