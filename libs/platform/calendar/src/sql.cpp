/*
 * Reads an instant from a result row according to the storage class of the value: an integer
 * counts seconds since 1970, text goes through parse_db_text, and other classes are refused. The
 * row itself builds the conversion and type errors, so they can name the column. The optional
 * reader deals with NULL and leaves the rest to column_instant.
 */
#include "platform/calendar/sql.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace platform::calendar {

sqlite::Result<Instant> column_instant(const sqlite::Statement& row, int column) {
    switch (row.column_type(column)) {
        case sqlite::Type::Integer: {
            auto seconds = row.column_int64(column);
            if (!seconds) return std::unexpected(seconds.error());
            // Four-digit years only, as in the text forms; this also keeps the arithmetic in range.
            constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
            constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
            if (*seconds < kFirst || *seconds > kLast)
                return std::unexpected(
                    row.conversion_error(column, fmt::format("timestamp {} out of range", *seconds)));
            // An integer carries no fraction, so the nanoseconds stay 0.
            return Instant(std::chrono::sys_seconds{std::chrono::seconds{*seconds}});
        }
        case sqlite::Type::Text: {
            auto text = row.column_text(column);
            if (!text) return std::unexpected(text.error());
            if (auto t = parse_db_text(*text)) return *t;
            return std::unexpected(
                row.conversion_error(column, fmt::format("invalid date and time {}", json::debug_quoted(*text))));
        }
        default: return std::unexpected(row.invalid_type(column));
    }
}

sqlite::Result<std::optional<Instant>> column_optional_instant(const sqlite::Statement& row, int column) {
    // NULL has to be caught first, since column_instant would report it as an invalid type.
    if (row.column_type(column) == sqlite::Type::Null) return std::optional<Instant>{};
    auto t = column_instant(row, column);
    if (!t) return std::unexpected(t.error());
    return std::optional<Instant>(*t);
}

}  // namespace platform::calendar
