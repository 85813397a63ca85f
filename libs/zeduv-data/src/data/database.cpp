#include "zeduv_data/data/database.hpp"

#include <sys/statvfs.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string_view>

#include "platform/log/log.hpp"
#include "stats/summary_store.hpp"
#include "zeduv_data/data/migrations.hpp"
#include "zeduv_data/data/stats/stats_repository.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_data::data {

namespace fs = std::filesystem;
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

// A failed step of the opening: start-up's fatal message, and SQLite's result code where SQLite
// failed (0 for a database newer than the program).
struct Failure {
    std::string message;
    int code = 0;
};

enum class Locking { Shared, HeldForTheRun };

// Opens, migrates and enables foreign keys, then switches to a write-ahead log (a failure of
// that is logged) and keeps the sessions' summaries.
std::expected<sqlite::Connection, Failure> open_and_migrate(const fs::path& path, Locking locking) {
    auto conn = open_database(path);
    if (!conn)
        return std::unexpected(Failure{fmt::format("failed to open database: {}", conn.error()), conn.error().code});
    if (locking == Locking::HeldForTheRun) {
        // Before anything is read: the write-ahead log's index then lives in memory rather than
        // in a shared file that needs room on the disk.
        if (auto held = conn->execute_batch("PRAGMA locking_mode = EXCLUSIVE"); !held)
            return std::unexpected(
                Failure{fmt::format("failed to open database: {}", held.error()), held.error().code});
    }
    if (auto migrated = migrate_schema(*conn); !migrated) {
        const auto* failed = std::get_if<MigrationError::Sqlite>(&migrated.error().kind);
        return std::unexpected(Failure{fmt::format("failed to migrate database schema: {}", migrated.error()),
                                       failed ? failed->error.code : 0});
    }
    if (auto fk = enable_foreign_keys(*conn); !fk)
        return std::unexpected(Failure{fmt::format("failed to enable foreign keys: {}", fk.error()), fk.error().code});
    if (auto wal = enable_write_ahead_log(*conn); !wal)
        platform::log::warn(log_targets::kApp, "database stays without a write-ahead log: {}", wal.error());
    keep_session_summaries(*conn);
    return std::move(*conn);
}

constexpr int kSqlitePerm = 3;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteAuth = 23;
constexpr int kSqliteNotADb = 26;

bool damaged(const Failure& f) {
    const int primary = f.code & 0xff;
    return primary == kSqliteCorrupt || primary == kSqliteNotADb;
}

// Less room than SQLite needs to open a database and write a little: its shared index alone
// takes 32 KiB.
bool disk_full(const fs::path& dir) {
    struct statvfs fs_stats {};
    if (statvfs(dir.c_str(), &fs_stats) != 0) return false;
    return static_cast<unsigned long long>(fs_stats.f_bavail) * fs_stats.f_frsize < 1024 * 1024;
}

bool out_of_room(const Failure& f, const fs::path& dir) {
    const int primary = f.code & 0xff;
    if (primary == kSqliteFull) return true;
    return (primary == kSqliteIoErr || primary == kSqliteCantOpen) && disk_full(dir);
}

// A database that may be used again later: locked by another program, or a file or folder that
// cannot be written or read now. A folder in the file's place is no such thing.
bool unavailable(const Failure& f, const fs::path& db_path) {
    const int primary = f.code & 0xff;
    if (primary == kSqliteBusy || primary == kSqliteLocked) return true;
    const bool may_pass = primary == kSqliteReadOnly || primary == kSqlitePerm || primary == kSqliteCantOpen ||
                          primary == kSqliteIoErr || primary == kSqliteAuth;
    std::error_code ec;
    return may_pass && !fs::is_directory(db_path, ec);
}

bool locked(const Failure& f) {
    const int primary = f.code & 0xff;
    return primary == kSqliteBusy || primary == kSqliteLocked;
}

// "zeduv.db.damaged-2025-03-10_12-00-00", with "-2", "-3" … added while that name is taken.
fs::path set_aside_name(const fs::path& db_path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    const std::string base = db_path.filename().string() + ".damaged-" + stamp;
    fs::path name = db_path.parent_path() / base;
    for (int n = 2;; ++n) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(name, ec))) return name;
        name = db_path.parent_path() / fmt::format("{}-{}", base, n);
    }
}

// A file that SQLite will not take for a database: not empty, and without its header. SQLite
// deletes the side files of such a file when it tries to open it, so they are moved aside first.
bool no_database_header(const fs::path& db_path) {
    std::ifstream in(db_path, std::ios::binary);
    if (!in) return false;
    char header[16] = {};
    in.read(header, sizeof header);
    const auto got = in.gcount();
    return got > 0 && std::string_view(header, static_cast<std::size_t>(got)) !=
                          std::string_view("SQLite format 3\0", 16).substr(0, static_cast<std::size_t>(got));
}

std::expected<OpenedDatabase, std::string> on_a_full_disk(const fs::path& db_path, const Failure& failure) {
    std::error_code ec;
    if (fs::file_size(db_path, ec) > 0 && !ec) {
        auto held = open_and_migrate(db_path, Locking::HeldForTheRun);
        if (held) {
            platform::log::warn(log_targets::kApp,
                                "the disk is full: new sessions are recorded once there is room again");
            return OpenedDatabase{SharedConnection(std::move(*held)), StorageTrouble{StorageTrouble::Kind::Full}};
        }
        platform::log::error(log_targets::kApp, "{}", held.error().message);
    }
    auto memory = open_and_migrate(":memory:", Locking::Shared);
    if (!memory) return std::unexpected(failure.message);
    platform::log::warn(log_targets::kApp,
                        "the disk is full: this run keeps its library in memory and records no session");
    return OpenedDatabase{SharedConnection(std::move(*memory)),
                          StorageTrouble{StorageTrouble::Kind::Full, {}, /*in_memory=*/true}};
}

}  // namespace

std::expected<SharedConnection, std::string> prepare_database(const std::filesystem::path& data_dir) {
    const auto db_path = data_dir / kDatabaseFileName;
    migrate_legacy_db_file(data_dir, db_path);
    platform::log::info(log_targets::kApp, "opening database at {}", db_path.string());
    auto conn = open_and_migrate(db_path, Locking::Shared);
    if (!conn) return std::unexpected(std::move(conn.error().message));
    return SharedConnection(std::move(*conn));
}

std::expected<OpenedDatabase, std::string> open_database_at_start(const std::filesystem::path& data_dir) {
    const auto db_path = data_dir / kDatabaseFileName;
    migrate_legacy_db_file(data_dir, db_path);
    platform::log::info(log_targets::kApp, "opening database at {}", db_path.string());
    fs::path aside;
    if (no_database_header(db_path)) {
        aside = set_aside_name(db_path);
        if (auto moved = set_aside_db_file(db_path, aside, /*with_database=*/false); !moved)
            platform::log::error(log_targets::kApp, "the damaged database's side files stay in place: {}",
                                 moved.error());
    }
    auto conn = open_and_migrate(db_path, Locking::Shared);
    if (conn) return OpenedDatabase{SharedConnection(std::move(*conn)), std::nullopt};
    const Failure failure = std::move(conn.error());

    if (out_of_room(failure, data_dir)) {
        platform::log::error(log_targets::kApp, "{}", failure.message);
        return on_a_full_disk(db_path, failure);
    }
    if (unavailable(failure, db_path)) {
        platform::log::error(log_targets::kApp, "{}", failure.message);
        auto memory = open_and_migrate(":memory:", Locking::Shared);
        if (!memory) return std::unexpected(failure.message);
        const bool held = locked(failure);
        platform::log::warn(log_targets::kApp,
                            "the database {}: this run keeps its library in memory and records no session until it "
                            "can be opened again",
                            held ? "is held by another program" : "cannot be used");
        return OpenedDatabase{
            SharedConnection(std::move(*memory)),
            StorageTrouble{.kind = StorageTrouble::Kind::Unavailable, .in_memory = true, .locked = held}};
    }
    if (!damaged(failure)) return std::unexpected(failure.message);

    platform::log::error(log_targets::kApp, "{}", failure.message);
    if (aside.empty()) aside = set_aside_name(db_path);
    if (auto moved = set_aside_db_file(db_path, aside); !moved) {
        platform::log::error(log_targets::kApp, "the damaged database stays in place: {}", moved.error());
        return std::unexpected(failure.message);
    }
    platform::log::warn(log_targets::kApp, "the damaged database was moved to {}; starting with a new one",
                        aside.string());
    auto fresh = open_and_migrate(db_path, Locking::Shared);
    if (fresh) {
        return OpenedDatabase{SharedConnection(std::move(*fresh)),
                              StorageTrouble{StorageTrouble::Kind::Damaged, aside}};
    }
    if (!out_of_room(fresh.error(), data_dir)) return std::unexpected(std::move(fresh.error().message));
    platform::log::error(log_targets::kApp, "{}", fresh.error().message);
    auto full = on_a_full_disk(db_path, fresh.error());
    if (full && full->trouble) full->trouble->set_aside = aside;
    return full;
}

std::expected<sqlite::Connection, std::string> reopen_database(const std::filesystem::path& data_dir) {
    auto conn = open_and_migrate(data_dir / kDatabaseFileName, Locking::Shared);
    if (!conn) return std::unexpected(std::move(conn.error().message));
    return std::move(*conn);
}

sqlite::Result<void> allow_writes_only_at_start(SharedConnection& conn) {
    return conn.lock()->execute_batch("PRAGMA query_only = ON");
}

}  // namespace zeduv_data::data
