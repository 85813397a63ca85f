// The writers: compact text, pretty text (two spaces per level, ": " between key and value)
// and the in-memory values: the sorted one, whose objects list their members in ascending byte
// order, and the ordered one, whose objects keep the order in which the text lists them.
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "dom.hpp"
#include "platform/json/engine.hpp"

namespace platform::json {
namespace detail {
namespace {

// Lays out the shortest digits of a number: plain decimal while the decimal exponent `kk`
// (value in [10^(kk-1), 10^kk)) stays within [low, high], scientific otherwise.
void layout(bool neg, std::string_view digits, int kk, int low, int high, std::string& out) {
    // Expects digits without a point or leading zeros, and at least one of them. `high` still
    // counts as plain, while a kk equal to `low` already goes to scientific form.
    if (neg) out.push_back('-');
    const int len = static_cast<int>(digits.size());
    // For 1234e7 there are 4 digits and kk is 11, so seven zeros are appended. The `.0` keeps the
    // number recognisable as a float.
    if (kk >= len && kk <= high) {  // 1234e7 -> 12340000000.0
        out.append(digits);
        out.append(static_cast<std::size_t>(kk - len), '0');
        out.append(".0");
    } else if (kk > 0 && kk <= high) {  // 1234e-2 -> 12.34
        out.append(digits.substr(0, static_cast<std::size_t>(kk)));
        out.push_back('.');
        out.append(digits.substr(static_cast<std::size_t>(kk)));
    } else if (kk > low && kk <= 0) {  // 1234e-6 -> 0.001234
        out.append("0.");
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits);
    } else {  // 1e30, 1.234e33, 1e-7
        // One digit stands before the point, so the exponent is kk - 1. It carries no plus sign
        // and no padding.
        out.push_back(digits[0]);
        if (len > 1) {
            out.push_back('.');
            out.append(digits.substr(1));
        }
        out.push_back('e');
        out.append(std::to_string(kk - 1));
    }
}

// Lets to_chars find the shortest digits that read back to the same value, then takes its
// scientific text apart and lays it out anew. Running on F itself matters: the float 0.1 gives
// `0.1`, where a widened double would give many more digits.
template <class F>
void format_float(F v, int low, int high, std::string& out) {
    // JSON has no form for infinities or NaN.
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    // Zero compares equal to negative zero, so the sign has to be asked for separately.
    if (v == 0) {
        out.append(std::signbit(v) ? "-0.0" : "0.0");
        return;
    }
    // The shortest scientific form of a double needs well under 64 characters, so the call can't
    // run out of room.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // "-1.2345e+07"
    bool neg = sci[0] == '-';
    if (neg) sci.remove_prefix(1);
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exp10 = 0;
    // from_chars rejects a leading plus, so that is stepped over along with the `e`, while a minus
    // is left for it to read.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
    // "1.2345e+07" gives the digits 12345 and exponent 7, so kk is 8 and the result is 12345000.0.
    layout(neg, digits, exp10 + 1, low, high, out);
}

}  // namespace

// For double, 1e15 has kk 16 and prints as 1000000000000000.0, while 1e16 prints as `1e16`. At the
// small end 1e-5 prints as 0.00001 and 1e-6 stays scientific.
void format_f64(double v, std::string& out) { format_float(v, -5, 16, out); }
// The float bounds differ: 1e12 is the largest power of ten in plain form and 1e-6 the smallest.
void format_f32(float v, std::string& out) { format_float(v, -6, 13, out); }

// Appends the text in quotes. Stretches that need no escape are copied in one piece, and a special
// byte first flushes the stretch before it.
void write_escaped(std::string_view s, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the stretch not yet copied.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up aren't negative and taken for control characters.
        // UTF-8 sequences pass through unchanged and unchecked.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    // The stretch after the last escape, or the whole text if there was none.
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

}  // namespace detail

namespace engine {
namespace {

// Copying the bytes puts no demand on the alignment or declared type of the memory, which matters
// for enums read as plain integers.
template <class T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Widens with the sign kept, so the result can be compared with the 64-bit enum_values. A size
// other than 1, 2 or 4 reads eight bytes.
std::int64_t load_signed(const void* p, std::size_t size) {
    switch (size) {
        case 1: return load<std::int8_t>(p);
        case 2: return load<std::int16_t>(p);
        case 4: return load<std::int32_t>(p);
        default: return load<std::int64_t>(p);
    }
}

// A non-zero enum_size marks a plain C++ enum, whose stored number is searched for in enum_values:
// with {10, 20} a stored 20 gives index 1. Otherwise ops.index tells which alternative is held.
std::size_t variant_held(const Node& n, const void* p) {
    if (!n.enum_size) return n.ops.index(p);
    std::int64_t v = load_signed(p, n.enum_size);
    for (std::size_t i = 0; i < n.enum_values.size(); ++i)
        if (n.enum_values[i] == v) return i;
    // A number outside enum_values falls back to the first variant.
    return 0;
}

// A map key as text.
std::string key_text(const Node& n, const void* p) {
    // Object keys must be strings in JSON, so numbers and booleans become their text. The result
    // is not yet escaped; kinds without a case here give an empty key.
    switch (n.kind) {
        case Kind::Prim:
            switch (n.prim) {
                case Prim::String: return *static_cast<const std::string*>(p);
                case Prim::Bool: return *static_cast<const bool*>(p) ? "true" : "false";
                case Prim::I8: return std::to_string(load<std::int8_t>(p));
                case Prim::I16: return std::to_string(load<std::int16_t>(p));
                case Prim::I32: return std::to_string(load<std::int32_t>(p));
                case Prim::I64: return std::to_string(load<std::int64_t>(p));
                case Prim::U8: return std::to_string(load<std::uint8_t>(p));
                case Prim::U16: return std::to_string(load<std::uint16_t>(p));
                case Prim::U32: return std::to_string(load<std::uint32_t>(p));
                case Prim::U64: return std::to_string(load<std::uint64_t>(p));
                default: return {};
            }
        // The accessor takes a mutable pointer, hence the cast; the object is only read here.
        case Kind::Newtype: return key_text(n.inner(), n.inner_get(const_cast<void*>(p)));
        case Kind::Text: {
            std::string out;
            n.ops.format(p, out);
            return out;
        }
        // The written name alone makes the key, whatever the variant may hold.
        case Kind::Enum: return n.variants[variant_held(n, p)].written;
        default: return {};
    }
}

// Writes text. Objects and arrays go through open/next/close so that compact and pretty
// forms share one walk.
class TextWriter {
public:
    // Text is appended to `out`, which must outlive the writer; what it already holds is kept.
    TextWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    // The node says how the untyped pointer is read, so p must point to an object of exactly the
    // type n describes. Nothing checks this.
    void value(const Node& n, const void* p) {
        switch (n.kind) {
            case Kind::Prim: prim(n.prim, p); return;
            case Kind::Any: any(*static_cast<const nlohmann::json*>(p)); return;
            case Kind::Optional:
                if (n.ops.has(p)) value(n.inner(), n.ops.get(p));
                else out_.append("null");
                return;
            case Kind::List: {
                const std::size_t size = n.ops.size(p);
                const Node& e = n.inner();
                open('[');
                for (std::size_t i = 0; i < size; ++i) {
                    next(i == 0);
                    value(e, n.ops.at(p, i));
                }
                close(']', size == 0);
                return;
            }
            case Kind::Map: {
                open('{');
                // The callback captures nothing, so the writer, both nodes and the comma state
                // reach it through this struct.
                struct Ctx {
                    TextWriter* w;
                    const Node* k;
                    const Node* v;
                    bool first;
                } ctx{this, &n.key(), &n.inner(), true};
                n.ops.for_each(p, &ctx, [](void* c, const void* k, const void* v) {
                    auto* x = static_cast<Ctx*>(c);
                    x->w->member(key_text(*x->k, k), x->first);
                    x->first = false;
                    x->w->value(*x->v, v);
                });
                // `first` is still true if no entry came, which makes close print `{}` without a
                // line break.
                close('}', ctx.first);
                return;
            }
            case Kind::Newtype: value(n.inner(), n.inner_get(const_cast<void*>(p))); return;
            // key_text has the value formatted, and the escaping is added here because a formatted
            // text may hold any character.
            case Kind::Text: detail::write_escaped(key_text(n, p), out_); return;
            case Kind::Record: {
                open('{');
                bool first = true;
                fields(n.fields, p, first);
                close('}', first);
                return;
            }
            case Kind::Enum: enumeration(n, p); return;
        }
    }

private:
    std::string& out_;
    bool pretty_;
    // Raised by open and lowered by close, so the two must be paired on every path.
    int depth_ = 0;

    void indent() {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    void open(char c) {
        out_.push_back(c);
        ++depth_;
    }
    // Goes before each element or member: a comma unless it is the first, then in pretty form a
    // new line.
    void next(bool first) {
        if (!first) out_.push_back(',');
        if (pretty_) indent();
    }
    // The depth drops before the line break, so the bracket lines up with the line that opened it.
    // An empty container stays on one line.
    void close(char c, bool empty) {
        --depth_;
        if (pretty_ && !empty) indent();
        out_.push_back(c);
    }
    void member(std::string_view key, bool first) {
        next(first);
        detail::write_escaped(key, out_);
        out_.append(pretty_ ? ": " : ":");
    }

    // `first` is shared with the caller, so members can follow others already written, such as a
    // tag, with the right comma.
    void fields(const std::vector<FieldInfo>& fs, const void* obj, bool& first) {
        for (const auto& f : fs) {
            member(f.name, first);
            first = false;
            value(f.type(), f.get(const_cast<void*>(obj)));
        }
    }

    // The members of a payload merged into an internally tagged object.
    void merged(const Node& n, const void* p, bool& first) {
        // Writes members without braces, since the caller has opened the object and written the
        // tag. Newtypes are looked through until a record or map is reached.
        switch (n.kind) {
            case Kind::Record: fields(n.fields, p, first); return;
            case Kind::Newtype: merged(n.inner(), n.inner_get(const_cast<void*>(p)), first); return;
            case Kind::Map: {
                struct Ctx {
                    TextWriter* w;
                    const Node* k;
                    const Node* v;
                    bool* first;
                } ctx{this, &n.key(), &n.inner(), &first};
                n.ops.for_each(p, &ctx, [](void* c, const void* k, const void* v) {
                    auto* x = static_cast<Ctx*>(c);
                    x->w->member(key_text(*x->k, k), *x->first);
                    *x->first = false;
                    x->w->value(*x->v, v);
                });
                return;
            }
            default: return;  // not representable beside a tag; such types are refused by the reflection step
        }
    }

    // Writes the variant by its tagging, tested in the order untagged, internal, external.
    // value_of and resolve_enum use the same order, and the three must stay in step for the text,
    // the in-memory values and the declared types to agree.
    void enumeration(const Node& n, const void* p) {
        const std::size_t i = variant_held(n, p);
        const VariantInfo& var = n.variants[i];
        // A plain C++ enum has no alternative to point to, so its variants must be units; the
        // other shapes read through `alt`.
        const void* alt = n.enum_size ? nullptr : n.ops.alt(p);
        if (n.untagged) {
            switch (var.shape) {
                case VariantShape::Unit: out_.append("null"); return;
                case VariantShape::Newtype: value(var.payload(), var.payload_in(alt)); return;
                case VariantShape::Struct: {
                    open('{');
                    bool first = true;
                    fields(var.fields, alt, first);
                    close('}', first);
                    return;
                }
            }
        }
        if (!n.tag.empty()) {
            open('{');
            member(n.tag, true);
            detail::write_escaped(var.written, out_);
            // The tag is already there, so what follows must begin with a comma.
            bool first = false;
            if (var.shape == VariantShape::Struct) fields(var.fields, alt, first);
            else if (var.shape == VariantShape::Newtype) merged(var.payload(), var.payload_in(alt), first);
            close('}', false);
            return;
        }
        // Externally tagged: a unit is just its name, as in `"Name"`, and a payload gives
        // `{"Name":...}`.
        if (var.shape == VariantShape::Unit) {
            detail::write_escaped(var.written, out_);
            return;
        }
        open('{');
        member(var.written, true);
        if (var.shape == VariantShape::Newtype) {
            value(var.payload(), var.payload_in(alt));
        } else {
            open('{');
            bool first = true;
            fields(var.fields, alt, first);
            close('}', first);
        }
        close('}', false);
    }

    void prim(Prim k, const void* p) {
        switch (k) {
            case Prim::Bool: out_.append(*static_cast<const bool*>(p) ? "true" : "false"); return;
            case Prim::F32: detail::format_f32(*static_cast<const float*>(p), out_); return;
            case Prim::F64: detail::format_f64(*static_cast<const double*>(p), out_); return;
            case Prim::String: detail::write_escaped(*static_cast<const std::string*>(p), out_); return;
            // fmt prints signed and unsigned char as numbers, so the 8-bit cases need no widening.
            case Prim::I8: fmt::format_to(std::back_inserter(out_), "{}", load<std::int8_t>(p)); return;
            case Prim::I16: fmt::format_to(std::back_inserter(out_), "{}", load<std::int16_t>(p)); return;
            case Prim::I32: fmt::format_to(std::back_inserter(out_), "{}", load<std::int32_t>(p)); return;
            case Prim::I64: fmt::format_to(std::back_inserter(out_), "{}", load<std::int64_t>(p)); return;
            case Prim::U8: fmt::format_to(std::back_inserter(out_), "{}", load<std::uint8_t>(p)); return;
            case Prim::U16: fmt::format_to(std::back_inserter(out_), "{}", load<std::uint16_t>(p)); return;
            case Prim::U32: fmt::format_to(std::back_inserter(out_), "{}", load<std::uint32_t>(p)); return;
            case Prim::U64: fmt::format_to(std::back_inserter(out_), "{}", load<std::uint64_t>(p)); return;
        }
    }

public:
    // Works for the sorted and the ordered JSON type alike, as the members are taken in the
    // container's own order.
    template <class J>
    void any(const J& v) {
        using T = nlohmann::json::value_t;
        switch (v.type()) {
            // Binary data and discarded values have no JSON form and become null.
            case T::null:
            case T::discarded:
            case T::binary: out_.append("null"); return;
            case T::boolean: out_.append(v.template get<bool>() ? "true" : "false"); return;
            case T::number_integer:
                fmt::format_to(std::back_inserter(out_), "{}", v.template get<std::int64_t>());
                return;
            case T::number_unsigned:
                fmt::format_to(std::back_inserter(out_), "{}", v.template get<std::uint64_t>());
                return;
            case T::number_float: detail::format_f64(v.template get<double>(), out_); return;
            case T::string: detail::write_escaped(v.template get_ref<const std::string&>(), out_); return;
            case T::array: {
                open('[');
                bool first = true;
                for (const auto& e : v) {
                    next(first);
                    first = false;
                    any(e);
                }
                close(']', first);
                return;
            }
            case T::object: {
                open('{');
                bool first = true;
                for (const auto& [k, e] : v.items()) {
                    member(k, first);
                    first = false;
                    any(e);
                }
                close('}', first);
                return;
            }
        }
    }
};

// Gives null for infinities and NaN, as format_float does in text.
template <class J>
J number(double d) {
    return std::isfinite(d) ? J(d) : J(nullptr);
}

// Declared ahead because the helpers below and value_of call each other.
template <class J>
J value_of(const Node& n, const void* p);

template <class J>
void value_fields(const std::vector<FieldInfo>& fs, const void* obj, J& o) {
    // Assignment by key means that a name already in the object gets its value replaced. In an
    // ordered object new names go to the end.
    for (const auto& f : fs) o[std::string(f.name)] = value_of<J>(f.type(), f.get(const_cast<void*>(obj)));
}

// The counterpart of TextWriter::merged; both must accept the same kinds, or the value and the
// text would differ.
template <class J>
void value_merged(const Node& n, const void* p, J& o) {
    switch (n.kind) {
        case Kind::Record: value_fields(n.fields, p, o); return;
        case Kind::Newtype: value_merged(n.inner(), n.inner_get(const_cast<void*>(p)), o); return;
        case Kind::Map: {
            J m = value_of<J>(n, p);
            for (auto& [k, e] : m.items()) o[k] = e;
            return;
        }
        default: return;
    }
}

// The in-memory value of either kind: J decides whether objects sort their members or keep the
// order in which they are written here, which is the order of the text.
template <class J>
J value_of(const Node& n, const void* p) {
    switch (n.kind) {
        case Kind::Prim:
            switch (n.prim) {
                case Prim::Bool: return *static_cast<const bool*>(p);
                // The float is widened here, so 0.1f is held as 0.10000000149011612, while
                // write_text prints the float itself as `0.1`.
                case Prim::F32: return number<J>(static_cast<double>(*static_cast<const float*>(p)));
                case Prim::F64: return number<J>(*static_cast<const double*>(p));
                case Prim::String: return *static_cast<const std::string*>(p);
                case Prim::I8: return load<std::int8_t>(p);
                case Prim::I16: return load<std::int16_t>(p);
                case Prim::I32: return load<std::int32_t>(p);
                case Prim::I64: return load<std::int64_t>(p);
                case Prim::U8: return load<std::uint8_t>(p);
                case Prim::U16: return load<std::uint16_t>(p);
                case Prim::U32: return load<std::uint32_t>(p);
                case Prim::U64: return load<std::uint64_t>(p);
            }
            return nullptr;
        // The source is a sorted value, so its members arrive in byte order even if J keeps
        // insertion order.
        case Kind::Any: return J(*static_cast<const nlohmann::json*>(p));
        case Kind::Optional: return n.ops.has(p) ? value_of<J>(n.inner(), n.ops.get(p)) : J(nullptr);
        case Kind::List: {
            // A default J would be null, so an empty list needs this to come out as `[]`; the
            // objects below start the same way.
            J a = J::array();
            const std::size_t size = n.ops.size(p);
            for (std::size_t i = 0; i < size; ++i) a.push_back(value_of<J>(n.inner(), n.ops.at(p, i)));
            return a;
        }
        case Kind::Map: {
            J o = J::object();
            struct Ctx {
                J* o;
                const Node* k;
                const Node* v;
            } ctx{&o, &n.key(), &n.inner()};
            n.ops.for_each(p, &ctx, [](void* c, const void* k, const void* v) {
                auto* x = static_cast<Ctx*>(c);
                (*x->o)[key_text(*x->k, k)] = value_of<J>(*x->v, v);
            });
            return o;
        }
        case Kind::Newtype: return value_of<J>(n.inner(), n.inner_get(const_cast<void*>(p)));
        case Kind::Text: return key_text(n, p);
        case Kind::Record: {
            J o = J::object();
            value_fields(n.fields, p, o);
            return o;
        }
        case Kind::Enum: {
            const std::size_t i = variant_held(n, p);
            const VariantInfo& var = n.variants[i];
            const void* alt = n.enum_size ? nullptr : n.ops.alt(p);
            // Runs just where a payload is wanted, because `alt` is null for plain C++ enums and
            // must not be read for them.
            auto content = [&]() -> J {
                if (var.shape == VariantShape::Newtype) return value_of<J>(var.payload(), var.payload_in(alt));
                J o = J::object();
                value_fields(var.fields, alt, o);
                return o;
            };
            if (n.untagged) return var.shape == VariantShape::Unit ? J(nullptr) : content();
            if (!n.tag.empty()) {
                J o = J::object();
                // Set before the other members, so that the ordered form lists the tag first, as
                // the text does.
                o[n.tag] = var.written;
                if (var.shape == VariantShape::Struct) value_fields(var.fields, alt, o);
                else if (var.shape == VariantShape::Newtype) value_merged(var.payload(), var.payload_in(alt), o);
                return o;
            }
            if (var.shape == VariantShape::Unit) return var.written;
            J o = J::object();
            o[var.written] = content();
            return o;
        }
    }
    return nullptr;
}

}  // namespace

// Appends to `out`. Each call makes its own writer, so the indentation starts at zero.
void write_text(const Node& node, const void* value, std::string& out, bool pretty) {
    TextWriter(out, pretty).value(node, value);
}

// Both overloads print a finished value without any node, using the same layout, escaping and
// float rules as write_text.
void dump(const nlohmann::json& value, std::string& out, bool pretty) { TextWriter(out, pretty).any(value); }
void dump(const nlohmann::ordered_json& value, std::string& out, bool pretty) { TextWriter(out, pretty).any(value); }

// The two functions share one walk and differ in J alone: this one sorts members by name, the next
// keeps them in the order of the text.
nlohmann::json write_value(const Node& n, const void* p) { return value_of<nlohmann::json>(n, p); }
nlohmann::ordered_json write_ordered_value(const Node& n, const void* p) {
    return value_of<nlohmann::ordered_json>(n, p);
}

}  // namespace engine
}  // namespace platform::json
