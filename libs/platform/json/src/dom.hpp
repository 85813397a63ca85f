// The parsed form of JSON text that the typed reader walks: every value keeps where it stood
// in the text, and objects keep every member in order (duplicates included), so the reader
// can name duplicates and positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::json::detail {

struct Pos {
    std::uint32_t line = 0;  // 0: no position (value not read from text)
    std::uint32_t col = 0;
};

struct Dom {
    enum Type : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
    struct Member;

    Type type = Null;
    bool b = false;
    std::uint64_t u = 0;  // UInt
    std::int64_t i = 0;   // Int (negative)
    double d = 0;         // Float
    std::string s;        // String
    std::vector<Dom> items;
    std::vector<Member> members;
    Pos start;  // first character of the value
    Pos end;    // last character of the value
};

struct Dom::Member {
    std::string key;
    Pos key_end;
    Pos comma;  // the comma before the member (none for the first)
    Dom value;
};

// Limits that keep hostile input from exhausting the stack.
inline constexpr int kMaxDepth = 128;

// Parses `text` (one value, then only white space). On failure returns false and sets `error`
// to the full text ("... at line L column C").
bool parse_dom(std::string_view text, Dom& out, std::string& error);

// The value form converted to the parsed form (no positions). Fails only when nested deeper
// than kMaxDepth.
bool dom_from_value(const nlohmann::json& value, Dom& out, std::string& error);

// The parsed form as an in-memory value (objects keep the last of repeated members).
nlohmann::json dom_to_value(const Dom& dom);

// Number text in the writing rules: shortest round trip, always with a fraction or an
// exponent; `f32` formats the shortest text of a float.
void format_f64(double v, std::string& out);
void format_f32(float v, std::string& out);
void write_escaped(std::string_view s, std::string& out);

}  // namespace platform::json::detail
