#include "zeduv_data/data/database.hpp"

#include <chrono>

#include "platform/log/log.hpp"
#include "stats/summary_store.hpp"
#include "zeduv_data/data/migrations.hpp"
#include "zeduv_data/data/stats/stats_repository.hpp"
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

namespace {

// The statistics read the sessions' summaries kept beside the rows; a database that has none
// yet (written by an earlier version) gets them here, once, so that no statistics screen waits
// for every session to be read. They are derived data: a failure leaves the first read to make
// them.
void keep_session_summaries(sqlite::Connection& conn) {
    using stats::stats_repository::kTarget;
    const auto started = std::chrono::steady_clock::now();
    auto kept = stats::summary_store::prepare(conn);
    if (!kept) {
        platform::log::warn(kTarget, "session summaries are not kept in the database: {}", kept.error().message);
        return;
    }
    if (*kept == 0) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    platform::log::info(kTarget, "kept the summaries of {} sessions in {}ms", *kept, ms.count());
}

}  // namespace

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
    keep_session_summaries(*conn);
    return SharedConnection(std::move(*conn));
}

}  // namespace zeduv_data::data
