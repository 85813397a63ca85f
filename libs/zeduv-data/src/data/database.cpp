#include "zeduv_data/data/database.hpp"

#include "platform/log/log.hpp"
#include "zeduv_data/data/migrations.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_data::data {

namespace sqlite = platform::sqlite;

sqlite::Result<sqlite::Connection> open_database(const std::filesystem::path& path) {
    auto conn = sqlite::Connection::open(path, sqlite::kOpenReadWriteCreate);
    if (!conn) return conn;
    if (auto set = conn->set_busy_timeout(kBusyTimeoutMs); !set) return std::unexpected(set.error());
    if (auto set = conn->set_extended_result_codes(true); !set) return std::unexpected(set.error());
    return conn;
}

sqlite::Result<void> enable_foreign_keys(sqlite::Connection& conn) {
    return conn.execute_batch("PRAGMA foreign_keys = ON");
}

sqlite::Result<void> enable_write_ahead_log(sqlite::Connection& conn) {
    return conn.execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
}

std::expected<SharedConnection, std::string> prepare_database(const std::filesystem::path& data_dir) {
    const auto db_path = data_dir / kDatabaseFileName;
    migrate_legacy_db_file(data_dir, db_path);
    platform::log::info(log_targets::kApp, "opening database at {}", db_path.string());
    auto conn = open_database(db_path);
    if (!conn) return std::unexpected(fmt::format("failed to open database: {}", conn.error()));
    if (auto migrated = migrate_schema(*conn); !migrated)
        return std::unexpected(fmt::format("failed to migrate database schema: {}", migrated.error()));
    if (auto fk = enable_foreign_keys(*conn); !fk)
        return std::unexpected(fmt::format("failed to enable foreign keys: {}", fk.error()));
    if (auto wal = enable_write_ahead_log(*conn); !wal)
        platform::log::warn(log_targets::kApp, "database stays without a write-ahead log: {}", wal.error());
    return SharedConnection(std::move(*conn));
}

}  // namespace zeduv_data::data
