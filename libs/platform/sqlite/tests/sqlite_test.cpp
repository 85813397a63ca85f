/*
 * Exercises the SQLite wrappers against real database files, each test in its own temporary
 * directory. The tests bind values and read them back, then check which reads are refused and with
 * what message, how 64-bit ids behave at the 32-bit limit, which error codes come through, and
 * when a transaction keeps its changes. Many checks depend on rows left by earlier statements in
 * the same test, so their order matters.
 */
#include "platform/sqlite/sqlite.hpp"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include "zeduv_test/files.hpp"

namespace fs = std::filesystem;
using namespace platform::sqlite;

namespace {

using zeduv_test::read_file;
using zeduv_test::TempDir;

// Turns extended result codes on, so SQLite's calls return the precise code instead of the primary
// one.
Connection open_db(const fs::path& path) {
    auto conn = Connection::open(path);
    EXPECT_TRUE(conn) << conn.error().message;
    EXPECT_TRUE(conn->set_extended_result_codes(true));
    return std::move(*conn);
}

}  // namespace

TEST(SqliteConnection, OpensCreatesAndRoundTripsBoundValues) {
    TempDir dir;
    const auto path = dir.path / "a.db";
    auto conn = open_db(path);
    EXPECT_TRUE(fs::exists(path));
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT);"));

    // Text is bound, never spliced: quotes and statement separators are stored as they are.
    const std::string tricky = "x'); DROP TABLE t; --";
    // Arguments are bound in order to ?1 through ?4; the empty optional is stored as NULL, which
    // the reads of column 3 below rely on.
    ASSERT_TRUE(conn.execute("INSERT INTO t (i, r, s, n) VALUES (?1, ?2, ?3, ?4)", std::int64_t{-7}, 2.5,
                             std::string_view(tricky), std::optional<std::string_view>{}));
    EXPECT_EQ(conn.last_insert_rowid(), 1);
    EXPECT_EQ(conn.changes(), 1);

    auto stmt = conn.prepare("SELECT i, r, s, n FROM t");
    ASSERT_TRUE(stmt);
    ASSERT_EQ(stmt->step(), Result<bool>(true));
    EXPECT_EQ(stmt->column_int32(0), Result<std::int32_t>(-7));
    EXPECT_EQ(stmt->column_double(1), Result<double>(2.5));
    EXPECT_EQ(stmt->column_text(2), Result<std::string>(tricky));
    EXPECT_EQ(stmt->column_optional_text(3), Result<std::optional<std::string>>(std::nullopt));
    // A value of another storage class names its class, the column's position and its name.
    EXPECT_EQ(stmt->column_text(3).error().message, "Invalid column type Null at index: 3, name: n");
    // Column 0 holds -7, which SQLite would gladly convert to text; the wrapper reports the
    // mismatch instead.
    EXPECT_EQ(stmt->column_text(0).error().message, "Invalid column type Integer at index: 0, name: i");
    EXPECT_EQ(stmt->column_int64(2).error().message, "Invalid column type Text at index: 2, name: s");
    EXPECT_EQ(stmt->conversion_error(2, "not a date").message,
              "Conversion error from type Text at index: 2, not a date");
    // The table has a single row, so the second step reports the end.
    EXPECT_EQ(stmt->step(), Result<bool>(false));

    // Bytes bound as a BLOB come back whole, a zero byte included, and stay a BLOB.
    const std::string bytes("a\0b\xff", 4);
    // typeof runs inside SQLite, so it shows the class the value was bound with, independently of
    // the wrapper's own column_type.
    auto blob = conn.prepare("SELECT ?1, typeof(?1)");
    ASSERT_TRUE(blob && blob->bind_blob(1, bytes) && blob->step().value_or(false));
    EXPECT_EQ(blob->column_type(0), Type::Blob);
    EXPECT_EQ(blob->column_bytes(0), bytes);
    EXPECT_EQ(blob->column_text(1), Result<std::string>("blob"));
}

TEST(SqliteConnection, IdsOutsideThe32BitRangeAreErrorsNotNarrowed) {
    TempDir dir;
    auto conn = open_db(dir.path / "a.db");
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"));
    // 2147483647 + 1 = 2147483648, the smallest positive value that no longer fits.
    const std::int64_t big = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    // An INTEGER PRIMARY KEY is the rowid itself, so the chosen id is what last_insert_rowid
    // reports.
    ASSERT_TRUE(conn.execute("INSERT INTO t (id, v) VALUES (?1, 'a')", std::int64_t{big}));
    auto id = conn.last_insert_id32();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "row id 2147483648 does not fit a 32-bit signed integer");

    // The largest value that fits must still be accepted, which pins the limit from the other
    // side.
    ASSERT_TRUE(conn.execute("INSERT INTO t (id, v) VALUES (?1, 'b')", std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(conn.last_insert_id32(), Result<std::int32_t>(std::numeric_limits<std::int32_t>::max()));

    // Descending order puts the oversized id first and the fitting one second.
    auto stmt = conn.prepare("SELECT id FROM t ORDER BY id DESC");
    ASSERT_TRUE(stmt);
    ASSERT_EQ(stmt->step(), Result<bool>(true));
    EXPECT_FALSE(stmt->column_int32(0));
    // The refused 32-bit read does not disturb the row: the same column can still be read as 64
    // bits.
    EXPECT_EQ(stmt->column_int64(0), Result<std::int64_t>(big));
    ASSERT_EQ(stmt->step(), Result<bool>(true));
    EXPECT_EQ(stmt->column_int32(0), Result<std::int32_t>(std::numeric_limits<std::int32_t>::max()));
}

TEST(SqliteConnection, ReportsSqliteMessageAndExtendedCode) {
    TempDir dir;
    auto conn = open_db(dir.path / "a.db");
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT UNIQUE);"));
    ASSERT_TRUE(conn.execute("INSERT INTO t (k) VALUES (?1)", "a"));
    // The second "a" breaks the UNIQUE rule and adds no row, so the table still holds only rowid
    // 1.
    auto dup = conn.execute("INSERT INTO t (k) VALUES (?1)", "a");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: t.k");
    // The extended code tells a unique violation from other constraint failures, which share the
    // primary code SQLITE_CONSTRAINT.
    EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(fmt::format("{}", dup.error()), "UNIQUE constraint failed: t.k");

    auto bad = conn.prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().primary_code(), SQLITE_ERROR);
    EXPECT_FALSE(conn.prepare("SELECT 1; SELECT 2"));  // one statement only
    EXPECT_TRUE(conn.prepare("SELECT 1; -- trailing comment"));

    // The byte 0xff never occurs in UTF-8, yet SQLite stores the text unchecked; the error appears
    // only when column_text reads it.
    ASSERT_TRUE(conn.execute("INSERT INTO t (k) VALUES (?1)", std::string_view("\xff\xfe", 2)));
    // This row got rowid 2, one above the largest in use, since the failed duplicate took none.
    auto stmt = conn.prepare("SELECT k FROM t WHERE rowid = 2");
    ASSERT_TRUE(stmt && *stmt->step());
    EXPECT_FALSE(stmt->column_text(0));  // not valid UTF-8
}

TEST(SqliteTransaction, RollsBackUnlessCommitted) {
    TempDir dir;
    auto conn = open_db(dir.path / "a.db");
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER);"));
    {
        auto tx = Transaction::begin(conn);
        // tx goes out of scope at the end of this block without a commit, so its destructor has to
        // undo the insert.
        ASSERT_TRUE(tx);
        EXPECT_TRUE(conn.in_transaction());
        ASSERT_TRUE(conn.execute("INSERT INTO t (v) VALUES (?1)", 1));
    }
    EXPECT_FALSE(conn.in_transaction());
    // The table survives because it was created before the transaction began; just the inserted
    // row is gone.
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM t"), Result<std::int64_t>(0));
    {
        auto tx = Transaction::begin(conn);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn.execute("INSERT INTO t (v) VALUES (?1)", 2));
        // After the commit the destructor at the end of the block has nothing left to roll back.
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_FALSE(conn.in_transaction());
    // One row, not two: the insert of 2 was kept and the earlier insert of 1 did not come back.
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM t"), Result<std::int64_t>(1));
}
