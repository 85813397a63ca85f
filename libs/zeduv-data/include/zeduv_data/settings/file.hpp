#pragma once
// Reading and writing "settings.json". Reading never fails: an absent, unreadable or unparsable
// file gives the default record, with one log line saying why, and the file is left alone. The
// file is read again on every load; a fault it keeps (the same damaged text, the same device in
// its place) is logged once, and again only once the file has changed.
// Writing replaces the file whole: the text goes to a temporary file beside it, is flushed to
// disk and renamed over the target, so a crash or a full disk leaves the previous file intact.
// A file that could not be read is copied aside (".invalid") before it is first replaced, so a
// hand-edited file with one typo is not lost to the defaults.
//
// The JSON side is a codec: `static std::expected<T, std::string> parse(text)`, whose error text
// ends with the line and column of the fault, and
// `static std::expected<std::string, std::string> pretty(const T&)`; `JsonCodec` by default.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

namespace zeduv_data::settings {

inline constexpr std::string_view kFileTarget = "zeduv_data::settings";

// The file form of a record described for JSON: pretty text in declaration order, read back
// with the reader's exact error texts.
template <class T>
struct JsonCodec {
    static std::expected<T, std::string> parse(std::string_view text) {
        auto record = platform::json::from_text<T>(text);
        if (!record) return std::unexpected(record.error().message());
        return std::move(*record);
    }
    static std::expected<std::string, std::string> pretty(const T& record) {
        return platform::json::to_pretty_text(record);
    }
};

namespace detail {

// The file's text, or nothing after logging why the defaults are used (not found, unreadable,
// not UTF-8).
std::optional<std::string> read_settings_text(const std::filesystem::path& path);

// Whether the fault `fault` of the file at `path`, whose text was `content` when it could be
// read, is news: true the first time, and again once the file has changed (other text, another
// file or device in its place, the fault itself different); false while the same file keeps the
// same fault.
bool fault_is_news(const std::filesystem::path& path, std::string_view fault,
                   std::optional<std::string_view> content = std::nullopt);
// The file read well: a fault it shows later is news again.
void forget_fault(const std::filesystem::path& path);

// Creates the file's folder with its missing ancestors; the error text after logging it.
std::expected<void, std::string> create_settings_dir(const std::filesystem::path& path);

// When the file at `path` exists but cannot be read or does not parse (`parses` says), copies it
// to `path` + ".invalid" with a warning. Failing to copy is logged and does not stop the write.
void keep_unreadable_copy(const std::filesystem::path& path, bool (*parses)(std::string_view text));

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. The error text after logging "failed to write settings file {}: {}".
std::expected<void, std::string> replace_settings_file(const std::filesystem::path& path, std::string_view text);

}  // namespace detail

// The record read from `path`, or `T{}` (the default document) when the file is absent,
// unreadable or unparsable. Never writes.
template <class T, class Codec = JsonCodec<T>>
T load_json_or_default(const std::filesystem::path& path) {
    auto text = detail::read_settings_text(path);
    if (!text) return T{};
    auto record = Codec::parse(*text);
    if (!record) {
        if (detail::fault_is_news(path, record.error(), *text))
            platform::log::error(kFileTarget, "failed to parse settings file {}, falling back to defaults: {}",
                                 path.string(), record.error());
        return T{};
    }
    detail::forget_fault(path);
    return std::move(*record);
}

// Writes `record` in the file form to `path`, creating the folders above it. The error is the
// text of the failing step's error, already logged.
template <class T, class Codec = JsonCodec<T>>
std::expected<void, std::string> write_json(const std::filesystem::path& path, const T& record) {
    if (auto dir = detail::create_settings_dir(path); !dir) return dir;
    auto text = Codec::pretty(record);
    if (!text) {
        platform::log::error(kFileTarget, "failed to serialize settings: {}", text.error());
        return std::unexpected(std::move(text.error()));
    }
    detail::keep_unreadable_copy(path, [](std::string_view existing) { return Codec::parse(existing).has_value(); });
    return detail::replace_settings_file(path, *text);
}

}  // namespace zeduv_data::settings
