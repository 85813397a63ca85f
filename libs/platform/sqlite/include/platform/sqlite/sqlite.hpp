#pragma once
// A thin RAII layer over the sqlite3 C API. Every call that can fail returns
// std::expected with an `Error` that carries SQLite's extended result code and its
// message; values always travel as bound parameters, never as SQL text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// A failure of SQLite, or of this layer when it converts a column value. `message` is
// SQLite's own text for the failure (nothing added), so it can be shown as it is.
struct Error {
    int code = 0;  // extended result code; 0 for a conversion failure detected here
    std::string message;

    int primary_code() const { return code & 0xff; }
    bool busy_or_locked() const;

    static Error conversion(std::string message) { return Error{0, std::move(message)}; }
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX.
inline constexpr int kOpenReadWriteCreate = 0x8046;

// Storage classes of a column value.
enum class Type { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1 ("?1").
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, std::int32_t value) { return bind(index, std::int64_t{value}); }
    Result<void> bind(int index, double value);
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, std::nullopt_t);
    // Binds the bytes as a BLOB (a `std::string_view` binds TEXT).
    Result<void> bind_blob(int index, std::string_view bytes);
    template <class T>
    Result<void> bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }

    // Binds every argument in order, from ?1 on.
    template <class... Args>
    Result<void> bind_all(const Args&... args) {
        [[maybe_unused]] int index = 0;
        Result<void> result;
        ((result ? (result = bind(++index, args), 0) : 0), ...);
        return result;
    }

    // Runs to the next row: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Runs the statement to completion, discarding rows.
    Result<void> run();
    Result<void> reset();

    // Columns are numbered from 0.
    Type column_type(int column) const;
    Result<std::int64_t> column_int64(int column) const;
    // An integer that does not fit a signed 32-bit integer is a conversion error, never narrowed.
    Result<std::int32_t> column_int32(int column) const;
    Result<double> column_double(int column) const;
    Result<bool> column_bool(int column) const;
    // The column must hold TEXT (valid UTF-8); any other storage class is `invalid_type`.
    Result<std::string> column_text(int column) const;
    // As column_text, with NULL read as nothing.
    Result<std::optional<std::string>> column_optional_text(int column) const;
    // The bytes of a TEXT or BLOB value as stored, unchecked (empty for other classes); valid
    // until the next step.
    std::string_view column_bytes(int column) const;

    // The failure of a column whose storage class does not fit:
    // "Invalid column type {class} at index: {column}, name: {column name}".
    Error invalid_type(int column) const;
    // The failure of a value that does not convert to what the row needs:
    // "Conversion error from type {class} at index: {column}, {cause}".
    Error conversion_error(int column, std::string_view cause) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Error last_error(int code) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    // Opens (creating when missing) the database at `path` through the default VFS.
    static Result<Connection> open(const std::filesystem::path& path, int flags = kOpenReadWriteCreate);

    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    explicit operator bool() const { return db_ != nullptr; }

    Result<void> set_busy_timeout(int milliseconds);
    Result<void> set_extended_result_codes(bool on);

    // Prepares one statement; text after the first statement is an error.
    Result<Statement> prepare(std::string_view sql);
    // Prepares, binds and runs one statement, discarding rows.
    template <class... Args>
    Result<void> execute(std::string_view sql, const Args&... args) {
        auto stmt = prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        if (auto bound = stmt->bind_all(args...); !bound) return bound;
        return stmt->run();
    }
    // Runs every statement of a script in order, without parameters; stops at the first failure.
    Result<void> execute_batch(std::string_view sql);

    // A statement returning one row whose first column is an integer (pragmas, EXISTS, counts).
    Result<std::int64_t> query_int64(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    // The last inserted row id as a signed 32-bit id; a larger id is an error, never narrowed.
    Result<std::int32_t> last_insert_id32() const;
    std::int64_t changes() const;
    // Rows inserted, changed or deleted through this connection since it was opened (triggers included).
    std::int64_t total_changes() const;
    // True while a transaction is open on this connection.
    bool in_transaction() const;

    sqlite3* handle() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    Error last_error(int code) const;

    sqlite3* db_ = nullptr;
};

// A transaction begun with "BEGIN DEFERRED". Unless committed, it is ended with
// "ROLLBACK" when SQLite reports it still open (a failure of the rollback is ignored).
class Transaction {
public:
    static Result<Transaction> begin(Connection& conn);
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;

    Result<void> commit();
    void rollback();

private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_ = nullptr;
};

}  // namespace platform::sqlite

template <>
struct fmt::formatter<platform::sqlite::Error> : fmt::formatter<std::string_view> {
    auto format(const platform::sqlite::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message, ctx);
    }
};
