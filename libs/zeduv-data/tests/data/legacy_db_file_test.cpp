/*
 * Moves a database from its older file name to the new one in real temporary folders, then checks
 * the files, their contents and the log records. Where rows must be read back the tests use real
 * SQLite files; where the move alone matters, short text files stand in. The database and its side
 * files have to move together, because committed rows may exist only in the "-wal" file. Three
 * tests call the move directly, and the last runs the whole opening sequence, in which the move
 * must come before the database is opened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/migrations.hpp"

using namespace zeduv_data::data;
using namespace zeduv_data::data::testing;
using platform::sqlite::Connection;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The stream is a temporary, so it is closed and its content written by the end of the statement.
void touch(const fs::path& path, std::string_view content = "x") { std::ofstream(path) << content; }

// A legacy database in WAL mode whose committed row is still only in its "-wal" file, as a
// crash or a kill leaves it, copied under the older name into `dir`.
void make_legacy_with_wal(const fs::path& dir, const fs::path& scratch) {
    const auto src = scratch / "src.db";
    // Must stay open until both copies are made: when the last connection to a WAL database
    // closes, SQLite normally writes the log back into the main file and deletes it.
    auto writer = *Connection::open(src);
    // With automatic checkpoints off, the commit below stays in the log and is not carried into
    // the main file.
    ASSERT_TRUE(writer.execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
    ASSERT_TRUE(writer.execute_batch("CREATE TABLE kept (v TEXT); INSERT INTO kept (v) VALUES ('in the wal');"));
    fs::copy_file(src, dir / "breathing_patterns.db");
    fs::copy_file(scratch / "src.db-wal", dir / "breathing_patterns.db-wal");
}

}  // namespace

TEST(LegacyDbFile, MovesTheDatabaseWithItsWriteAheadLog) {
    TempDir dir, scratch;
    make_legacy_with_wal(dir.path, scratch.path);
    const auto legacy = dir.path / "breathing_patterns.db";
    const auto db = dir.path / "zeduv.db";
    LogCapture log;
    migrate_legacy_db_file(dir.path, db);
    EXPECT_THAT(log.lines(),
                ElementsAre("INFO zeduv_lib::migrations::db_file migrated " + legacy.string() + " -> " + db.string()));
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_FALSE(fs::exists(dir.path / "breathing_patterns.db-wal"));
    // Checked before the database is opened below, since opening and closing it can create or
    // remove side files. The "-journal" and "-shm" files had no older counterpart, so none may
    // appear under the new name.
    EXPECT_TRUE(fs::exists(dir.path / "zeduv.db-wal"));
    EXPECT_FALSE(fs::exists(dir.path / "zeduv.db-journal"));
    EXPECT_FALSE(fs::exists(dir.path / "zeduv.db-shm"));

    auto conn = *Connection::open(db);
    auto stmt = conn.prepare("SELECT v FROM kept");
    ASSERT_TRUE(stmt) << stmt.error().message;  // the table exists only in the log
    ASSERT_EQ(stmt->step(), platform::sqlite::Result<bool>(true));
    EXPECT_EQ(stmt->column_text(0), platform::sqlite::Result<std::string>("in the wal"));
}

TEST(LegacyDbFile, MovesNothingWhenTheNewFileExistsOrTheOldOneIsMissing) {
    TempDir dir;
    const auto db = dir.path / "zeduv.db";
    LogCapture log;
    // Both reasons to do nothing are silent: the log is still empty after this call and the later
    // one.
    migrate_legacy_db_file(dir.path, db);  // neither exists
    touch(dir.path / "breathing_patterns.db", "old");
    touch(dir.path / "breathing_patterns.db-wal", "old wal");
    touch(db, "new");
    // The old log must stay behind with its own database; next to the new file it would belong to
    // a different one.
    migrate_legacy_db_file(dir.path, db);
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(read_file(db), "new");
    EXPECT_EQ(read_file(dir.path / "breathing_patterns.db"), "old");
    EXPECT_FALSE(fs::exists(dir.path / "zeduv.db-wal"));
}

TEST(LegacyDbFile, AFailedRenameMovesEverythingBackAndLeavesTheOldDatabaseInPlace) {
    TempDir dir;
    const auto legacy = dir.path / "breathing_patterns.db";
    const auto db = dir.path / "zeduv.db";
    touch(legacy, "db");
    touch(dir.path / "breathing_patterns.db-wal", "wal");
    touch(dir.path / "breathing_patterns.db-shm", "shm");
    // The "-shm" target is a folder with something in it: that rename fails after "-wal" moved.
    fs::create_directory(dir.path / "zeduv.db-shm");
    touch(dir.path / "zeduv.db-shm" / "blocker");

    LogCapture log;
    migrate_legacy_db_file(dir.path, db);
    // The record names the side file whose rename failed, not the database.
    EXPECT_THAT(log.lines(), ElementsAre("ERROR zeduv_lib::migrations::db_file failed to migrate " + legacy.string() +
                                         "-shm: Is a directory"));
    EXPECT_EQ(read_file(legacy), "db");
    EXPECT_EQ(read_file(dir.path / "breathing_patterns.db-wal"), "wal");
    EXPECT_EQ(read_file(dir.path / "breathing_patterns.db-shm"), "shm");
    // With the old files back and no new database, the conditions for a move hold again, so a
    // later start can try once more.
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(dir.path / "zeduv.db-wal"));
}

TEST(LegacyDbFile, TheOpeningSequenceMovesThenMigratesTheOldDatabase) {
    TempDir dir;
    make_database(dir.path / "breathing_patterns.db", "v0_legacy.sql");
    LogCapture log;
    // Opening first could create an empty zeduv.db, and an existing new file stops the move. The
    // log records below fix the order: move, open, migrate the schema, then keep the summaries.
    auto shared = prepare_database(dir.path);
    ASSERT_TRUE(shared) << shared.error();
    const auto db = dir.path / "zeduv.db";
    // The last record holds a duration that changes from run to run, so it is matched by pattern
    // and the others by their full text.
    EXPECT_THAT(log.lines(), ElementsAre("INFO zeduv_lib::migrations::db_file migrated " +
                                             (dir.path / "breathing_patterns.db").string() + " -> " + db.string(),
                                         "INFO zeduv_lib opening database at " + db.string(),
                                         "INFO zeduv_data::migrations::schema migrated schema v0 -> v8",
                                         ::testing::MatchesRegex("INFO zeduv_data::data::stats::stats_repository "
                                                                 "kept the summaries of 2 sessions in [0-9]+ms")));
    EXPECT_EQ(shared->lock()->query_int64("SELECT count(*) FROM breath_cycle_presets"),
              platform::sqlite::Result<std::int64_t>(7));
}
