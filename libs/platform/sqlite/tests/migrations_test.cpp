/*
 * Runs migrate_to_latest on database files in temporary directories and checks the outcome through
 * the stored version, the table count and the rows of table a. The cases cover a partial and a
 * repeated upgrade, a database newer than the scripts, and a script that fails midway.
 */
#include "platform/sqlite/migrations.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "zeduv_test/files.hpp"

namespace fs = std::filesystem;
using namespace platform::sqlite;

namespace {

using zeduv_test::read_file;
using zeduv_test::TempDir;

// Script 2 inserts a row, so running it twice would show in the row count; script 3 alters the
// table script 2 creates, so it works only after it.
constexpr std::array<std::string_view, 3> kScripts = {
    "CREATE TABLE a (x INTEGER);\n",
    "INSERT INTO a (x) VALUES (1);\nCREATE TABLE b (y TEXT);\n",
    "ALTER TABLE b ADD COLUMN z TEXT;\n",
};

std::int64_t count_tables(Connection& conn) {
    return *conn.query_int64("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
}

}  // namespace

TEST(MigrateToLatest, RunsPendingScriptsAndWritesTheVersionOnce) {
    TempDir dir;
    auto conn = *Connection::open(dir.path / "m.db");
    // Stops at version 1, so the next call has scripts 2 and 3 pending.
    ASSERT_TRUE(migrate_to_latest(conn, std::span(kScripts).first(1)));
    EXPECT_EQ(user_version(conn), Result<std::int64_t>(1));
    ASSERT_TRUE(migrate_to_latest(conn, kScripts));
    EXPECT_EQ(user_version(conn), Result<std::int64_t>(3));
    EXPECT_EQ(count_tables(conn), 2);
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM a"), Result<std::int64_t>(1));
    // Current: nothing runs (running script 2 again would add a second row).
    ASSERT_TRUE(migrate_to_latest(conn, kScripts));
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM a"), Result<std::int64_t>(1));
}

TEST(MigrateToLatest, RefusesANewerDatabaseWithoutTouchingIt) {
    TempDir dir;
    const auto path = dir.path / "m.db";
    {
        auto conn = *Connection::open(path);
        // Version 4 is one above the three known scripts. The enclosing block closes the
        // connection, so the file is complete before its bytes are read for comparison.
        ASSERT_TRUE(conn.execute_batch("CREATE TABLE keep (v); PRAGMA user_version = 4;"));
    }
    const std::string before = read_file(path);
    auto conn = *Connection::open(path);
    auto result = migrate_to_latest(conn, kScripts);
    ASSERT_FALSE(result);
    ASSERT_TRUE(std::holds_alternative<MigrationError::TooNew>(result.error().kind));
    EXPECT_EQ(result.error().description(), "database schema version 4 is newer than the newest known version 3");
    EXPECT_EQ(user_version(conn), Result<std::int64_t>(4));
    EXPECT_EQ(read_file(path), before);
}

TEST(MigrateToLatest, AFailingScriptRollsBackTheWholeRun) {
    TempDir dir;
    auto conn = *Connection::open(dir.path / "m.db");
    ASSERT_TRUE(migrate_to_latest(conn, std::span(kScripts).first(1)));
    // Starting from version 1, scripts 2 and 3 succeed and only the fourth fails, so there is
    // finished work to undo.
    constexpr std::array<std::string_view, 4> broken = {kScripts[0], kScripts[1], kScripts[2],
                                                        "ALTER TABLE missing ADD COLUMN q;\n"};
    auto result = migrate_to_latest(conn, broken);
    ASSERT_FALSE(result);
    const auto* err = std::get_if<MigrationError::Sqlite>(&result.error().kind);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error.message, "no such table: missing");
    EXPECT_EQ(err->sql, broken[3]);
    EXPECT_FALSE(conn.in_transaction());
    // Back to the version before the call, not to 3, the last script that succeeded.
    EXPECT_EQ(user_version(conn), Result<std::int64_t>(1));
    EXPECT_EQ(count_tables(conn), 1);  // table b of script 2 is gone again
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM a"), Result<std::int64_t>(0));
}
