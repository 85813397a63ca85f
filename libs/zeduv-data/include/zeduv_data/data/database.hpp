#pragma once
// The process's one connection to "zeduv.db": how it is opened, and how the repositories
// share it (`SharedConnection`, one ordinary mutex locked for each repository operation).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sqlite/sqlite.hpp"
#include "zeduv_data/settings/lock_order.hpp"

namespace zeduv_data::data {

inline constexpr int kBusyTimeoutMs = 5000;

// Opens the database read-write, creating it when missing (flags 0x8046: no SQLite-internal
// mutex, the SharedConnection mutex serialises every use), with a 5,000 ms busy time-out and
// extended result codes.
platform::sqlite::Result<platform::sqlite::Connection> open_database(const std::filesystem::path& path);

// "PRAGMA foreign_keys = ON", once after the migrations; stays on for the life of the process.
platform::sqlite::Result<void> enable_foreign_keys(platform::sqlite::Connection& conn);

class SharedConnection {
public:
    // Holds the connection's mutex while it lives; never keep one across an asynchronous wait.
    class Guard {
    public:
        platform::sqlite::Connection& operator*() const { return *conn_; }
        platform::sqlite::Connection* operator->() const { return conn_; }

    private:
        friend class SharedConnection;
        Guard(std::mutex& m, platform::sqlite::Connection& c) : lock_(m), conn_(&c) {}
        std::unique_lock<std::mutex> lock_;
        platform::sqlite::Connection* conn_;
    };

    explicit SharedConnection(platform::sqlite::Connection conn) : inner_(std::make_shared<Inner>(std::move(conn))) {}

    // Blocks until the connection is free; no time-out.
    // Never while holding the live settings' lock (checked in debug builds).
    Guard lock() const {
        settings::lock_order::before_connection_lock();
        return Guard(inner_->mutex, inner_->conn);
    }

    // Puts `conn` in place of the connection (closing that one) once no operation holds it; every
    // copy then uses the new one. Counts the replacements (`generation`), so that what is kept in
    // memory about the old database can tell it is gone.
    void replace(platform::sqlite::Connection conn) {
        auto held = lock();
        *held = std::move(conn);
        inner_->generation.fetch_add(1);
    }
    std::uint64_t generation() const { return inner_->generation.load(); }

private:
    struct Inner {
        explicit Inner(platform::sqlite::Connection c) : conn(std::move(c)) {}
        std::mutex mutex;
        platform::sqlite::Connection conn;
        std::atomic<std::uint64_t> generation{0};
    };
    std::shared_ptr<Inner> inner_;
};

// A write-ahead log with synchronous NORMAL: a commit appends to the log and does not wait for the
// disk, so recording a session takes milliseconds rather than several disk flushes. Every commit
// survives a crash of the program; a crash of the whole system may lose the last ones.
platform::sqlite::Result<void> enable_write_ahead_log(platform::sqlite::Connection& conn);

// The opening sequence of start-up, run once on the main thread after the data directory
// exists: moves a legacy file, logs "opening database at {}", opens, migrates and enables
// foreign keys, then switches to a write-ahead log (a failure of that is logged and start-up goes
// on). A failure is the fatal start-up message of its step followed by ": " and the
// error's description ("failed to open database: ...").
std::expected<SharedConnection, std::string> prepare_database(const std::filesystem::path& data_dir);

// What the opening at start-up could not use, and what it started with instead.
struct StorageTrouble {
    enum class Kind {
        // The file is no database, or a damaged one: it was set aside and a fresh one made.
        Damaged,
        // The disk is full: the database takes no new records until there is room again.
        Full,
        // The database cannot be used for now: another program holds its lock, or the folder or the
        // file cannot be written (`locked` tells which).
        Unavailable,
    };
    Kind kind;
    // Damaged: where the damaged file now lies (its side files beside it, with their suffixes).
    std::filesystem::path set_aside;
    // Full or Unavailable: no database on disk could be opened; this run keeps its library in
    // memory, `allow_writes_only_at_start` makes it read-only once start-up has set it up, and
    // `reopen_database` is tried until it succeeds.
    bool in_memory = false;
    // Unavailable: another program holds the database's lock.
    bool locked = false;
};

struct OpenedDatabase {
    SharedConnection conn;
    std::optional<StorageTrouble> trouble;
};

// Start-up's opening sequence, as `prepare_database`, recovering from a database that cannot be
// used: when opening, migrating or enabling foreign keys fails, its message is logged at error
// level as start-up's fatal message would read ("failed to migrate database schema: ..."), then
// - for a damaged file (SQLite finds no database, or a malformed one), the file and its side
//   files are moved aside as "zeduv.db.damaged-{local time as %Y-%m-%d_%H-%M-%S}" (a number is
//   added if that name is taken) and a fresh database is made;
// - for a full disk (SQLite says so, or its input or output fails while the disk has no room),
//   the database is opened again holding its lock for the run, which needs no room to read
//   (its records wait until there is room, see the session store); where that cannot be done
//   either, the run starts on a database in memory.
// - for a database that cannot be used for now (another program holds its lock; the file or the
//   folder cannot be written or read: SQLite answers busy, locked, read-only, no permission, cannot
//   open or an input or output error), the run starts on a database in memory.
// Anything else (a database newer than the program, a folder in the file's place, a move that
// fails) is returned as the fatal message, as `prepare_database` does.
std::expected<OpenedDatabase, std::string> open_database_at_start(const std::filesystem::path& data_dir);

// For a run that started on a database in memory: opens, migrates and prepares "zeduv.db" as
// start-up would, or answers why it still cannot (start-up's message of the failed step). Nothing
// is moved aside, and a failure is not logged. Blocks up to the busy time-out.
std::expected<platform::sqlite::Connection, std::string> reopen_database(const std::filesystem::path& data_dir);

// For a database in memory (StorageTrouble::in_memory): refuses every write from now on, so
// that changes the user makes in this run fail aloud rather than vanish when it ends.
platform::sqlite::Result<void> allow_writes_only_at_start(SharedConnection& conn);

}  // namespace zeduv_data::data
