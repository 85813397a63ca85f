// JSON text to the parsed form, with line and column for every value and every fault.
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "dom.hpp"

namespace platform::json::detail {
namespace {

// Turns JSON text, or an nlohmann value, into a Dom tree, and a Dom tree back into an nlohmann
// value. The text side is a recursive descent parser: value() looks at one character and hands
// over to the routine for that form, while array() and object() call value() again with a greater
// depth. The routines share one cursor, the line count and the error text; a routine that returns
// false has set the error, and its callers pass the false straight up. from_value() builds the
// same tree without positions.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    bool run(Dom& out, std::string& error) {
        // finish() runs only after a value was read, so the first fault is the one reported. On
        // failure `out` may hold the part of the tree built so far.
        bool ok = value(out, 0) && finish();
        if (!ok) error = std::move(error_);
        return ok;
    }

private:
    std::string_view s_;
    // Index of the next unread byte. Routines leave it just past what they consumed.
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    // Index of the first byte of the current line. It changes together with line_, and only in
    // skip_ws(): a raw line break inside a string is refused, so no token spans two lines.
    std::size_t line_start_ = 0;
    std::string error_;

    // Columns count bytes from 1, so a two-byte UTF-8 character takes two columns. `idx` must lie
    // on the current line, which is why positions are taken before skip_ws() moves on.
    Pos pos_at(std::size_t idx) const { return {line_, static_cast<std::uint32_t>(idx - line_start_ + 1)}; }
    // Fault at the character at `idx`, or at the end of the text.
    bool fail_at(std::size_t idx, std::string_view msg) {
        // At the end of the text the column is that of the last byte, not one past it: `[1` fails
        // at column 2. It is 0 when the text is empty or ends in a line break.
        std::size_t col = idx >= s_.size() ? s_.size() - line_start_ : idx - line_start_ + 1;
        error_ = fmt::format("{} at line {} column {}", msg, line_, col);
        return false;
    }
    bool fail(std::string_view msg) { return fail_at(i_, msg); }
    bool eof() const { return i_ >= s_.size(); }

    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++line_;
                // The new line starts after the break, so its first character gets column 1.
                line_start_ = i_ + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++i_;
        }
    }

    bool finish() {
        skip_ws();
        if (!eof()) return fail("trailing characters");
        return true;
    }

    bool value(Dom& out, int depth) {
        // White space goes first so that `start` names the value's own first character.
        skip_ws();
        if (eof()) return fail("EOF while parsing a value");
        out.start = pos_at(i_);
        char c = s_[i_];
        switch (c) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': out.type = Dom::String; return string(out.s, out.end);
            case 't': return literal("true", out, Dom::Bool, true);
            case 'f': return literal("false", out, Dom::Bool, false);
            case 'n': return literal("null", out, Dom::Null, false);
            default:
                // A leading `+` or `.` is not accepted as the start of a number.
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                return fail("expected value");
        }
    }

    // Compares byte by byte to tell a cut-off word from a wrong one: `nul` fails as end of text,
    // `nulx` fails at the `x`. What follows the word is left to the caller, so `truex` fails
    // there.
    bool literal(std::string_view word, Dom& out, Dom::Type type, bool b) {
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (i_ + k >= s_.size()) return fail_at(s_.size(), "EOF while parsing a value");
            if (s_[i_ + k] != word[k]) return fail_at(i_ + k, "expected ident");
        }
        i_ += word.size();
        out.type = type;
        out.b = b;
        out.end = pos_at(i_ - 1);
        return true;
    }

    // Checks the JSON grammar by hand first, then converts the digits. A whole number that fits
    // becomes UInt or Int; a fraction, an exponent or too many digits makes it Float.
    bool number(Dom& out) {
        const std::size_t begin = i_;
        bool neg = false;
        if (s_[i_] == '-') {
            neg = true;
            ++i_;
        }
        if (eof()) return fail("EOF while parsing a value");
        const std::size_t int_begin = i_;
        if (s_[i_] == '0') {
            ++i_;
            // A leading zero must stand alone: `01` fails at the `1`, while `0`, `0.5` and `0e1`
            // pass.
            if (!eof() && s_[i_] >= '0' && s_[i_] <= '9') return fail("invalid number");
        } else if (s_[i_] >= '1' && s_[i_] <= '9') {
            while (!eof() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        } else {
            return fail("invalid number");
        }
        const std::size_t int_end = i_;
        bool is_float = false;
        if (!eof() && s_[i_] == '.') {
            is_float = true;
            ++i_;
            if (eof()) return fail("EOF while parsing a value");
            if (s_[i_] < '0' || s_[i_] > '9') return fail("invalid number");
            while (!eof() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        long long exp = 0;
        if (!eof() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            // An exponent makes the number Float even when its value is whole, as in `1e2`.
            is_float = true;
            ++i_;
            bool eneg = false;
            if (!eof() && (s_[i_] == '+' || s_[i_] == '-')) eneg = s_[i_++] == '-';
            if (eof()) return fail("EOF while parsing a value");
            if (s_[i_] < '0' || s_[i_] > '9') return fail("invalid number");
            while (!eof() && s_[i_] >= '0' && s_[i_] <= '9') {
                // Digits beyond the cap are consumed but not added, so a very long exponent cannot
                // overflow `exp`; it stays below 1000000. The value only serves the range check
                // further down, since from_chars reads the exponent itself.
                if (exp < 100000) exp = exp * 10 + (s_[i_] - '0');
                ++i_;
            }
            if (eneg) exp = -exp;
        }
        out.end = pos_at(i_ - 1);
        const std::string_view tok = s_.substr(begin, i_ - begin);
        if (!is_float) {
            std::uint64_t u = 0;
            // Converts the digits without the sign, so that the full unsigned range and the lowest
            // negative value both fit in `u`.
            auto r = std::from_chars(s_.data() + int_begin, s_.data() + int_end, u);
            if (r.ec == std::errc{}) {
                if (!neg) {
                    out.type = Dom::UInt;
                    out.u = u;
                    return true;
                }
                // The negative range reaches one further than the positive one:
                // 9223372036854775808 is still allowed after a minus sign, and one more falls
                // through to floating point.
                if (u <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                    // `-0` is filed as UInt, so Int stands for negative values alone.
                    out.type = u == 0 ? Dom::UInt : Dom::Int;
                    // The subtraction wraps in unsigned arithmetic and the cast gives the negative
                    // value, which also works for the lowest 64-bit integer, where negating a
                    // signed value would overflow.
                    out.i = u == 0 ? 0 : static_cast<std::int64_t>(0 - u);
                    return true;
                }
            }
            // Too large for a 64-bit integer: read as floating point, as below.
        }
        double d = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
        // from_chars gives the same error for too large and too small and leaves `d` unchanged, so
        // the decimal magnitude is worked out from the text. Only its sign matters: `1e400` gives
        // 400 + 1 = 401 and fails, `1e-400` gives -400 + 1 = -399 and is read as zero.
        if (r.ec == std::errc::result_out_of_range) {
            // Distinguish a number too small (read as zero) from one too large.
            long long magnitude = exp;
            std::size_t k = int_begin;
            bool leading = true;
            long long int_digits = 0, zeros = 0;
            for (; k < int_end; ++k) {
                if (leading && s_[k] == '0') continue;
                leading = false;
                ++int_digits;
            }
            // With no digit other than zero before the point, the zeros after it lower the
            // magnitude: `0.001e-400` has two, giving -400 - 3 = -403.
            if (int_digits == 0 && k < s_.size() && s_[k] == '.') {
                for (++k; k < s_.size() && s_[k] == '0'; ++k) ++zeros;
                magnitude -= zeros + 1;
            } else {
                magnitude += int_digits;
            }
            if (magnitude > 0) return fail_at(i_ - 1, "number out of range");
            // Keeps the sign of a number too small to represent: `-1e-400` becomes -0.0.
            d = neg ? -0.0 : 0.0;
        } else if (r.ec != std::errc{}) {
            return fail_at(i_ - 1, "invalid number");
        }
        out.type = Dom::Float;
        out.d = d;
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits and leaves the cursor after them; a fault points at the first
    // character that is no hex digit.
    bool hex4(unsigned& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
            if (eof()) return fail("EOF while parsing a string");
            int h = hex(s_[i_]);
            if (h < 0) return fail("invalid escape");
            v = v * 16 + static_cast<unsigned>(h);
            ++i_;
        }
        return true;
    }

    // Expects a code point up to U+10FFFF that is no surrogate, which the escape code ensures
    // before calling. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
    static void put_utf8(unsigned cp, std::string& out) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Length of the valid UTF-8 sequence at i_, or 0.
    std::size_t utf8_len() const {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
        unsigned char c = b(0);
        // The lead byte sets the length. Continuation bytes cannot start a sequence, and C0 and C1
        // could only start overlong forms, so everything from 80 to C1 gives 0.
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // The length check comes before the continuation bytes are read, so a sequence cut off by
        // the end of the text is refused without reading past it.
        if (n == 0 || c > 0xF4 || i_ + n > s_.size()) return 0;
        for (std::size_t k = 1; k < n; ++k)
            if ((b(k) & 0xC0) != 0x80) return 0;
        if (n == 3 && c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (n == 3 && c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        if (n == 4 && c == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (n == 4 && c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
        return n;
    }

    // Called with the cursor on the opening quote, for values and for member names. `end` receives
    // the closing quote's position, and the cursor ends up after it.
    bool string(std::string& out, Pos& end) {
        ++i_;  // opening quote
        out.clear();
        for (;;) {
            // Copy a run of plain characters at once.
            std::size_t run = i_;
            while (run < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[run]);
                // Stops at whatever needs a decision: the closing quote, an escape, a control
                // character or a byte outside ASCII.
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++run;
            }
            out.append(s_.data() + i_, run - i_);
            i_ = run;
            if (eof()) return fail("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                end = pos_at(i_);
                ++i_;
                return true;
            }
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                // Checks and copies the whole sequence, so `out` never receives part of a
                // character.
                std::size_t n = utf8_len();
                if (n == 0) return fail("invalid unicode code point");
                out.append(s_.data() + i_, n);
                i_ += n;
                continue;
            }
            // Escape.
            ++i_;
            if (eof()) return fail("EOF while parsing a string");
            char e = s_[i_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    // UTF-16 surrogates name a character only as a pair, high (\ud800-\udbff) then low
                    // (\udc00-\udfff); alone they are no character and cannot be kept as UTF-8.
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail_at(i_ - 1, fmt::format("lone low surrogate \\u{:04x} in hex escape: no high "
                                                           "surrogate (\\ud800-\\udbff) comes before it",
                                                           cp));
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                            return fail_at(i_ - 1, fmt::format("lone high surrogate \\u{:04x} in hex escape: a low "
                                                               "surrogate (\\udc00-\\udfff) must follow it",
                                                               cp));
                        i_ += 2;
                        unsigned lo = 0;
                        if (!hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF)
                            return fail_at(i_ - 1, fmt::format("lone high surrogate \\u{:04x} in hex escape: \\u{:04x} "
                                                               "after it is no low surrogate (\\udc00-\\udfff)",
                                                               cp, lo));
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    put_utf8(cp, out);
                    break;
                }
                default: return fail_at(i_ - 1, "invalid escape");
            }
        }
    }

    bool array(Dom& out, int depth) {
        // The outermost value has depth 0, so 128 nested containers are accepted and the next one
        // fails at its opening bracket. Scalars are not checked, as they do not recurse.
        if (depth >= kMaxDepth) return fail("recursion limit exceeded");
        out.type = Dom::Array;
        ++i_;
        skip_ws();
        if (eof()) return fail("EOF while parsing a list");
        if (s_[i_] == ']') {
            // Takes the bracket's position first, then steps past it.
            out.end = pos_at(i_++);
            return true;
        }
        for (;;) {
            out.items.emplace_back();
            // The reference to the new element stays valid during the call, because nested values
            // grow only their own vectors, not this one.
            if (!value(out.items.back(), depth + 1)) return false;
            skip_ws();
            if (eof()) return fail("EOF while parsing a list");
            char c = s_[i_];
            if (c == ']') {
                out.end = pos_at(i_++);
                return true;
            }
            if (c != ',') return fail("expected `,` or `]`");
            ++i_;
            skip_ws();
            // Reports the bracket after the comma as the fault. If the text ends here instead,
            // value() reports that on the next round.
            if (!eof() && s_[i_] == ']') return fail("trailing comma");
        }
    }

    bool object(Dom& out, int depth) {
        if (depth >= kMaxDepth) return fail("recursion limit exceeded");
        out.type = Dom::Object;
        ++i_;
        skip_ws();
        if (eof()) return fail("EOF while parsing an object");
        if (s_[i_] == '}') {
            out.end = pos_at(i_++);
            return true;
        }
        // Starts without a position, which is what the first member keeps; each later member gets
        // the comma read at the end of the previous round.
        Pos comma;
        for (;;) {
            // Needed for text that ends after a comma, before the next character is looked at.
            if (eof()) return fail("EOF while parsing an object");
            if (s_[i_] != '"') return fail("key must be a string");
            // A member is appended without looking for an equal key, so repeated names stay
            // visible to whoever walks the tree.
            out.members.emplace_back();
            Dom::Member& m = out.members.back();
            m.comma = comma;
            if (!string(m.key, m.key_end)) return false;
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            if (s_[i_] != ':') return fail("expected `:`");
            ++i_;
            if (!value(m.value, depth + 1)) return false;
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            char c = s_[i_];
            if (c == '}') {
                out.end = pos_at(i_++);
                return true;
            }
            if (c != ',') return fail("expected `,` or `}`");
            comma = pos_at(i_++);
            skip_ws();
            if (!eof() && s_[i_] == '}') return fail("trailing comma");
        }
    }
};

bool from_value(const nlohmann::json& v, Dom& out, int depth, std::string& error) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded: out.type = Dom::Null; return true;
        case T::boolean:
            out.type = Dom::Bool;
            out.b = v.get<bool>();
            return true;
        case T::number_unsigned:
            out.type = Dom::UInt;
            out.u = v.get<std::uint64_t>();
            return true;
        case T::number_integer: {
            auto i = v.get<std::int64_t>();
            // The library may hold a non-negative number as signed. Filing it under UInt gives the
            // same form the text parser produces, so 5 looks alike from either source.
            if (i >= 0) {
                out.type = Dom::UInt;
                out.u = static_cast<std::uint64_t>(i);
            } else {
                out.type = Dom::Int;
                out.i = i;
            }
            return true;
        }
        case T::number_float:
            out.type = Dom::Float;
            out.d = v.get<double>();
            return true;
        case T::string:
            out.type = Dom::String;
            out.s = v.get_ref<const std::string&>();
            return true;
        // Binary data has no JSON form and becomes null, as a discarded value does.
        case T::binary: out.type = Dom::Null; return true;
        case T::array:
        case T::object:
            // Same limit as in the text parser, so a value nested too deep fails here rather than
            // recursing further.
            if (depth >= kMaxDepth) {
                error = "recursion limit exceeded";
                return false;
            }
            if (v.is_array()) {
                out.type = Dom::Array;
                // Sized up front, so the elements are filled in place by index.
                out.items.resize(v.size());
                std::size_t k = 0;
                for (const auto& e : v)
                    if (!from_value(e, out.items[k++], depth + 1, error)) return false;
            } else {
                out.type = Dom::Object;
                out.members.reserve(v.size());
                for (const auto& [key, e] : v.items()) {
                    out.members.emplace_back();
                    out.members.back().key = key;
                    if (!from_value(e, out.members.back().value, depth + 1, error)) return false;
                }
            }
            return true;
    }
    out.type = Dom::Null;
    return true;
}

}  // namespace

bool parse_dom(std::string_view text, Dom& out, std::string& error) { return Parser(text).run(out, error); }

bool dom_from_value(const nlohmann::json& value, Dom& out, std::string& error) {
    return from_value(value, out, 0, error);
}

// Recurses once per nesting level without a depth check of its own; trees from the two functions
// above stay within kMaxDepth. Positions are dropped.
nlohmann::json dom_to_value(const Dom& dom) {
    switch (dom.type) {
        case Dom::Null: return nullptr;
        case Dom::Bool: return dom.b;
        // UInt and Int stay separate number types in the result, so values above the signed range
        // are kept exactly.
        case Dom::UInt: return dom.u;
        case Dom::Int: return dom.i;
        case Dom::Float: return dom.d;
        case Dom::String: return dom.s;
        case Dom::Array: {
            // Created as an array explicitly, since a default value would be null and an empty
            // list would come out as null.
            nlohmann::json a = nlohmann::json::array();
            for (const auto& e : dom.items) a.push_back(dom_to_value(e));
            return a;
        }
        case Dom::Object: {
            nlohmann::json o = nlohmann::json::object();
            // Assignment by key overwrites: `{"a":1,"a":2}` becomes `{"a":2}`.
            for (const auto& m : dom.members) o[m.key] = dom_to_value(m.value);
            return o;
        }
    }
    return nullptr;
}

}  // namespace platform::json::detail
