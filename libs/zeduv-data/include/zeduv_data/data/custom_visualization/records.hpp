/*
 * Defines the data that passes between the MCP tools, the pages, the sandbox and the table,
 * together with the JSON form of those types. A create payload or a patch brings user input, which
 * the `validate_` functions and `parse_counter_color` check before it is stored. The two column
 * lists name what a query selects, and `from_row` and `summary_from_row` turn such a row back into
 * a record. A run-time error arrives as a report without a revision, and is stored as a
 * `CustomVisualizationError` that has one. The second half describes the types to the JSON
 * library, so a change to a struct has to be repeated there.
 */
#pragma once
// The user's own visualization modules: the stored record and its list form, the inputs of the
// MCP tools that create and change one, the counter placement, the run-time error the sandbox
// reports and the form in which it is stored, and the change notice. Also the rules that user
// input must pass (with their messages), the reading of a table row, and the cutting of long
// error texts. Nothing here touches the database connection; the store does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar/instant.hpp"
#include "platform/json/describe.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "zeduv_data/data/repository.hpp"

namespace zeduv_data::data::custom_visualization {

using platform::calendar::Instant;

// Passed as the second argument to the description of every type below. It is a plain string, so
// renaming the namespace does not change it.
inline constexpr std::string_view kTarget = "zeduv_data::data::custom_visualization";

// The limits come in two units: those ending in Chars count characters, the one ending in Bytes
// counts bytes. 524288 is 512 * 1024, which the create payload's description states again by hand
// as "at most 512 KB"; the two have to change together.
inline constexpr std::size_t kMaxNameChars = 100;
inline constexpr std::size_t kMaxDescriptionChars = 2000;
inline constexpr std::size_t kMaxSourceBytes = 524288;
// Half of the shorter side, measured from the centre, so the limit lies on the edge along that
// side: in an 800 by 600 area, 0.5 is 300 pixels, and a y of 0.5 is the bottom edge. The
// description of `CounterOffset` repeats the number as text.
inline constexpr double kMaxOffset = 0.5;
// Counted in code points, the unit `truncate` takes, and not in bytes: 4000 characters of UTF-8
// can fill up to 16000 bytes.
inline constexpr std::size_t kMaxErrorMessageChars = 4000;
inline constexpr std::size_t kMaxErrorStackChars = 16000;

// `Error` comes first, so it is also what a value-initialised `kind{}` holds. The JSON form of
// these names is lower case, while `kind_name` gives them capitalised.
enum class CustomVisualizationErrorKind { Error, Timeout, Unsupported };

// Where the countdown is drawn, from the centre, in fractions of the shorter side.
struct CounterOffset {
    // The defaults are the centre itself. With a shorter side of 600 pixels, x = 0.25 and y = -0.1
    // put the countdown 150 pixels to the right of the centre and 60 above it.
    double x = 0;
    double y = 0;
    // Compares the doubles exactly, with no tolerance: 0.1 + 0.2 differs from 0.3, and an offset
    // holding a NaN is not even equal to itself.
    friend bool operator==(const CounterOffset&, const CounterOffset&) = default;
};

// Names neither a revision nor a time. The revision reaches `set_error` as a separate argument,
// which is what lets the store recognise a report about an outdated source.
struct CustomVisualizationErrorReport {
    CustomVisualizationErrorKind kind{};
    std::string message;
    std::optional<std::string> stack;
};

// The report's three members plus the revision they belong to and a time. It is kept as JSON in
// the single column `last_error`, so a change to these members also affects the text already
// stored in existing rows.
struct CustomVisualizationError {
    CustomVisualizationErrorKind kind{};
    std::string message;
    std::optional<std::string> stack;
    std::int32_t revision = 0;
    Instant at;
};

// Eleven members for the twelve columns of `kFullColumns`: `counter_offset` is stored as the two
// columns `counter_offset_x` and `counter_offset_y`.
struct CustomVisualization {
    std::int32_t id = 0;
    std::string name;
    std::string description;
    std::string source;
    bool show_counter = false;
    CounterOffset counter_offset;
    std::optional<std::string> counter_color;
    // 0 is just the value of an unfilled record, since stored revisions start at 1.
    std::int32_t revision = 0;
    std::optional<CustomVisualizationError> last_error;
    Instant created_at;
    Instant updated_at;
};

// Lacks `created_at` as well as `source`. Besides listings, it is the answer of the store's
// `rename` and `set_show_counter`, so those do not hand back a source of up to 512 KB.
struct CustomVisualizationSummary {
    std::int32_t id = 0;
    std::string name;
    std::string description;
    bool show_counter = false;
    CounterOffset counter_offset;
    std::optional<std::string> counter_color;
    std::int32_t revision = 0;
    std::optional<CustomVisualizationError> last_error;
    Instant updated_at;
};

// What the MCP create tool takes.
struct CustomVisualizationCreatePayload {
    std::string name;
    std::string description;
    std::string source;
    bool show_counter = false;
    std::optional<CounterOffset> counter_offset;
    // Absent and "" mean the same here, the default colour, unlike in the patch below.
    std::optional<std::string> counter_color;
};

// What the MCP update tool takes: a member left out (or null) keeps the stored value.
struct CustomVisualizationPatch {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> source;
    std::optional<bool> show_counter;
    // Both components travel as one value, so a patch cannot move the countdown along one axis and
    // leave the other to the stored value.
    std::optional<CounterOffset> counter_offset;
    // Has three meanings: absent keeps the stored colour, "" removes it and so returns to the
    // default, and "#rgb" or "#rrggbb" replaces it. The empty text is needed because null already
    // means "keep".
    std::optional<std::string> counter_color;
};

enum class CustomVisualizationChange { Created, Updated, Deleted, ErrorReported, ErrorCleared };

struct CustomVisualizationChanged {
    // A static constant, so it takes no part in the comparison below and is not a field of the
    // JSON form. The description of this type spells the same name a second time.
    static constexpr std::string_view kTypeName = "CustomVisualizationChanged";
    std::int32_t id = 0;
    std::int32_t revision = 0;
    CustomVisualizationChange change{};
    friend bool operator==(const CustomVisualizationChanged&, const CustomVisualizationChanged&) = default;
};

// ---- rules of user input; each failure is RepositoryError::Invalid with the rule's message ----

RepositoryResult<void> validate_name(std::string_view name);
// Like the other `validate_` functions, this hands back no value on success: the caller goes on
// with the text it passed in. `parse_counter_color` differs, as its result is what gets stored.
RepositoryResult<void> validate_description(std::string_view description);
RepositoryResult<void> validate_source(std::string_view source);
RepositoryResult<void> validate_counter_offset(const CounterOffset& offset);
// What is stored for an entered colour: none for "", the text itself for "#rgb" or "#rrggbb".
RepositoryResult<std::optional<std::string>> parse_counter_color(std::string colour);

// The text cut to its first `max_chars` characters (code points), never inside one; a shorter
// text is returned unchanged. Text that is not valid UTF-8 is cut by its lead bytes alike.
std::string truncate(std::string text, std::size_t max_chars);

// Characters (code points) of a UTF-8 text.
std::size_t char_count(std::string_view text);

// The name a kind has in texts meant for people: "Error", "Timeout", "Unsupported".
std::string_view kind_name(CustomVisualizationErrorKind kind);

// ---- rows ----

inline constexpr std::string_view kFullColumns =
    "id, name, description, source, show_counter, counter_offset_x, counter_offset_y, counter_color, revision, "
    "last_error, created_at, updated_at";
// Leaving out `source` and `created_at` shifts the positions: counted from 0, `show_counter` is
// column 4 in the full list but 3 here, and `updated_at` is 11 there but 9 here. Each list
// therefore belongs to its own reading function.
inline constexpr std::string_view kSummaryColumns =
    "id, name, description, show_counter, counter_offset_x, counter_offset_y, counter_color, revision, "
    "last_error, updated_at";

// Expects a statement that stands on a row selected with `kFullColumns`. A row that cannot be read
// comes back as a failed result, not as a partly filled record.
platform::sqlite::Result<CustomVisualization> from_row(const platform::sqlite::Statement& row);
// The counterpart for rows selected with `kSummaryColumns`.
platform::sqlite::Result<CustomVisualizationSummary> summary_from_row(const platform::sqlite::Statement& row);

// The stored error as its column text: compact JSON, members in record order.
std::string error_column_text(const CustomVisualizationError& error);
// The column text read back; anything but one such object (and white space) fails.
std::expected<CustomVisualizationError, std::string> error_from_column_text(std::string_view text);

}  // namespace zeduv_data::data::custom_visualization

namespace platform::json {

// Shortens the qualified names in the descriptions, which have to live in `platform::json` because
// they specialise a template of that namespace. Undefined again at the end, so files that include
// this header do not see it.
#define ZEDUV_CV zeduv_data::data::custom_visualization

// `rename_all` turns the unit names into lower case, so `Timeout` is "timeout" in JSON.
template <>
inline const auto description<ZEDUV_CV::CustomVisualizationErrorKind> =
    enumeration<ZEDUV_CV::CustomVisualizationErrorKind>(
        "CustomVisualizationErrorKind", ZEDUV_CV::kTarget,
        unit(ZEDUV_CV::CustomVisualizationErrorKind::Error, "Error").doc(" The module threw, or failed to load."),
        unit(ZEDUV_CV::CustomVisualizationErrorKind::Timeout, "Timeout")
            .doc(" The module stopped responding and was terminated."),
        unit(ZEDUV_CV::CustomVisualizationErrorKind::Unsupported, "Unsupported")
            .doc(" The webview lacks something the module needs, e.g. WebGL in workers."))
        .rename_all(Case::Lower);

// Stands ahead of the records with a member of this type: an explicit specialisation has to be
// declared before any use that would instantiate the general template for the same type.
template <>
inline const auto description<ZEDUV_CV::CounterOffset> =
    record<ZEDUV_CV::CounterOffset>("CounterOffset", ZEDUV_CV::kTarget, field("x", &ZEDUV_CV::CounterOffset::x),
                                    field("y", &ZEDUV_CV::CounterOffset::y))
        .doc(
            " Where the app draws the phase countdown, relative to the centre of the\n"
            " visualization, in fractions of its shorter side: `x` to the right, `y`\n"
            " down. `{ x: 0, y: -0.1 }` is 10% of the shorter side above the centre.\n"
            " Each component is within ±0.5.");

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationErrorReport> =
    record<ZEDUV_CV::CustomVisualizationErrorReport>("CustomVisualizationErrorReport", ZEDUV_CV::kTarget,
                                                     field("kind", &ZEDUV_CV::CustomVisualizationErrorReport::kind),
                                                     field("message",
                                                           &ZEDUV_CV::CustomVisualizationErrorReport::message),
                                                     field("stack", &ZEDUV_CV::CustomVisualizationErrorReport::stack))
        .doc(" What the runner reports. Stored as `CustomVisualizationError`.");

// The order of the fields matters beyond looks: the text in the column `last_error` has its
// members in record order, so it runs kind, message, stack, revision, at.
template <>
inline const auto description<ZEDUV_CV::CustomVisualizationError> = record<ZEDUV_CV::CustomVisualizationError>(
    "CustomVisualizationError", ZEDUV_CV::kTarget, field("kind", &ZEDUV_CV::CustomVisualizationError::kind),
    field("message", &ZEDUV_CV::CustomVisualizationError::message),
    field("stack", &ZEDUV_CV::CustomVisualizationError::stack),
    field("revision", &ZEDUV_CV::CustomVisualizationError::revision),
    field("at", &ZEDUV_CV::CustomVisualizationError::at));

// The offset is one nested object with `x` and `y` here, although the table keeps it in two
// columns.
template <>
inline const auto description<ZEDUV_CV::CustomVisualization> = record<ZEDUV_CV::CustomVisualization>(
    "CustomVisualization", ZEDUV_CV::kTarget, field("id", &ZEDUV_CV::CustomVisualization::id),
    field("name", &ZEDUV_CV::CustomVisualization::name),
    field("description", &ZEDUV_CV::CustomVisualization::description),
    field("source", &ZEDUV_CV::CustomVisualization::source)
        .doc(" ES module source. See `apps/desktop/ui/src/sandbox/contract.ts`."),
    field("show_counter", &ZEDUV_CV::CustomVisualization::show_counter)
        .doc(" The app draws the phase countdown in the centre, on top of the module."),
    field("counter_offset", &ZEDUV_CV::CustomVisualization::counter_offset)
        .doc(" Moves the countdown onto the module's subject when it isn't centred."),
    field("counter_color", &ZEDUV_CV::CustomVisualization::counter_color)
        .doc(" Colour of the countdown, `#rgb` or `#rrggbb`, for modules whose\n"
             " palette the default violet doesn't suit. `None` is the default."),
    field("revision", &ZEDUV_CV::CustomVisualization::revision).doc(" Starts at 1 and increments on every update."),
    field("last_error", &ZEDUV_CV::CustomVisualization::last_error)
        .doc(" The last runtime error of the current revision. Cleared on update."),
    field("created_at", &ZEDUV_CV::CustomVisualization::created_at),
    field("updated_at", &ZEDUV_CV::CustomVisualization::updated_at));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationSummary> =
    record<ZEDUV_CV::CustomVisualizationSummary>(
        "CustomVisualizationSummary", ZEDUV_CV::kTarget, field("id", &ZEDUV_CV::CustomVisualizationSummary::id),
        field("name", &ZEDUV_CV::CustomVisualizationSummary::name),
        field("description", &ZEDUV_CV::CustomVisualizationSummary::description),
        field("show_counter", &ZEDUV_CV::CustomVisualizationSummary::show_counter),
        field("counter_offset", &ZEDUV_CV::CustomVisualizationSummary::counter_offset),
        field("counter_color", &ZEDUV_CV::CustomVisualizationSummary::counter_color),
        field("revision", &ZEDUV_CV::CustomVisualizationSummary::revision),
        field("last_error", &ZEDUV_CV::CustomVisualizationSummary::last_error),
        field("updated_at", &ZEDUV_CV::CustomVisualizationSummary::updated_at))
        .doc(" A visualization without its source, for listings.");

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationCreatePayload> =
    record<ZEDUV_CV::CustomVisualizationCreatePayload>(
        "CustomVisualizationCreatePayload", ZEDUV_CV::kTarget,
        field("name", &ZEDUV_CV::CustomVisualizationCreatePayload::name),
        field("description", &ZEDUV_CV::CustomVisualizationCreatePayload::description),
        field("source", &ZEDUV_CV::CustomVisualizationCreatePayload::source).doc(" ES module source, at most 512 KB."),
        field("show_counter", &ZEDUV_CV::CustomVisualizationCreatePayload::show_counter)
            .doc(" Whether the app draws the phase countdown in the centre, on top of the\n"
                 " module. Only for designs where a small number in the middle stays\n"
                 " readable and fits the look."),
        field("counter_offset", &ZEDUV_CV::CustomVisualizationCreatePayload::counter_offset)
            .doc(" Where the countdown sits when the module's subject isn't centred.\n"
                 " Left out, it is the centre."),
        field("counter_color", &ZEDUV_CV::CustomVisualizationCreatePayload::counter_color)
            .doc(" Colour of the countdown, `#rgb` or `#rrggbb`. Left out or `\"\"`, it is\n"
                 " the default violet."));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationPatch> =
    record<ZEDUV_CV::CustomVisualizationPatch>(
        "CustomVisualizationPatch", ZEDUV_CV::kTarget, field("name", &ZEDUV_CV::CustomVisualizationPatch::name),
        field("description", &ZEDUV_CV::CustomVisualizationPatch::description),
        field("source", &ZEDUV_CV::CustomVisualizationPatch::source),
        field("show_counter", &ZEDUV_CV::CustomVisualizationPatch::show_counter),
        field("counter_offset", &ZEDUV_CV::CustomVisualizationPatch::counter_offset),
        field("counter_color", &ZEDUV_CV::CustomVisualizationPatch::counter_color)
            .doc(" `\"\"` goes back to the default colour."))
        .doc(" Fields left `None` keep their current value.");

// Has no `rename_all`, so these names keep their capitals, as in "ErrorReported", unlike the error
// kinds above.
template <>
inline const auto description<ZEDUV_CV::CustomVisualizationChange> = enumeration<ZEDUV_CV::CustomVisualizationChange>(
    "CustomVisualizationChange", ZEDUV_CV::kTarget, unit(ZEDUV_CV::CustomVisualizationChange::Created, "Created"),
    unit(ZEDUV_CV::CustomVisualizationChange::Updated, "Updated"),
    unit(ZEDUV_CV::CustomVisualizationChange::Deleted, "Deleted"),
    unit(ZEDUV_CV::CustomVisualizationChange::ErrorReported, "ErrorReported"),
    unit(ZEDUV_CV::CustomVisualizationChange::ErrorCleared, "ErrorCleared"));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationChanged> =
    record<ZEDUV_CV::CustomVisualizationChanged>("CustomVisualizationChanged", ZEDUV_CV::kTarget,
                                                 field("id", &ZEDUV_CV::CustomVisualizationChanged::id),
                                                 field("revision", &ZEDUV_CV::CustomVisualizationChanged::revision),
                                                 field("change", &ZEDUV_CV::CustomVisualizationChanged::change))
        .doc(
            " Emitted whenever a custom visualization changes, from the MCP tools or the\n"
            " runner's error reports, so open windows can reload it.");

#undef ZEDUV_CV

}  // namespace platform::json
