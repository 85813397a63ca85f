// Typed JSON records: read from text or from an in-memory value, written as compact text,
// pretty text (the file form), an in-memory value whose objects are sorted by key, or one whose
// objects keep the members in declaration order.
// Every type is described once (describe.hpp); this header is the front end.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/describe.hpp"
#include "platform/json/engine.hpp"

namespace platform::json {

// A text in double quotes, quotes, backslashes and control characters escaped: how messages and
// log lines quote a string that came from outside.
std::string debug_quoted(std::string_view s);

// How an error message repeats a value that came from outside, so that the message stays short
// however large the value: a text of up to 64 characters whole, a longer one as its first 32
// characters (never half a UTF-8 sequence) followed by "…", with the whole length after the
// closing quote. `quoted_excerpt` quotes as `debug_quoted` does ("\"abc…\" (100000 characters)");
// `ticked_excerpt` puts the text in back-ticks ("`abc…` (100000 characters)").
std::string quoted_excerpt(std::string_view s);
std::string ticked_excerpt(std::string_view s);

// A reading failure. Its text is the reader's message, for example
// "missing field `pattern` at line 1 column 2".
class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
};

// Reads a T from JSON text; only white space may follow the value. Errors end with
// " at line {} column {}".
template <class T>
std::expected<T, Error> from_text(std::string_view text) {
    T out{};
    std::string error;
    if (!engine::read_text(node_of<T>(), &out, text, error)) return std::unexpected(Error(std::move(error)));
    return out;
}

// Reads a T from an already parsed value (the same rules, without positions).
template <class T>
std::expected<T, Error> from_value(const nlohmann::json& value) {
    T out{};
    std::string error;
    if (!engine::read_value(node_of<T>(), &out, value, error)) return std::unexpected(Error(std::move(error)));
    return out;
}

// Compact text: members in declaration order, no white space.
template <class T>
std::string to_text(const T& value) {
    std::string out;
    engine::write_text(node_of<T>(), &value, out, false);
    return out;
}

// Pretty text: members in declaration order, two spaces per level, no final new line.
template <class T>
std::string to_pretty_text(const T& value) {
    std::string out;
    engine::write_text(node_of<T>(), &value, out, true);
    return out;
}

// The in-memory value: objects list their members in ascending byte order of their keys.
template <class T>
nlohmann::json to_value(const T& value) {
    return engine::write_value(node_of<T>(), &value);
}

// The in-memory value with the members in declaration order, as the text lists them: for a
// value that is sent on as it was declared. Numbers, strings and nesting as in to_value.
template <class T>
nlohmann::ordered_json to_ordered_value(const T& value) {
    return engine::write_ordered_value(node_of<T>(), &value);
}

// Any JSON text as a value, with the reader's limits (nesting depth, UTF-8, numbers).
inline std::expected<nlohmann::json, Error> parse(std::string_view text) {
    nlohmann::json out;
    std::string error;
    if (!engine::parse(text, out, error)) return std::unexpected(Error(std::move(error)));
    return out;
}

// A value written as text with the writers' number forms (8.0, shortest round trip, null
// for non-finite numbers).
inline std::string dump(const nlohmann::json& value, bool pretty = false) {
    std::string out;
    engine::dump(value, out, pretty);
    return out;
}
inline std::string dump(const nlohmann::ordered_json& value, bool pretty = false) {
    std::string out;
    engine::dump(value, out, pretty);
    return out;
}

}  // namespace platform::json
