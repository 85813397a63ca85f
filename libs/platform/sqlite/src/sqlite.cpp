/*
 * Wraps SQLite's C handles in owners that release them on destruction, and turns result codes into
 * Result values. A Connection compiles SQL into a Statement, which is bound, stepped and then read
 * column by column; reading a column needs a step that returned true. The typed reads refuse a
 * value of another storage class instead of letting SQLite convert it. A Transaction drives its
 * Connection through execute_batch and rolls back on destruction unless it was committed. Error
 * text is the connection's latest message, so it is fetched before another call can replace it.
 */
#include "platform/sqlite/sqlite.hpp"

#include <limits>
#include <utility>

#include <sqlite3.h>

namespace platform::sqlite {

namespace {

// Decodes each sequence to its code point, because the byte pattern alone does not rule out
// overlong forms or surrogates. The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9, which is
// accepted; C0 80 gives 0, which two bytes may not encode, and is refused. An empty string is
// valid.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below could
        // read past it.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
            return false;
        i += len;
    }
    return true;
}

std::string_view type_name(Type t) {
    switch (t) {
        case Type::Integer: return "Integer";
        case Type::Float: return "Real";
        case Type::Text: return "Text";
        case Type::Blob: return "Blob";
        case Type::Null: return "Null";
    }
    return "Unknown";
}

// A value of the wrong storage class: its class, the column's position and its name.
Error invalid_column_type(sqlite3_stmt* stmt, int column, Type found) {
    // SQLite can return null for the name, for instance when it runs out of memory, hence the
    // fallback in the message.
    const char* name = sqlite3_column_name(stmt, column);
    return Error::conversion(
        fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), column, name ? name : ""));
}

}  // namespace

// Compares primary codes, so extended forms such as SQLITE_BUSY_SNAPSHOT count as well.
bool Error::busy_or_locked() const { return primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED; }

// ---- Statement ----

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// The source is left with null handles, so its destructor finalizes nothing and the statement has
// one owner.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this check a self-move would finalize the statement and then keep the dead handle.
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Error Statement::last_error(int code) const {
    // With extended codes on, sqlite3_extended_errcode gives the precise code; the
    // message belongs to the most recent failure on the connection.
    const int extended = db_ ? sqlite3_extended_errcode(db_) : code;
    // The extended code is used only when its low byte agrees with the code at hand: 2067 & 0xff
    // is 19, so a unique violation reported as 19 becomes 2067. If they disagree, the connection's
    // code belongs to something else and the given one stands.
    return Error{(extended & 0xff) == (code & 0xff) ? extended : code,
                 db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)};
}

// Parameter indexes start at 1, unlike column indexes, which start at 0. Bindings survive a reset,
// so a reused statement keeps old values until they are bound again.
Result<void> Statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

Result<void> Statement::bind(int index, double value) {
    if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // away before the step. The length is passed because a string_view need not end in a zero
    // byte.
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

Result<void> Statement::bind_blob(int index, std::string_view bytes) {
    int rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

Result<void> Statement::bind(int index, std::nullopt_t) {
    if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

// True means a row is ready to read, false that the statement has finished; anything else, a busy
// database included, is an error.
Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(last_error(rc));
}

Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

Result<void> Statement::reset() {
    // sqlite3_reset reports the failure of the preceding step again, so an error here may stem
    // from that step and not from the reset.
    if (int rc = sqlite3_reset(stmt_); rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

// The cast relies on Type's enumerators having the values of SQLite's own type codes.
Type Statement::column_type(int column) const { return static_cast<Type>(sqlite3_column_type(stmt_, column)); }

// The type is checked first because SQLite would otherwise convert silently: the text 'abc' would
// read as 0, and so would NULL.
Result<std::int64_t> Statement::column_int64(int column) const {
    const Type t = column_type(column);
    if (t != Type::Integer) return std::unexpected(invalid_column_type(stmt_, column, t));
    return sqlite3_column_int64(stmt_, column);
}

Result<std::int32_t> Statement::column_int32(int column) const {
    auto value = column_int64(column);
    if (!value) return std::unexpected(value.error());
    // Checked on the 64-bit value before narrowing: 2147483647 passes, 2147483648 is an error.
    if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(Error::conversion(
            fmt::format("Integer {} out of range at index {}: does not fit a 32-bit signed integer", *value, column)));
    return static_cast<std::int32_t>(*value);
}

Result<double> Statement::column_double(int column) const {
    const Type t = column_type(column);
    // An Integer value is refused too, even though it could be converted. A column declared REAL
    // hands its whole numbers back as Float, so this concerns expressions and columns of other
    // affinities.
    if (t == Type::Float) return sqlite3_column_double(stmt_, column);
    return std::unexpected(invalid_column_type(stmt_, column, t));
}

// Any nonzero integer counts as true; NULL is an error, not false.
Result<bool> Statement::column_bool(int column) const {
    auto value = column_int64(column);
    if (!value) return std::unexpected(value.error());
    return *value != 0;
}

Result<std::string> Statement::column_text(int column) const {
    const Type t = column_type(column);
    if (t != Type::Text) return std::unexpected(invalid_column_type(stmt_, column, t));
    // The text is fetched before its size, since this call may convert it to UTF-8 and the size
    // must be that of the converted form. Using the size also keeps zero bytes inside the text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    std::string text(data ? data : "", data ? static_cast<std::size_t>(size) : 0);
    // SQLite stores bound text without checking its encoding, so malformed bytes can turn up here.
    if (!valid_utf8(text))
        return std::unexpected(Error::conversion(fmt::format("Invalid UTF-8 text at index: {}", column)));
    return text;
}

// The view points into memory owned by SQLite and is good only until the statement is stepped,
// reset or finalized, or the column is converted; copy the bytes to keep them. NULL, a number and
// an empty blob all give an empty view, so use column_type to tell them apart.
std::string_view Statement::column_bytes(int column) const {
    const Type t = column_type(column);
    if (t != Type::Text && t != Type::Blob) return {};
    const void* data = t == Type::Text ? static_cast<const void*>(sqlite3_column_text(stmt_, column))
                                       : sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string_view{};
}

Error Statement::invalid_type(int column) const { return invalid_column_type(stmt_, column, column_type(column)); }

Error Statement::conversion_error(int column, std::string_view cause) const {
    return Error::conversion(
        fmt::format("Conversion error from type {} at index: {}, {}", type_name(column_type(column)), column, cause));
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
    // Only NULL becomes an empty optional; a number or blob still fails in column_text.
    if (column_type(column) == Type::Null) return std::optional<std::string>{};
    auto text = column_text(column);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. Its message and extended code
        // are read before the close, because the handle owns them.
        Error error{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        if (db) error.code = sqlite3_extended_errcode(db);
        sqlite3_close_v2(db);
        return std::unexpected(std::move(error));
    }
    return Connection(db);
}

Connection::~Connection() {
    // sqlite3_close_v2 puts off the real close until the last statement is finalized, so a
    // Statement may be destroyed after its Connection.
    if (db_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Error Connection::last_error(int code) const {
    const int extended = sqlite3_extended_errcode(db_);
    return Error{(extended & 0xff) == (code & 0xff) ? extended : code, sqlite3_errmsg(db_)};
}

// While the timeout runs, SQLite retries a locked database before reporting SQLITE_BUSY; zero or
// less turns the waiting off.
Result<void> Connection::set_busy_timeout(int milliseconds) {
    if (int rc = sqlite3_busy_timeout(db_, milliseconds); rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

Result<void> Connection::set_extended_result_codes(bool on) {
    if (int rc = sqlite3_extended_result_codes(db_, on ? 1 : 0); rc != SQLITE_OK)
        return std::unexpected(last_error(rc));
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    // Ownership is taken before the checks below, so each error return finalizes the compiled
    // statement.
    Statement statement(db_, stmt);
    if (!stmt) return std::unexpected(Error{SQLITE_MISUSE, "empty statement"});
    // Only white space and comments may follow the one statement.
    std::string_view rest(tail, sql.data() + sql.size() - tail);
    // For "SELECT 1; SELECT 2" the rest is " SELECT 2", which compiles to a second statement and
    // is refused. A rest holding just a comment compiles to a null handle and is accepted.
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        sqlite3_stmt* extra = nullptr;
        const char* extra_tail = nullptr;
        sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &extra, &extra_tail);
        if (extra) {
            sqlite3_finalize(extra);
            return std::unexpected(Error{SQLITE_MISUSE, "Multiple statements provided"});
        }
    }
    return statement;
}

// Each statement is compiled only after the one before it has run, so it can use a table created
// earlier in the batch. The batch opens no transaction itself: when a statement fails, the earlier
// ones stay in effect unless the caller has begun one.
Result<void> Connection::execute_batch(std::string_view sql) {
    const char* begin = sql.data();
    const char* end = sql.data() + sql.size();
    while (begin < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, begin, static_cast<int>(end - begin), &raw, &tail);
        if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
        // Moving on before the null check is what lets the loop get past a trailing comment or
        // line break.
        begin = tail;
        if (!raw) continue;  // white space or a comment
        Statement stmt(db_, raw);
        if (auto done = stmt.run(); !done) return done;
    }
    return {};
}

// Reads the first column of the first row and ignores the rest. No row is an error, and so is a
// NULL, such as max() over an empty table.
Result<std::int64_t> Connection::query_int64(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Error{SQLITE_DONE, "Query returned no rows"});
    return stmt->column_int64(0);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

Result<std::int32_t> Connection::last_insert_id32() const {
    const std::int64_t id = last_insert_rowid();
    if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(Error::conversion(fmt::format("row id {} does not fit a 32-bit signed integer", id)));
    return static_cast<std::int32_t>(id);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_); }

// SQLite switches autocommit off for as long as a transaction is open; a moved-from connection
// reports false.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn) {
    // DEFERRED takes no lock yet, so a busy error can still come from the first statement that
    // reads or writes.
    if (auto begun = conn.execute_batch("BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
    return Transaction(conn);
}

// Uses the connection through conn_, so the connection must outlive the transaction. After a
// commit or a move conn_ is null and nothing happens.
Transaction::~Transaction() { rollback(); }

Transaction::Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}

Result<void> Transaction::commit() {
    if (!conn_) return {};
    auto done = conn_->execute_batch("COMMIT");
    if (!done) {
        // A failed COMMIT, for example on a busy database, can leave the transaction open. The
        // error is already held in done, so the rollback cannot overwrite it.
        rollback();
        return done;
    }
    conn_ = nullptr;
    return {};
}

void Transaction::rollback() {
    if (!conn_) return;
    // Some errors, such as a full disk, make SQLite roll back by itself; a ROLLBACK would then
    // fail, so the state is asked first.
    if (conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
    conn_ = nullptr;
}

}  // namespace platform::sqlite
