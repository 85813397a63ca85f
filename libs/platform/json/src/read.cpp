// The typed reader: walks a parsed value along a type's node. Failure texts follow six
// templates: "missing field `{}`", "duplicate field `{}`", "unknown variant `{}`, expected {}",
// "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "invalid length {}, expected {}"; read from text they end with " at line {} column {}".
//
// The text reader reads some forms as a streaming reader does, where the value reader (and
// content that must be read whole before its type is known: untagged choices, internally
// tagged variants) names the value instead:
//   externally tagged enum, neither string nor object   text: "expected value" at the value;
//                                                       else: expected "string or map"
//   its object empty, or with a second member           text: "expected value" at the `}`, or
//                                                       where reading stopped before the comma;
//                                                       else: "map with a single key"
//   a record's array with more elements than fields     text: "trailing characters" at the first
//                                                       extra one; value: "fewer elements in
//                                                       array"; content: "{n} elements in sequence"
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "dom.hpp"
#include "platform/json/engine.hpp"

namespace platform::json {

// A text quoted the way the messages quote strings: in double quotes, control characters escaped.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // The copy through unsigned char matters where plain char is signed: bytes from 0x80 up
        // would turn negative and pass the `< 0x20` test below. As written they are copied
        // unchanged, so multi-byte UTF-8 characters stay whole.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

namespace {

// Both limits count characters, not bytes: a text of 64 characters is shown whole, one of 65 is
// cut to its first 32.
constexpr std::size_t kWholeUpTo = 64;
constexpr std::size_t kKept = 32;

// The number of characters of a UTF-8 text (every byte that does not continue a sequence).
std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    // Continuation bytes have the bit pattern 10xxxxxx, so the two bytes C3 A9 add one to the
    // count.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The first `count` characters of `s`.
std::string_view head(std::string_view s, std::size_t count) {
    // The loop stops at the first byte of the character after the last one wanted, so a cut can't
    // fall inside a sequence. For "aéb" and a count of 2 it passes a, C3 and A9 and stops at b,
    // giving three bytes. A text with fewer characters is returned whole.
    std::size_t i = 0;
    for (; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count-- == 0) break;
    return s.substr(0, i);
}

// `quote` takes the text to show and a mark to put after it; the mark is empty when nothing was
// cut. The length added to a cut text is that of the whole text, counted before any escaping.
template <class Quote>
std::string excerpt(std::string_view s, Quote quote) {
    const std::size_t length = characters(s);
    if (length <= kWholeUpTo) return quote(s, "");
    return fmt::format("{} ({} characters)", quote(head(s, kKept), "\u2026"), length);
}

}  // namespace

std::string quoted_excerpt(std::string_view s) {
    return excerpt(s, [](std::string_view text, std::string_view more) {
        std::string out = debug_quoted(text);
        // debug_quoted ends its result with a double quote, so this position is just inside the
        // closing quote. The mark is added after escaping and is not escaped itself.
        out.insert(out.size() - 1, more);
        return out;
    });
}

// Unlike quoted_excerpt, this puts the text between the backticks as it stands, without escaping.
// It is used for variant names that were not recognised.
std::string ticked_excerpt(std::string_view s) {
    return excerpt(s, [](std::string_view text, std::string_view more) { return fmt::format("`{}{}`", text, more); });
}

}  // namespace platform::json

namespace platform::json::engine {
namespace {

using detail::Dom;
using detail::Pos;

std::string float_text(double d) {
    std::string s;
    detail::format_f64(d, s);
    return s;
}

// What a value is, in "invalid type: {}" and "invalid value: {}".
std::string unexpected(const Dom& v) {
    switch (v.type) {
        case Dom::Null: return "unit value";
        case Dom::Bool: return fmt::format("boolean `{}`", v.b);
        case Dom::UInt: return fmt::format("integer `{}`", v.u);
        case Dom::Int: return fmt::format("integer `{}`", v.i);
        case Dom::Float: return fmt::format("floating point `{}`", float_text(v.d));
        case Dom::String: return "string " + quoted_excerpt(v.s);
        case Dom::Array: return "sequence";
        case Dom::Object: return "map";
    }
    return "value";
}

// Lists the accepted variant names for "unknown variant" messages. The wording depends on their
// number: `a`, then `a` or `b`, then one of `a`, `b`, `c`.
std::string one_of(const Node& n) {
    const auto& vs = n.variants;
    if (vs.empty()) return "there are no variants";
    if (vs.size() == 1) return fmt::format("`{}`", vs[0].written);
    if (vs.size() == 2) return fmt::format("`{}` or `{}`", vs[0].written, vs[1].written);
    std::string s = "one of ";
    for (std::size_t i = 0; i < vs.size(); ++i) s += fmt::format("{}`{}`", i ? ", " : "", vs[i].written);
    return s;
}

// The "expected" half of a message for a primitive type, used for values in prim() and for map
// keys in key().
std::string_view prim_name(Prim p) {
    switch (p) {
        case Prim::Bool: return "a boolean";
        case Prim::I8: return "i8";
        case Prim::I16: return "i16";
        case Prim::I32: return "i32";
        case Prim::I64: return "i64";
        case Prim::U8: return "u8";
        case Prim::U16: return "u16";
        case Prim::U32: return "u32";
        case Prim::U64: return "u64";
        case Prim::F32: return "f32";
        case Prim::F64: return "f64";
        case Prim::String: return "a string";
    }
    return "";
}

// Where a fault in value `v` is reported: containers at their opening bracket, scalars at
// their last character.
Pos where(const Dom& v) { return v.type == Dom::Array || v.type == Dom::Object ? v.start : v.end; }

// Copies exactly sizeof(T) bytes into untyped memory, so T must have the size of the object behind
// `out`. Going through memcpy lets an enum object be filled from an integer of the same size
// without a pointer cast between the two types.
template <class T>
void store(void* out, T v) {
    std::memcpy(out, &v, sizeof v);
}

// Walks a Dom value and a type's Node together, writing into the object at `out`. Each step
// returns false at the first failure, which ends the walk except inside an untagged choice. Parts
// written before a failure are not rolled back, so after false the target may be half filled.
class Reader {
public:
    explicit Reader(bool from_text) : from_text_(from_text) {}

    // Meaningful only when read() has returned false. An untagged choice can leave the message of
    // a rejected variant here and still succeed, so success must be judged by the return value,
    // not by an empty string.
    std::string error;
    Pos error_pos;

    // Returns false so that callers can record the fault and leave in one statement.
    bool fail(Pos p, std::string msg) {
        error = std::move(msg);
        error_pos = p;
        return false;
    }
    bool invalid_type(const Dom& v, std::string_view expected) {
        return fail(where(v), fmt::format("invalid type: {}, expected {}", unexpected(v), expected));
    }

    bool read(const Node& n, void* out, const Dom& v) {
        switch (n.kind) {
            case Kind::Prim: return prim(n.prim, out, v);
            case Kind::Any: *static_cast<nlohmann::json*>(out) = detail::dom_to_value(v); return true;
            case Kind::Optional:
                // The outermost optional takes the null, so for an optional inside an optional a
                // null empties the outer one and the inner one is not reached.
                if (v.type == Dom::Null) {
                    n.ops.reset(out);
                    return true;
                }
                return read(n.inner(), n.ops.emplace(out), v);
            case Kind::List: {
                // Fixed arrays branch off before the type check because their messages name the
                // length.
                if (n.fixed_length) return fixed_list(n, out, v);
                if (v.type != Dom::Array) return invalid_type(v, "a sequence");
                // The reset comes after the type check, so a value of the wrong type leaves the
                // target as it was.
                n.ops.reset(out);
                const Node& e = n.inner();
                // Each slot returned by push is filled before the next push, so no pointer to an
                // element has to stay valid while the list grows.
                for (const auto& item : v.items)
                    if (!read(e, n.ops.push(out), item)) return false;
                return true;
            }
            case Kind::Map: return map(n, out, v);
            case Kind::Text: return text(n, out, v);
            // A newtype leaves no trace in the JSON: the same value is read straight into the
            // wrapped member.
            case Kind::Newtype: return read(n.inner(), n.inner_get(out), v);
            case Kind::Record:
                // A type read through another representation must branch off before the
                // object-or-array check, since that representation may accept other kinds of
                // value.
                if (n.through) return through(n, out, v);
                if (v.type != Dom::Object && v.type != Dom::Array) return invalid_type(v, n.expecting);
                // fields() does not touch an absent field that has a default, so the value such a
                // field ends up with is the one it holds after this reset.
                n.ops.reset(out);
                return fields(n.fields, n.container_default, n.expecting, out, v, {});
            case Kind::Enum:
                // The order decides when several settings are present: a string function of the
                // type's own comes first, then a representation, then untagged, then a tag.
                // External tagging is what remains.
                if (n.read_string) return custom_string(n, out, v);
                if (n.through) return through(n, out, v);
                if (n.untagged) return untagged(n, out, v);
                if (!n.tag.empty()) return internal(n, out, v);
                return external(n, out, v);
        }
        return false;
    }

private:
    bool from_text_;
    // A counter rather than a flag, because such content can be nested: leaving an inner choice
    // must not end the state of the outer one.
    int buffered_ = 0;  // depth of content read whole (untagged choices, internally tagged variants)

    // Counts the content read whole while it lives.
    struct Buffered {
        // Tied to a scope so that the early returns in internal() and untagged() restore the count
        // as well. Copying is forbidden because a copy would count down a second time.
        explicit Buffered(Reader& r) : r(r) { ++r.buffered_; }
        ~Buffered() { --r.buffered_; }
        Buffered(const Buffered&) = delete;
        Buffered& operator=(const Buffered&) = delete;
        Reader& r;
    };
    // Whether the value stands in the text as the streaming reader meets it.
    bool streaming() const { return from_text_ && buffered_ == 0; }

    // Carries what the callback in through() needs behind one void pointer, since a plain function
    // pointer can't capture anything. It lives on the stack of through() and is valid only during
    // that call.
    struct ThroughCtx {
        Reader* self;
        const Node* node;
        const Dom* value;
    };

    // The type's read_through function works on `out` and is handed a callback. When called with
    // storage for the representation, the callback reads the same value into it along the
    // representation's node.
    bool through(const Node& n, void* out, const Dom& v) {
        ThroughCtx ctx{this, &n.through(), &v};
        return n.read_through(
            out,
            [](void* c, void* repr) {
                auto* t = static_cast<ThroughCtx*>(c);
                return t->self->read(*t->node, repr, *t->value);
            },
            &ctx);
    }

    // Reads an integer into T without wrapping or rounding. An integer outside T's range is an
    // "invalid value", while anything that is not an integer, a float included, is an "invalid
    // type".
    template <class T>
    bool integer(void* out, const Dom& v, std::string_view expected) {
        using L = std::numeric_limits<T>;
        if (v.type == Dom::UInt) {
            // Compared as unsigned 64-bit numbers, so no sign conversion can hide an excess: for
            // int8 the limit is 127, so 127 is stored and 200 is refused.
            if (v.u > static_cast<std::uint64_t>(L::max()))
                return fail(v.end, fmt::format("invalid value: {}, expected {}", unexpected(v), expected));
            store<T>(out, static_cast<T>(v.u));
            return true;
        }
        // This branch needs Int to stand for negative numbers, with the others arriving as UInt.
        // An unsigned T therefore refuses it outright, and a signed T checks only the lower bound:
        // for int8, -128 is stored and -129 is refused.
        if (v.type == Dom::Int) {
            if constexpr (!L::is_signed) {
                return fail(v.end, fmt::format("invalid value: {}, expected {}", unexpected(v), expected));
            } else {
                if (v.i < static_cast<std::int64_t>(L::min()))
                    return fail(v.end, fmt::format("invalid value: {}, expected {}", unexpected(v), expected));
                store<T>(out, static_cast<T>(v.i));
                return true;
            }
        }
        return invalid_type(v, expected);
    }

    bool prim(Prim p, void* out, const Dom& v) {
        const std::string_view expected = prim_name(p);
        switch (p) {
            case Prim::Bool:
                if (v.type != Dom::Bool) return invalid_type(v, expected);
                *static_cast<bool*>(out) = v.b;
                return true;
            case Prim::I8: return integer<std::int8_t>(out, v, expected);
            case Prim::I16: return integer<std::int16_t>(out, v, expected);
            case Prim::I32: return integer<std::int32_t>(out, v, expected);
            case Prim::I64: return integer<std::int64_t>(out, v, expected);
            case Prim::U8: return integer<std::uint8_t>(out, v, expected);
            case Prim::U16: return integer<std::uint16_t>(out, v, expected);
            case Prim::U32: return integer<std::uint32_t>(out, v, expected);
            case Prim::U64: return integer<std::uint64_t>(out, v, expected);
            case Prim::F32:
            case Prim::F64: {
                double d = 0;
                // Float targets take integers too. Above 2^53 the conversion may round:
                // 9007199254740993 becomes 9007199254740992.
                if (v.type == Dom::UInt) d = static_cast<double>(v.u);
                else if (v.type == Dom::Int) d = static_cast<double>(v.i);
                else if (v.type == Dom::Float) d = v.d;
                else return invalid_type(v, expected);
                if (p == Prim::F32) *static_cast<float*>(out) = static_cast<float>(d);
                else *static_cast<double*>(out) = d;
                return true;
            }
            case Prim::String:
                if (v.type != Dom::String) return invalid_type(v, expected);
                *static_cast<std::string*>(out) = v.s;
                return true;
        }
        return false;
    }

    // A map key, read from the member name.
    bool key(const Node& n, void* out, const std::string& text, Pos at) {
        // The name is wrapped as a string value whose start and end are both the key's position,
        // so the ordinary readers can be used on it and their errors point at the key.
        Dom k;
        k.type = Dom::String;
        k.s = text;
        k.start = k.end = at;
        switch (n.kind) {
            case Kind::Prim:
                if (n.prim == Prim::String) return prim(n.prim, out, k);
                if (n.prim == Prim::Bool) {
                    // Only these two exact spellings count; any other text is reported as a string
                    // where a boolean was expected.
                    if (text == "true" || text == "false") {
                        *static_cast<bool*>(out) = text == "true";
                        return true;
                    }
                    return invalid_type(k, prim_name(n.prim));
                }
                if (n.prim == Prim::F32 || n.prim == Prim::F64) return invalid_type(k, prim_name(n.prim));
                {
                    // Integer keys: the decimal text of the number.
                    std::string err;
                    // The key's text is parsed as JSON in its own right, so "12" gives an integer
                    // while "abc" and "1.5" are refused. The parser's own message in `err` is
                    // dropped in favour of one that shows the key as a string.
                    Dom num;
                    if (!detail::parse_dom(text, num, err) || (num.type != Dom::UInt && num.type != Dom::Int))
                        return invalid_type(k, prim_name(n.prim));
                    // Parsing the key alone gave a position relative to the key's text. It is
                    // replaced so that a range error, such as "300" for a u8 key, points into the
                    // real document.
                    num.end = at;
                    return prim(n.prim, out, num);
                }
            case Kind::Newtype: return key(n.inner(), n.inner_get(out), text, at);
            case Kind::Text: return this->text(n, out, k);
            // The key is a string, so with external tagging only unit variants can serve as keys;
            // the others fail there for lack of a payload.
            case Kind::Enum: return n.read_string ? custom_string(n, out, k) : external(n, out, k);
            default: return invalid_type(k, n.expecting.empty() ? "a map key" : n.expecting);
        }
    }

    bool map(const Node& n, void* out, const Dom& v) {
        if (v.type != Dom::Object) return invalid_type(v, "a map");
        n.ops.reset(out);
        const Node& kn = n.key();
        const Node& vn = n.inner();
        for (const auto& m : v.members) {
            // The key is built in a temporary that belongs to this loop. It is deleted right after
            // the insert and before the return below, so a bad key doesn't leak it. The value is
            // read after that, into the slot that insert returned.
            void* k = n.ops.new_key();
            bool ok = key(kn, k, m.key, m.key_end);
            void* slot = ok ? n.ops.insert(out, k) : nullptr;
            n.ops.delete_key(k);
            if (!ok || !read(vn, slot, m.value)) return false;
        }
        return true;
    }

    // The fields of a record or of a struct variant, from an object (members in any order,
    // unknown ones skipped, `skip` being the tag of an internally tagged enum) or from an array
    // (fields in declaration order).
    bool fields(const std::vector<FieldInfo>& fs, bool all_default, const std::string& expecting, void* obj,
                const Dom& v, std::string_view skip) {
        const std::size_t nf = fs.size();
        if (v.type == Dom::Array) return array_fields(fs, all_default, expecting, obj, v, 0);
        if (v.type != Dom::Object) return invalid_type(v, expecting);
        std::vector<bool> seen(nf, false);
        for (const auto& m : v.members) {
            // Without this the tag would be matched against the variant's fields, and a field of
            // the same name would receive it.
            if (!skip.empty() && m.key == skip) continue;
            std::size_t idx = nf;
            for (std::size_t i = 0; i < nf; ++i)
                if (fs[i].name == m.key) {
                    idx = i;
                    break;
                }
            if (idx == nf) continue;
            // Only known fields are checked for repeats; an unknown name may occur any number of
            // times. The position is the end of the second occurrence's name.
            if (seen[idx]) return fail(m.key_end, fmt::format("duplicate field `{}`", m.key));
            seen[idx] = true;
            if (!read(fs[idx].type(), fs[idx].get(obj), m.value)) return false;
        }
        // Absent fields are handled once all members are seen, in declaration order. With fields
        // a, b and c, all required, and only a present, the error names b.
        for (std::size_t i = 0; i < nf; ++i) {
            if (seen[i] || fs[i].has_default || all_default) continue;
            const Node& t = fs[i].type();
            // An absent optional field counts as null. This looks at the field's own kind only: a
            // newtype around an optional is still a required field.
            if (t.kind == Kind::Optional) {
                t.ops.reset(fs[i].get(obj));
                continue;
            }
            return fail(v.end, fmt::format("missing field `{}`", fs[i].name));
        }
        return true;
    }

    // The fields from the elements of array `v` from index `first` on, in declaration order.
    bool array_fields(const std::vector<FieldInfo>& fs, bool all_default, const std::string& expecting, void* obj,
                      const Dom& v, std::size_t first) {
        const std::size_t nf = fs.size();
        // `first` must not exceed the number of elements, or the unsigned subtraction wraps.
        // Callers pass 0, or 1 once internal() has found the tag element.
        const std::size_t len = v.items.size() - first;
        for (std::size_t i = 0; i < nf; ++i) {
            if (i < len) {
                if (!read(fs[i].type(), fs[i].get(obj), v.items[first + i])) return false;
            } else if (!fs[i].has_default && !all_default) {
                // Here a missing optional is not excused as it is in an object: only defaults
                // allow a short array. Two elements for three required fields give "invalid length
                // 2", and the count leaves out a tag element.
                return fail(v.end, fmt::format("invalid length {}, expected {} with {} element{}", len, expecting, nf,
                                               nf == 1 ? "" : "s"));
            }
        }
        return no_more_elements(v, first, nf);
    }

    // The array `v` holds no elements after the `used` ones that follow index `first`.
    bool no_more_elements(const Dom& v, std::size_t first, std::size_t used) {
        const std::size_t len = v.items.size() - first;
        if (len <= used) return true;
        // For [1,2,3] and two fields this points at the 3. The order of the tests matters: inside
        // content read whole, the wording with the element count is used even if the input came
        // from text.
        if (streaming()) return fail(v.items[first + used].start, "trailing characters");
        if (buffered_)
            return fail(v.end, fmt::format("invalid length {}, expected {} element{} in sequence", len, used,
                                           used == 1 ? "" : "s"));
        return fail(v.end, fmt::format("invalid length {}, expected fewer elements in array", len));
    }

    // A value of a type written as a string, read by the type's own function.
    bool text(const Node& n, void* out, const Dom& v) {
        if (v.type != Dom::String) return invalid_type(v, n.expecting);
        // The type's function only says yes or no; the message is built here from the string and
        // the type's `expecting` text.
        if (!n.ops.parse(out, v.s))
            return fail(v.end, fmt::format("invalid value: {}, expected {}", unexpected(v), n.expecting));
        return true;
    }

    // An array of exactly `fixed_length` elements.
    bool fixed_list(const Node& n, void* out, const Dom& v) {
        const std::string expected = fmt::format("an array of length {}", n.fixed_length);
        if (v.type != Dom::Array) return invalid_type(v, expected);
        // Checked before any element is read, so an array of the wrong length changes nothing in
        // the target.
        if (v.items.size() != n.fixed_length)
            return fail(v.end, fmt::format("invalid length {}, expected {}", v.items.size(), expected));
        const Node& e = n.inner();
        // The elements already exist in a fixed array, so they are overwritten in place, with no
        // reset and no push.
        for (std::size_t i = 0; i < n.fixed_length; ++i)
            if (!read(e, n.ops.at_mut(out, i), v.items[i])) return false;
        return true;
    }

    // A unit enumeration read from a string by its own function.
    bool custom_string(const Node& n, void* out, const Dom& v) {
        if (v.type != Dom::String) return invalid_type(v, "a string");
        // The type supplies this message complete, so the rejected string is not added to it.
        if (!n.read_string(out, v.s)) return fail(v.end, n.read_string_error);
        return true;
    }

    // Makes variant i the current one and returns where its payload goes. A nonzero `enum_size`
    // means that the enum is stored as a bare integer of that many bytes. The result is then null,
    // so such an enum must have unit variants only, as the other shapes pass the pointer on to be
    // written to.
    void* select(const Node& n, void* out, std::size_t i) {
        if (n.enum_size) {
            std::int64_t value = n.enum_values[i];
            switch (n.enum_size) {
                // The signed types serve unsigned enums too, because only the bits matter: 200 is
                // stored in one byte as -56, the same pattern.
                case 1: store(out, static_cast<std::int8_t>(value)); break;
                case 2: store(out, static_cast<std::int16_t>(value)); break;
                case 4: store(out, static_cast<std::int32_t>(value)); break;
                default: store(out, value); break;
            }
            return nullptr;
        }
        return n.ops.select(out, i);
    }

    // The content of variant i, as the value `v` itself (untagged, or the payload of an
    // externally tagged variant).
    bool content(const Node& n, std::size_t i, void* out, const Dom& v) {
        const VariantInfo& var = n.variants[i];
        switch (var.shape) {
            case VariantShape::Unit:
                // A unit variant has no data, so only null fits, as in {"A": null}.
                if (v.type != Dom::Null) return invalid_type(v, "unit variant");
                select(n, out, i);
                return true;
            // The variant is selected before its payload is read, so after a failed read `out`
            // stays on this variant.
            case VariantShape::Newtype: return read(var.payload(), var.payload_in(select(n, out, i)), v);
            case VariantShape::Struct:
                if (v.type != Dom::Object && v.type != Dom::Array) return invalid_type(v, var.expecting);
                return fields(var.fields, false, var.expecting, select(n, out, i), v, {});
        }
        return false;
    }

    // Accepts a bare string for a unit variant, or an object whose single member name is the
    // variant and whose value is its content.
    bool external(const Node& n, void* out, const Dom& v) {
        if (v.type == Dom::String) {
            std::size_t i = n.variant_index(v.s);
            if (i == Node::npos)
                return fail(v.end, fmt::format("unknown variant {}, expected {}", ticked_excerpt(v.s), one_of(n)));
            switch (n.variants[i].shape) {
                case VariantShape::Unit: select(n, out, i); return true;
                // The name is known, but a bare string carries no payload for this variant.
                case VariantShape::Newtype: return fail(v.end, "invalid type: unit variant, expected newtype variant");
                case VariantShape::Struct: return fail(v.end, "invalid type: unit variant, expected struct variant");
            }
        }
        if (v.type != Dom::Object) {
            if (streaming()) return fail(v.start, "expected value");
            return invalid_type(v, "string or map");
        }
        // Read whole, the object must hold exactly one member; read from the text, its first
        // member is read, and then the object must close.
        if (v.members.empty()) {
            if (streaming()) return fail(v.end, "expected value");
            return fail(v.start, "invalid value: map, expected map with a single key");
        }
        // When streaming, the check for a second member waits until the first has been read, so a
        // fault inside the first member is reported in preference to the extra one.
        if (v.members.size() != 1 && !streaming())
            return fail(v.start, "invalid value: map, expected map with a single key");
        const auto& m = v.members[0];
        std::size_t i = n.variant_index(m.key);
        if (i == Node::npos)
            return fail(m.key_end, fmt::format("unknown variant {}, expected {}", ticked_excerpt(m.key), one_of(n)));
        if (!content(n, i, out, m.value)) return false;
        if (v.members.size() != 1) {
            // Reading stopped in front of the comma.
            Pos at = v.members[1].comma;
            // Steps back from the comma on the same line: a comma recorded at column 7 gives
            // column 6.
            at.col -= 1;
            return fail(at, "expected value");
        }
        return true;
    }

    bool internal(const Node& n, void* out, const Dom& v) {
        const std::string expecting = "internally tagged enum " + std::string(n.name);
        if (v.type != Dom::Object && v.type != Dom::Array) return invalid_type(v, expecting);
        // Set before the tag is looked up and held until return, so everything nested in the
        // variant is read with the wording for whole content.
        Buffered whole(*this);
        // The tag: a member anywhere in the object, or the first element of the array.
        const Dom* t = nullptr;
        if (v.type == Dom::Array) {
            if (v.items.empty()) return fail(v.end, fmt::format("missing field `{}`", n.tag));
            t = &v.items[0];
        } else {
            // The scan doesn't stop at the first match, so a repeated tag is refused before any
            // variant is selected.
            for (const auto& m : v.members) {
                if (m.key != n.tag) continue;
                if (t) return fail(m.key_end, fmt::format("duplicate field `{}`", n.tag));
                t = &m.value;
            }
            if (!t) return fail(v.end, fmt::format("missing field `{}`", n.tag));
        }
        if (t->type != Dom::String) return invalid_type(*t, "variant identifier");
        std::size_t i = n.variant_index(t->s);
        if (i == Node::npos)
            return fail(t->end, fmt::format("unknown variant {}, expected {}", ticked_excerpt(t->s), one_of(n)));
        const VariantInfo& var = n.variants[i];
        if (v.type == Dom::Array) {
            // The elements after the tag are the variant's fields, in declaration order.
            switch (var.shape) {
                case VariantShape::Unit:
                    // Only the tag may be present: ["A", 5] fails with "invalid length 1, expected
                    // 0 elements in sequence". The check comes before the selection, so `out` is
                    // untouched in that case.
                    if (!no_more_elements(v, 1, 0)) return false;
                    select(n, out, i);
                    return true;
                case VariantShape::Struct:
                    return array_fields(var.fields, false, var.expecting, select(n, out, i), v, 1);
                case VariantShape::Newtype: {
                    // The payload type knows nothing of the tag, so it gets a copy of the array
                    // without it: ["A", 1, 2] is read as [1, 2]. The bracket positions are kept so
                    // that errors still point at the original array.
                    Dom rest;
                    rest.type = Dom::Array;
                    rest.start = v.start;
                    rest.end = v.end;
                    rest.items.assign(v.items.begin() + 1, v.items.end());
                    return read(var.payload(), var.payload_in(select(n, out, i)), rest);
                }
            }
            return false;
        }
        switch (var.shape) {
            // Members besides the tag are ignored for a unit variant, just as unknown fields are.
            case VariantShape::Unit: select(n, out, i); return true;
            case VariantShape::Struct: return fields(var.fields, false, var.expecting, select(n, out, i), v, n.tag);
            case VariantShape::Newtype: {
                Dom rest;
                rest.type = Dom::Object;
                rest.start = v.start;
                rest.end = v.end;
                // The tag has to be left out of the copy, since a payload such as a map would take
                // it for an entry of its own: {"t": "A", "x": 1} is read as {"x": 1}.
                for (const auto& m : v.members)
                    if (m.key != n.tag) rest.members.push_back(m);
                return read(var.payload(), var.payload_in(select(n, out, i)), rest);
            }
        }
        return false;
    }

    // Tries the variants in declaration order and keeps the first that reads without error, so a
    // permissive variant hides the ones after it. A rejected attempt may already have changed
    // `out`; the next variant makes its own selection. If none fits, one general message replaces
    // the individual errors.
    bool untagged(const Node& n, void* out, const Dom& v) {
        Buffered whole(*this);
        for (std::size_t i = 0; i < n.variants.size(); ++i)
            if (content(n, i, out, v)) return true;
        return fail(v.end, fmt::format("data did not match any variant of untagged enum {}", n.name));
    }
};

}  // namespace

// The whole text is parsed before any of it is matched to the type. A syntax error near the end is
// therefore reported ahead of a type error near the start, and leaves `out` untouched.
bool read_text(const Node& node, void* out, std::string_view text, std::string& error) {
    Dom dom;
    if (!detail::parse_dom(text, dom, error)) return false;
    Reader r(true);
    if (r.read(node, out, dom)) return true;
    // Only the reader's errors get their position here; a syntax error is returned just as
    // parse_dom wrote it.
    error = fmt::format("{} at line {} column {}", r.error, r.error_pos.line, r.error_pos.col);
    return false;
}

// Works as read_text does after parsing, but from a value already in memory. There is no text to
// point into, so the message goes out without a position.
bool read_value(const Node& node, void* out, const nlohmann::json& value, std::string& error) {
    Dom dom;
    if (!detail::dom_from_value(value, dom, error)) return false;
    Reader r(false);
    if (r.read(node, out, dom)) return true;
    error = std::move(r.error);
    return false;
}

// Parses without a target type. `out` is assigned only after the whole text has been accepted, so
// a failure keeps its old value.
bool parse(std::string_view text, nlohmann::json& out, std::string& error) {
    Dom dom;
    if (!detail::parse_dom(text, dom, error)) return false;
    out = detail::dom_to_value(dom);
    return true;
}

}  // namespace platform::json::engine
