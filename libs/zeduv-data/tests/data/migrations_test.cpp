/*
 * Runs the start-up path and the schema migrations against real database files in temporary
 * folders, then checks the schema, rows, log lines and error texts they leave. A test starts from
 * an empty folder or from a file that make_database writes from a stored script, calls the code,
 * and queries the result. schema_of turns a schema into text, and reference_schema gives the text
 * a migrated database has to match. Where log lines are compared as an exact list, LogCapture has
 * to come after any set-up that logs and before the call under test.
 */
#include "zeduv_data/data/migrations.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "test_support.hpp"
#include "zeduv_data/data/database.hpp"

using namespace zeduv_data::data;
using namespace zeduv_data::data::testing;
using platform::sqlite::Connection;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zeduv_test::write_file;

namespace {

// Opens without migrating: a file written at version 0 or 2 still has that version when a test
// calls migrate_schema. Foreign keys are off on this connection, and the caller owns it.
Connection open(const fs::path& path) {
    auto conn = open_database(path);
    EXPECT_TRUE(conn) << conn.error().message;
    return std::move(*conn);
}

// Answers -1 after recording a failed query, so the test goes on to its next check. The values
// expected from it in these tests are all 0 or more, so -1 can't pass for a real answer.
std::int64_t query(Connection& conn, std::string_view sql) {
    auto value = conn.query_int64(sql);
    EXPECT_TRUE(value) << sql << ": " << value.error().message;
    return value.value_or(-1);
}

// SELECT EXISTS gives one row holding 0 or 1 even for a missing table, so a single step is enough
// and an absent table is an answer, not an empty result.
bool has_table(Connection& conn, std::string_view table) {
    auto stmt = conn.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)");
    EXPECT_TRUE(stmt && stmt->bind(1, table) && *stmt->step());
    return *stmt->column_bool(0);
}

// Every table's columns (name, type, not null, default, key) and every index, in name order.
std::string schema_of(Connection& conn) {
    std::string out;
    // Ordering by name makes the text independent of the order in which the tables were created,
    // which differs between a migrated database and one written at version 8. SQLite's internal
    // tables are left out.
    auto tables =
        *conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (*tables.step()) {
        const std::string table = *tables.column_text(0);
        out += table + ":";
        auto cols = *conn.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
        (void)cols.bind(1, table);
        // A column declared as id INTEGER PRIMARY KEY becomes "id INTEGER nn=0 d=NULL pk=1;". A
        // column without a default is written with d=NULL.
        while (*cols.step())
            out += fmt::format(" {} {} nn={} d={} pk={};", *cols.column_text(0), *cols.column_text(1),
                               *cols.column_int64(2), cols.column_optional_text(3)->value_or("NULL"),
                               *cols.column_int64(4));
        out += "\n";
    }
    // Indexes that SQLite makes by itself for a PRIMARY KEY or UNIQUE constraint have no SQL text,
    // so only those from a CREATE INDEX are listed.
    auto indexes = *conn.prepare(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    while (*indexes.step()) {
        out += fmt::format("index {} on {}:", *indexes.column_text(0), *indexes.column_text(1));
        auto cols = *conn.prepare("SELECT name FROM pragma_index_info(?1)");
        (void)cols.bind(1, *indexes.column_text(0));
        while (*cols.step()) out += " " + *cols.column_text(0);
        auto unique = *conn.prepare("SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2");
        (void)unique.bind(1, *indexes.column_text(1));
        (void)unique.bind(2, *indexes.column_text(0));
        out += (*unique.step() && *unique.column_int64(0)) ? " unique\n" : "\n";
    }
    return out;
}

// The schema as the current version defines it, from a database written at version 8.
std::string reference_schema() {
    // conn is declared after dir and so is destroyed first: the file is closed before the folder's
    // object goes. No migration runs here, so the text doesn't depend on the scripts it is
    // compared with.
    TempDir dir;
    make_database(dir.path / "ref.db", "v8.sql");
    auto conn = open(dir.path / "ref.db");
    return schema_of(conn);
}

// Success gives an empty string, so comparing with an expected message also fails when the
// database opened after all.
std::string fatal_text(const std::expected<SharedConnection, std::string>& r) { return r ? "" : r.error(); }

}  // namespace

TEST(MigrationScripts, AreStoredAsPlainLineFeedTextEndingInOneLineFeed) {
    // The script at index i leads from version i to version i + 1: kMigrations[7] is migration 8,
    // and the size equals the newest version.
    ASSERT_EQ(kMigrations.size(), 8u);
    for (std::string_view script : kMigrations) {
        // A carriage return brought in by an editor or a checkout would change the text, and with
        // it the whole-script comparison below.
        EXPECT_EQ(script.find('\r'), std::string_view::npos);
        // The semicolon has to stand right before the last line feed, so a missing line feed fails
        // as well as a second one.
        EXPECT_TRUE(script.ends_with(";\n")) << script;
    }
    EXPECT_TRUE(kMigrations[0].starts_with("-- Baseline: the schema as it was created ad hoc"));
    EXPECT_EQ(
        kMigrations[6],
        "CREATE TABLE IF NOT EXISTS app_meta (\n    key TEXT PRIMARY KEY NOT NULL,\n    value TEXT NOT NULL\n);\n");
}

TEST(OpeningSequence, AFirstStartCreatesTheDatabaseAtVersion8WithForeignKeysOn) {
    TempDir dir;
    LogCapture log;
    auto shared = prepare_database(dir.path);
    ASSERT_TRUE(shared) << shared.error();
    const auto db = dir.path / "zeduv.db";
    // One line covers the whole run from 0 to 8; the scripts in between are not logged one by one.
    EXPECT_THAT(log.lines(), ElementsAre("INFO zeduv_lib opening database at " + db.string(),
                                         "INFO zeduv_data::migrations::schema migrated schema v0 -> v8"));
    auto conn = shared->lock();
    EXPECT_EQ(query(*conn, "PRAGMA user_version"), 8);
    // This is a setting of the connection and is not stored in the file, so it has to be read
    // through the connection that prepare_database returned.
    EXPECT_EQ(query(*conn, "PRAGMA foreign_keys"), 1);
    // The numbered schema, and beside it the sessions' kept summaries.
    std::string expected = reference_schema();
    const std::string stats_table = "breath_session_stats: ";
    // The inner find gives the start of the breath_session_stats line, the outer one the line feed
    // that ends it, and + 1 the start of the next line. That is where ordering by name puts the
    // summary table. The colon in stats_table keeps the search from stopping at a longer table
    // name.
    expected.insert(expected.find('\n', expected.find(stats_table)) + 1,
                    "breath_session_stats_summary: id INTEGER nn=0 d=NULL pk=1; summary BLOB nn=1 d=NULL pk=0;\n");
    EXPECT_EQ(schema_of(*conn), expected);
    // Enforced from now on: a section naming a missing preset is refused.
    auto refused = conn->execute(
        "INSERT INTO playlist_sections (playlist_id, breath_cycle_preset_id, rounds, seq) VALUES (?1, ?2, 1, 0)", 99,
        99);
    // SQLite would take this row without enforcement, although the new database has neither a
    // playlist nor a preset 99.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "FOREIGN KEY constraint failed");
}

// A file that is no database, or a damaged one, is set aside with its side files and start-up
// goes on with a fresh database; the failure is logged as start-up's fatal message would read.
// What is not damage stays fatal and leaves the file alone.
TEST(OpeningSequence, ADamagedDatabaseIsSetAsideAndANewOneMade) {
    const auto garbage = [](const fs::path& db) {
        std::string bytes(10000, '\0');
        // The formula gives the same bytes on each run, so a failure can be repeated. The first
        // byte is 13, which already differs from the start of an SQLite header.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
        write_file(db, bytes);
        // += works on a copy of the path and adds no separator, giving zeduv.db-wal beside the
        // database, the name SQLite itself uses.
        write_file(fs::path(db) += "-wal", "wal bytes");
        write_file(fs::path(db) += "-shm", "shm bytes");
    };
    const auto truncated = [](const fs::path& db) {
        {
            // The checkpoint brings what the write-ahead log holds into the main file, and the end
            // of this scope drops the connection. Only then does cutting the file hit the whole
            // content.
            auto made = prepare_database(db.parent_path());
            ASSERT_TRUE(made);
            ASSERT_TRUE(made->lock()->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        // The header at the front survives the cut. SQLite therefore still takes the file for a
        // database and reports it as malformed, unlike the garbage case.
        fs::resize_file(db, fs::file_size(db) / 2);
    };
    const struct {
        std::string_view what;
        std::function<void(const fs::path&)> make;
        std::string_view error;
        std::vector<std::string_view> side_files;
    } cases[] = {
        {"garbage", garbage, "failed to migrate database schema: file is not a database", {"-wal", "-shm"}},
        {"a database cut in half",
         truncated,
         "failed to migrate database schema: database disk image is malformed",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto db = dir.path / "zeduv.db";
        c.make(db);
        const std::string damaged = read_file(db);
        // Created after c.make, because making the truncated database runs prepare_database, whose
        // log lines would otherwise be in the list.
        LogCapture log;
        auto opened = open_database_at_start(dir.path);
        ASSERT_TRUE(opened) << opened.error();
        // Damage is reported beside a usable connection: the result is a success, and trouble
        // tells what happened to the old file.
        ASSERT_TRUE(opened->trouble);
        EXPECT_EQ(opened->trouble->kind, StorageTrouble::Kind::Damaged);
        const fs::path aside = opened->trouble->set_aside;
        EXPECT_EQ(aside.parent_path(), dir.path);
        EXPECT_THAT(
            aside.filename().string(),
            ::testing::MatchesRegex(R"(zeduv\.db\.damaged-[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2})"));
        EXPECT_EQ(read_file(aside), damaged);
        // The side files take the new name as well. A -wal file left behind would lie next to the
        // new zeduv.db under the very name SQLite looks for.
        for (std::string_view suffix : c.side_files) EXPECT_TRUE(fs::exists(fs::path(aside) += suffix)) << suffix;
        EXPECT_THAT(log.lines(), ElementsAre("INFO zeduv_lib opening database at " + db.string(),
                                             "ERROR zeduv_lib " + std::string(c.error),
                                             "WARN zeduv_lib the damaged database was moved to " + aside.string() +
                                                 "; starting with a new one",
                                             "INFO zeduv_data::migrations::schema migrated schema v0 -> v8"));
        auto conn = opened->conn.lock();
        EXPECT_EQ(query(*conn, "PRAGMA user_version"), 8);
        EXPECT_EQ(query(*conn, "PRAGMA foreign_keys"), 1);
    }

    // A database newer than the program is no damage.
    TempDir dir;
    const auto db = dir.path / "zeduv.db";
    // The temporary connection ends with this statement, so the file is closed again before
    // start-up opens it.
    ASSERT_TRUE(open(db).execute_batch("PRAGMA user_version = 999"));
    auto newer = open_database_at_start(dir.path);
    ASSERT_FALSE(newer);
    EXPECT_EQ(
        newer.error(),
        "failed to migrate database schema: database schema version 999 is newer than the newest known version 8");
    auto again = open(db);
    EXPECT_EQ(query(again, "PRAGMA user_version"), 999);
    // Only zeduv.db may be in the folder: a copy set aside would raise the count to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A database another program holds is no reason to stop: the run starts on one in memory, and the
// database is opened again once the other program lets go.
TEST(OpeningSequence, ADatabaseHeldByAnotherProgramGivesWayToOneInMemoryUntilItIsFree) {
    TempDir dir;
    const auto db = dir.path / "zeduv.db";
    auto other = open(db);
    // The exclusive locking mode keeps the file lock beyond the end of a transaction, and BEGIN
    // EXCLUSIVE takes it at once. The table named mine marks this file, so that it can be
    // recognised after the reopening.
    ASSERT_TRUE(other.execute_batch("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE mine (x);"));
    LogCapture log;
    auto opened = open_database_at_start(dir.path);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->trouble);
    EXPECT_EQ(opened->trouble->kind, StorageTrouble::Kind::Unavailable);
    EXPECT_TRUE(opened->trouble->in_memory);
    EXPECT_TRUE(opened->trouble->locked);
    EXPECT_THAT(log.lines(),
                ::testing::Contains("WARN zeduv_lib the database is held by another program: this run keeps its "
                                    "library in memory and records no session until it can be opened again"));
    {
        // The database in memory goes through the migrations too, so the library finds the same
        // schema in it.
        auto conn = opened->conn.lock();
        EXPECT_EQ(query(*conn, "PRAGMA user_version"), 8);
    }

    // In exclusive locking mode COMMIT alone keeps the lock. The change back to NORMAL takes
    // effect at the next access to the file, which the SELECT provides.
    ASSERT_TRUE(other.execute_batch("COMMIT; PRAGMA locking_mode = NORMAL; SELECT count(*) FROM mine;"));
    other = Connection();
    auto again = reopen_database(dir.path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(query(*again, "PRAGMA user_version"), 8);
    // Finding mine proves that this is the file on disk and neither the database in memory nor a
    // new one. Version 8 above shows that reopening migrates as well.
    EXPECT_EQ(query(*again, "SELECT count(*) FROM sqlite_master WHERE name = 'mine'"), 1);
}

TEST(MigrateSchema, AdoptsALegacyVersion0DatabaseKeepingEveryRow) {
    TempDir dir;
    const auto path = dir.path / "zeduv.db";
    make_database(path, "v0_legacy.sql");
    LogCapture log;
    auto conn = open(path);
    ASSERT_TRUE(migrate_schema(conn));
    EXPECT_THAT(log.lines(), ElementsAre("INFO zeduv_data::migrations::schema migrated schema v0 -> v8"));
    EXPECT_EQ(query(conn, "PRAGMA user_version"), 8);
    EXPECT_EQ(schema_of(conn), reference_schema());

    // Built-in rows get their keys by their old ids; user rows (ids 4 and 7) get none.
    auto keys = *conn.prepare("SELECT id, ifnull(builtin_key, '-'), label FROM breath_cycle_presets ORDER BY id");
    std::vector<std::string> rows;
    while (*keys.step())
        rows.push_back(fmt::format("{} {} {}", *keys.column_int64(0), *keys.column_text(1), *keys.column_text(2)));
    EXPECT_THAT(rows, ElementsAre("1 just_breathe Just Breathe", "2 box Box Breath", "3 4_7_8 4-7-8", "4 - My slow one",
                                  "5 trikona_b Unreleased", "6 legacy_6 Dropped", "7 - Evening"));
    EXPECT_EQ(query(conn, "SELECT count(*) FROM playlist"), 2);
    EXPECT_EQ(query(conn, "SELECT count(*) FROM playlist_sections"), 3);
    EXPECT_EQ(query(conn, "SELECT count(*) FROM breath_session_stats"), 2);
    EXPECT_EQ(query(conn, "SELECT count(*) FROM pragma_table_info('playlist') WHERE name = 'countdown_seconds'"), 0);
}

TEST(MigrateSchema, BringsAnIntermediateVersionUpAndLeavesVersion8Alone) {
    TempDir dir;
    const auto v2 = dir.path / "v2.db";
    make_database(v2, "v2.sql");
    {
        LogCapture log;
        auto conn = open(v2);
        ASSERT_TRUE(migrate_schema(conn));
        EXPECT_THAT(log.lines(), ElementsAre("INFO zeduv_data::migrations::schema migrated schema v2 -> v8"));
        EXPECT_EQ(schema_of(conn), reference_schema());
        EXPECT_EQ(query(conn, "SELECT count(*) FROM breath_cycle_presets"), 2);
        EXPECT_EQ(query(conn, "SELECT rounds FROM playlist_sections WHERE playlist_id = 1"), 3);
    }
    const auto v8 = dir.path / "v8.db";
    make_database(v8, "v8.sql");
    // Comparing the bytes also catches a write that leaves schema and version as they were.
    const std::string before = read_file(v8);
    LogCapture log;
    auto conn = open(v8);
    ASSERT_TRUE(migrate_schema(conn));
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(query(conn, "PRAGMA user_version"), 8);
    EXPECT_EQ(read_file(v8), before);
}

TEST(MigrateSchema, RefusesADatabaseNewerThan8Untouched) {
    TempDir dir;
    const auto path = dir.path / "zeduv.db";
    // The extra SQL makes a version 8 schema claim version 9, one more than there are scripts.
    make_database(path, "v8.sql", "PRAGMA user_version = 9;");
    const std::string before = read_file(path);
    LogCapture log;
    auto shared = prepare_database(dir.path);
    EXPECT_EQ(fatal_text(shared),
              "failed to migrate database schema: database schema version 9 is newer than the newest known version 8");
    EXPECT_THAT(log.lines(), ElementsAre("INFO zeduv_lib opening database at " + path.string()));
    EXPECT_EQ(read_file(path), before);
}

TEST(MigrateSchema, AFailingScriptRollsBackEveryPendingMigrationAndRestoresForeignKeys) {
    // Both starting values are needed: code that ended by switching foreign keys to a fixed value
    // would pass with one of them and fail with the other.
    for (const bool foreign_keys_on : {false, true}) {
        SCOPED_TRACE(foreign_keys_on ? "foreign keys on" : "foreign keys off");
        TempDir dir;
        const auto path = dir.path / "zeduv.db";
        // Migration 8 drops a column this database no longer has, after 3 to 7 ran.
        make_database(path, "v2.sql", "ALTER TABLE playlist DROP COLUMN countdown_seconds;");
        LogCapture log;
        auto conn = open(path);
        ASSERT_TRUE(conn.execute_batch(foreign_keys_on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF"));

        auto result = migrate_schema(conn);
        ASSERT_FALSE(result);
        const auto* failure = std::get_if<MigrationError::Sqlite>(&result.error().kind);
        ASSERT_NE(failure, nullptr);
        // The error carries the whole text of the failing script, here migration 8 at index 7.
        EXPECT_EQ(failure->sql, kMigrations[7]);
        EXPECT_THAT(failure->error.message, ::testing::HasSubstr("countdown_seconds"));
        EXPECT_FALSE(conn.in_transaction());
        // The version is 2 and not 7: the scripts that had succeeded are undone together with the
        // failing one. app_meta, made by migration 7, has to be gone for the same reason.
        EXPECT_EQ(query(conn, "PRAGMA user_version"), 2);
        EXPECT_EQ(query(conn, "PRAGMA foreign_keys"), foreign_keys_on ? 1 : 0);
        EXPECT_FALSE(has_table(conn, "custom_visualization"));
        EXPECT_FALSE(has_table(conn, "app_meta"));
        EXPECT_THAT(log.lines(), IsEmpty());
    }
}

TEST(MigrateSchema, WaitsForAnotherConnectionsLockAndFailsCleanlyWhenItOutlastsTheTimeout) {
    TempDir dir;
    const auto path = dir.path / "zeduv.db";
    make_database(path, "v0_legacy.sql");
    auto holder = *Connection::open(path);

    // Released while the migration waits: it goes through.
    ASSERT_TRUE(holder.execute_batch("BEGIN EXCLUSIVE"));
    {
        auto conn = open(path);
        // The migration needs its own thread because this one has to release the lock. conn is not
        // touched here until get returns. A future from std::async also waits in its destructor,
        // so conn outlives the thread even if an assertion leaves early.
        auto migration = std::async(std::launch::async, [&conn] { return migrate_schema(conn); });
        // Still running after 300 ms means that it waits for the lock; a migration that gave up at
        // once would be ready by now.
        EXPECT_EQ(migration.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        ASSERT_TRUE(holder.execute_batch("COMMIT"));
        auto result = migration.get();
        ASSERT_TRUE(result) << result.error().description();
        EXPECT_EQ(query(conn, "PRAGMA user_version"), 8);
    }

    // Held past the 5 s busy time-out: SQLITE_BUSY, nothing changed.
    make_database(dir.path / "other.db", "v0_legacy.sql");
    auto other_holder = *Connection::open(dir.path / "other.db");
    ASSERT_TRUE(other_holder.execute_batch("BEGIN EXCLUSIVE"));
    auto conn = open(dir.path / "other.db");
    const auto started = std::chrono::steady_clock::now();
    auto result = migrate_schema(conn);
    ASSERT_FALSE(result);
    // Only a lower bound is checked, as a busy machine may take longer. It tells a wait of full
    // length from an immediate refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kBusyTimeoutMs));
    const auto* failure = std::get_if<MigrationError::Sqlite>(&result.error().kind);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->error.primary_code(), SQLITE_BUSY);
    EXPECT_EQ(failure->error.message, "database is locked");
    // Released before the reads below, since an exclusive lock can keep readers out too.
    ASSERT_TRUE(other_holder.execute_batch("ROLLBACK"));
    EXPECT_EQ(query(conn, "PRAGMA user_version"), 0);
    EXPECT_EQ(query(conn, "PRAGMA foreign_keys"), 0);
    // integrity_check answers with a single row "ok" when it finds nothing wrong.
    auto check = *conn.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(*check.step());
    EXPECT_EQ(*check.column_text(0), "ok");
    EXPECT_EQ(query(conn, "SELECT count(*) FROM breath_cycle_presets"), 7);
}
