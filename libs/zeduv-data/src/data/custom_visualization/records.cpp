/*
 * Checks the parts of a custom visualization before they are stored, and rebuilds records from
 * database rows. The text helpers share one lenient UTF-8 `decode`, so lengths are counted in code
 * points; the source is the exception, with a limit in bytes. The row readers take columns by
 * position and so depend on the order of the select lists. The full and the summary read share two
 * templates and differ in the source and the creation time, which the summary leaves out. The
 * first column that fails ends the read with its error.
 */
#include "zeduv_data/data/custom_visualization/records.hpp"

#include <cmath>

#include <fmt/format.h>

#include "platform/calendar/sql.hpp"
#include "platform/json/json.hpp"

namespace zeduv_data::data::custom_visualization {

namespace sqlite = platform::sqlite;
namespace cal = platform::calendar;

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    // Continuation bytes (0x80 to 0xBF) cannot start a sequence and 0xF8 upwards does not occur in
    // UTF-8, so both give 1. For example 0xE2 gives 3, while 0xFA passes the 0xE0 test below but
    // still gives 1.
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The code point at `i` and the bytes it takes (a malformed byte reads as itself, one byte).
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
    // Precondition: `i` is below the size of the text. The length returned is at least 1, which is
    // what lets the callers' loops come to an end.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = sequence_length(lead);
    // A sequence cut off by the end of the text is read byte by byte instead of past the end.
    if (n == 1 || i + n > text.size()) return {lead, 1};
    // The mask drops the length bits of the lead, and each following byte adds six bits. For E2 82
    // AC: 0xE2 & 0x0F is 2, then 0x82, then 0x20AC, the euro sign.
    char32_t cp = n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        // Gives up just the lead byte, so the next call starts right behind it and a valid
        // character there is not swallowed.
        if ((b & 0xC0) != 0x80) return {lead, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, n};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty text counts as blank, which is how the name and source checks refuse "" as well as text
// made up of spaces.
bool blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, n] = decode(text, i);
        if (!is_white_space(cp)) return false;
        i += n;
    }
    return true;
}

RepositoryError invalid(std::string message) { return RepositoryError::invalid(std::move(message)); }

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The refused value as it appears in the colour message: quotes, backslashes and control
// characters escaped.
std::string quote_refused(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, n] = decode(text, i);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(cp));
                else out.append(text.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
}

// SQLite gives a type to each value, not just to the column, so an offset of 12 may come back as
// an integer. It is read as one and widened to 12.0.
sqlite::Result<double> column_number(const sqlite::Statement& row, int column) {
    if (row.column_type(column) == sqlite::Type::Integer) {
        auto v = row.column_int64(column);
        if (!v) return std::unexpected(v.error());
        return static_cast<double>(*v);
    }
    return row.column_double(column);
}

// NULL is a successful read with no error recorded. Text that does not parse fails the read of the
// row, with a conversion error that carries the column.
sqlite::Result<std::optional<CustomVisualizationError>> column_error(const sqlite::Statement& row, int column) {
    if (row.column_type(column) == sqlite::Type::Null) return std::nullopt;
    auto text = row.column_text(column);
    if (!text) return std::unexpected(text.error());
    auto error = error_from_column_text(*text);
    if (!error) return std::unexpected(row.conversion_error(column, error.error()));
    return std::optional(std::move(*error));
}

}  // namespace

// A two-byte letter counts once, and a malformed byte counts as one character.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) i += decode(text, i).second;
    return count;
}

// Cuts between code points, never inside one: "héllo" with a limit of 3 stops at byte 4 and gives
// "hél". Text of exactly `max_chars` ends the loop before the comparison and comes back whole, and
// a limit of 0 gives empty text.
std::string truncate(std::string text, std::size_t max_chars) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < text.size(); ++chars) {
        if (chars == max_chars) {
            text.resize(i);
            return text;
        }
        i += decode(text, i).second;
    }
    return text;
}

std::string_view kind_name(CustomVisualizationErrorKind kind) {
    switch (kind) {
        case CustomVisualizationErrorKind::Error: return "Error";
        case CustomVisualizationErrorKind::Timeout: return "Timeout";
        case CustomVisualizationErrorKind::Unsupported: return "Unsupported";
    }
    // Reached just by a value outside the enumerators, such as one cast from an integer.
    return "Error";
}

RepositoryResult<void> validate_name(std::string_view name) {
    if (blank(name)) return std::unexpected(invalid("name must not be empty"));
    if (char_count(name) > kMaxNameChars)
        return std::unexpected(invalid(fmt::format("name must be at most {} characters", kMaxNameChars)));
    return {};
}

// Unlike a name, a description may be empty or blank.
RepositoryResult<void> validate_description(std::string_view description) {
    if (char_count(description) > kMaxDescriptionChars)
        return std::unexpected(invalid(fmt::format("description must be at most {} characters", kMaxDescriptionChars)));
    return {};
}

RepositoryResult<void> validate_source(std::string_view source) {
    if (blank(source)) return std::unexpected(invalid("source must not be empty"));
    // Measured in bytes, as the message says; a source of exactly the limit passes.
    if (source.size() > kMaxSourceBytes)
        return std::unexpected(
            invalid(fmt::format("source is {} bytes, the limit is {}", source.size(), kMaxSourceBytes)));
    return {};
}

RepositoryResult<void> validate_counter_offset(const CounterOffset& offset) {
    // The bound is inclusive on both sides; NaN and the infinities are refused.
    auto within = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxOffset; };
    if (!within(offset.x) || !within(offset.y))
        return std::unexpected(
            invalid(fmt::format("counter_offset x and y must be numbers between -{} and {}", kMaxOffset, kMaxOffset)));
    return {};
}

// A success may hold no colour: "" asks for the default and gives an empty optional. A valid
// colour is kept as typed, so "#ABC" is neither lowered nor expanded to six digits.
RepositoryResult<std::optional<std::string>> parse_counter_color(std::string colour) {
    if (colour.empty()) return std::optional<std::string>();
    // The sizes include the '#', leaving three or six digits; "#abcd" has five characters and is
    // refused. Testing the size first also makes sure that `colour[0]` exists.
    if ((colour.size() == 4 || colour.size() == 7) && colour[0] == '#') {
        bool ok = true;
        for (std::size_t i = 1; i < colour.size(); ++i) ok = ok && hex_digit(colour[i]);
        if (ok) return std::optional<std::string>(std::move(colour));
    }
    return std::unexpected(
        invalid("counter_color must be a hex colour like #a1b2c3 or #abc, or \"\" for the default, not " +
                quote_refused(colour)));
}

std::string error_column_text(const CustomVisualizationError& error) { return platform::json::to_text(error); }

// Reads back what `error_column_text` writes. The failure is plain text because the row reader
// adds the column to it.
std::expected<CustomVisualizationError, std::string> error_from_column_text(std::string_view text) {
    auto error = platform::json::from_text<CustomVisualizationError>(text);
    if (!error) return std::unexpected(error.error().message());
    return std::move(*error);
}

namespace {

// The columns a visualization and its summary share, from `first` on: show counter, counter
// offset x and y, counter colour, revision, last error.
template <class V>
sqlite::Result<void> read_counter_and_state(const sqlite::Statement& row, int first, V& v) {
    // `first` is 4 in the full read and 3 in the summary, which has no source. On a failure `v` is
    // left partly filled, and both callers then drop it.
    auto show = row.column_bool(first);
    if (!show) return std::unexpected(show.error());
    v.show_counter = *show;
    auto x = column_number(row, first + 1);
    if (!x) return std::unexpected(x.error());
    auto y = column_number(row, first + 2);
    if (!y) return std::unexpected(y.error());
    v.counter_offset = {*x, *y};
    auto colour = row.column_optional_text(first + 3);
    if (!colour) return std::unexpected(colour.error());
    v.counter_color = std::move(*colour);
    auto revision = row.column_int32(first + 4);
    if (!revision) return std::unexpected(revision.error());
    v.revision = *revision;
    auto error = column_error(row, first + 5);
    if (!error) return std::unexpected(error.error());
    v.last_error = std::move(*error);
    return {};
}

// Id, name and description, the first three columns of both reads.
template <class V>
sqlite::Result<void> read_identity(const sqlite::Statement& row, V& v) {
    auto id = row.column_int32(0);
    if (!id) return std::unexpected(id.error());
    v.id = *id;
    auto name = row.column_text(1);
    if (!name) return std::unexpected(name.error());
    v.name = std::move(*name);
    auto description = row.column_text(2);
    if (!description) return std::unexpected(description.error());
    v.description = std::move(*description);
    return {};
}

}  // namespace

// Expects twelve columns: 0 to 2 identity, 3 source, 4 to 9 counter and state, 10 created, 11
// updated. A change to the select list has to be matched here.
sqlite::Result<CustomVisualization> from_row(const sqlite::Statement& row) {
    CustomVisualization v;
    if (auto read = read_identity(row, v); !read) return std::unexpected(read.error());
    auto source = row.column_text(3);
    if (!source) return std::unexpected(source.error());
    v.source = std::move(*source);
    if (auto read = read_counter_and_state(row, 4, v); !read) return std::unexpected(read.error());
    auto created = cal::column_instant(row, 10);
    if (!created) return std::unexpected(created.error());
    v.created_at = *created;
    auto updated = cal::column_instant(row, 11);
    if (!updated) return std::unexpected(updated.error());
    v.updated_at = *updated;
    return v;
}

// Expects ten columns: 0 to 2 identity, 3 to 8 counter and state, 9 updated.
sqlite::Result<CustomVisualizationSummary> summary_from_row(const sqlite::Statement& row) {
    CustomVisualizationSummary v;
    if (auto read = read_identity(row, v); !read) return std::unexpected(read.error());
    if (auto read = read_counter_and_state(row, 3, v); !read) return std::unexpected(read.error());
    auto updated = cal::column_instant(row, 9);
    if (!updated) return std::unexpected(updated.error());
    v.updated_at = *updated;
    return v;
}

}  // namespace zeduv_data::data::custom_visualization
