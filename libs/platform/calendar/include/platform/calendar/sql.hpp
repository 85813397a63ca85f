#pragma once
// Instants in database columns: written as their stored text, read from TEXT in any of the
// shapes `parse_db_text` accepts or from an INTEGER of seconds since 1970-01-01 00:00:00 UTC.

#include <optional>

#include "platform/calendar/instant.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace platform::calendar {

// Another storage class (NULL included) is the statement's "Invalid column type …" failure; a
// text that is no date is its "Conversion error …" failure.
sqlite::Result<Instant> column_instant(const sqlite::Statement& row, int column);
// As column_instant, with NULL read as nothing.
sqlite::Result<std::optional<Instant>> column_optional_instant(const sqlite::Statement& row, int column);

}  // namespace platform::calendar
