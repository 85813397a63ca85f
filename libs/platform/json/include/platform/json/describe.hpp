// Describing a C++ type once. A record, enumeration or wrapper type gets one specialisation of
// `description<T>`, written beside the type (T must be default-constructible):
//
//   namespace pj = platform::json;
//   template <> inline const auto pj::description<BreathCyclePattern> = pj::record<BreathCyclePattern>(
//       "BreathCyclePattern", "zeduv_data::data::breathing_patterns",
//       pj::field("inhale", &BreathCyclePattern::inhale).doc(" Seconds, fractions allowed."),
//       pj::field("hold_in", &BreathCyclePattern::hold_in));
//
//   record<T>(name, module, fields...)      named fields; .defaults() = every field may be absent
//   field(json_name, &T::member)            .or_default(): may be absent, keeps T{}'s value;
//                                           .doc(text). std::optional members read null (or absence) as empty.
//   wrapper<T>(name, module, &T::member)    one unnamed field, read and written as it; .transparent()
//   enumeration<E>(name, module, unit(E::A, "A").doc(...), ...)   a C++ enum of unit variants
//       .read_string(parse, message)   read from a JSON string by `parse` (string_view ->
//                          std::optional<E>); no value: the read fails with `message`
//   variants<T>(name, module, newtype<Alt>("Name"), struct_variant<Alt>("Name", field...),
//               unit_variant<Alt>("Name"))  T is (or derives from) std::variant<Alt...>, same order
//       newtype<Alt>("Name", &Alt::value)   the payload is that one member of Alt (lets two
//                          variants carry the same type, each in a struct of its own)
//       .tag("mode")       internally tagged: {"mode": "name", ...fields}
//       .untagged()        no name: the variants are tried in order, the first that reads wins
//       .rename_all(Case::Snake)   variant names written as snake_case (also Lower, Kebab, ...)
//       otherwise externally tagged: "Name" for a unit variant, {"Name": data} for the others
//   text_form<T, parse, format>(name, module, expecting)   a value written as one JSON string:
//                          parse (string_view -> std::optional<T>) reads it, format (const T&
//                          -> std::string) writes it; usable as a map key; described as a string
//   .read_through<R>() / .read_through<R>(convert)   read as R, then T(std::move(r)) or convert(r)
//   .doc(text)         doc text of the type (lines start with one space, joined by "\n")
//
// Reading, writing, the sorted value form, the reflection data (JSON Schema, TypeScript) are
// all derived from it. Standard types (bool, integers, float, double, std::string,
// std::optional, std::vector, std::array, std::map, nlohmann::json) need no description.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/json/node.hpp"

namespace platform::json {

template <class T>
struct Undescribed {};

// Specialise for each described type (see the top of this file).
template <class T>
inline constexpr Undescribed<T> description{};

template <class T>
inline constexpr bool is_described = !std::is_same_v<std::remove_cv_t<decltype(description<T>)>, Undescribed<T>>;

template <class T>
const Node& node_of();

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

template <class T>
void reset(void* p) {
    *static_cast<T*>(p) = T{};
}

template <class T>
constexpr Prim prim_of() {
    if constexpr (std::is_same_v<T, bool>) return Prim::Bool;
    else if constexpr (std::is_same_v<T, float>) return Prim::F32;
    else if constexpr (std::is_same_v<T, double>) return Prim::F64;
    else if constexpr (std::is_same_v<T, std::string>) return Prim::String;
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        static_assert(!std::is_same_v<T, char>, "char has no JSON form; use an integer type");
        if constexpr (sizeof(T) == 1) return Prim::I8;
        else if constexpr (sizeof(T) == 2) return Prim::I16;
        else if constexpr (sizeof(T) == 4) return Prim::I32;
        else return Prim::I64;
    } else {
        static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>, "no JSON form for this type");
        if constexpr (sizeof(T) == 1) return Prim::U8;
        else if constexpr (sizeof(T) == 2) return Prim::U16;
        else if constexpr (sizeof(T) == 4) return Prim::U32;
        else return Prim::U64;
    }
}

// The std::variant a described data enumeration is (or derives from).
template <class... A>
std::variant<A...>* variant_base(std::variant<A...>*);
template <class T>
using variant_of = std::remove_pointer_t<decltype(variant_base(static_cast<T*>(nullptr)))>;

template <class Alt, class V>
struct alt_index;
template <class Alt, class... A>
struct alt_index<Alt, std::variant<A...>> {
    static constexpr std::size_t value = [] {
        constexpr bool same[] = {std::is_same_v<Alt, A>...};
        std::size_t n = 0;
        for (bool s : same) {
            if (s) return n;
            ++n;
        }
        return n;
    }();
};

template <class V, class... Alt>
constexpr bool in_order() {
    constexpr std::size_t order[] = {alt_index<Alt, V>::value...};
    for (std::size_t i = 0; i < sizeof...(Alt); ++i)
        if (order[i] != i) return false;
    return true;
}

template <class V, std::size_t... I>
void* select_alt(V& v, std::size_t i, std::index_sequence<I...>) {
    void* out = nullptr;
    ((i == I ? (out = &v.template emplace<I>(), 0) : 0), ...);
    return out;
}

template <class T>
Node builtin_node();

}  // namespace detail

// ---- fields ----

template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
    std::string_view doc_text{};
    bool has_default = false;

    // Doc text, kept exactly (each line starts with one space).
    Field doc(std::string_view text) const {
        Field f = *this;
        f.doc_text = text;
        return f;
    }
    // The member may be absent when read; it then keeps the value of a value-initialised
    // record (its default member initialiser).
    Field or_default() const {
        Field f = *this;
        f.has_default = true;
        return f;
    }

    FieldInfo info() const {
        auto m = member;
        return FieldInfo{name, doc_text, has_default, &node_of<M>,
                         [m](void* o) -> void* { return &(static_cast<C*>(o)->*m); }};
    }
};

template <class C, class M>
Field<C, M> field(std::string_view name, M C::*member) {
    return Field<C, M>{name, member};
}

// ---- named types ----

// The description of a named type: holds its node; chained calls set its attributes.
template <class T>
class Described {
public:
    explicit Described(Node n) : node_(std::move(n)) {}
    const Node& node() const { return node_; }

    Described doc(std::string_view text) && {
        node_.doc = text;
        return std::move(*this);
    }
    // Records: every field may be absent; a missing one keeps the value of T{}.
    Described defaults() && {
        node_.container_default = true;
        return std::move(*this);
    }
    // Newtype records: marked transparent (read and written as the field either way).
    Described transparent() && {
        node_.transparent = true;
        return std::move(*this);
    }
    // Enumerations: internally tagged; the variant's name sits in member `name`.
    Described tag(std::string_view name) && {
        node_.tag = std::string(name);
        return std::move(*this);
    }
    Described untagged() && {
        node_.untagged = true;
        return std::move(*this);
    }
    Described rename_all(Case rule) && {
        node_.rule = rule;
        for (auto& v : node_.variants) v.written = apply_case(rule, v.name);
        return std::move(*this);
    }
    // Read as `R` and converted with `T(std::move(r))`, or with `convert` when given.
    template <class R>
    Described read_through() && {
        return std::move(*this).template read_through<R>(+[](R&& r) { return T(std::move(r)); });
    }
    // Unit enumerations: read from a JSON string by `parse`, a function of std::string_view
    // giving std::optional<T>; when it gives none the read fails with `message`. Written and
    // described by the variants' names as before.
    template <class F>
    Described read_string(F parse, std::string_view message) && {
        node_.read_string = [parse](void* out, std::string_view text) {
            std::optional<T> v = parse(text);
            if (!v) return false;
            *static_cast<T*>(out) = *v;
            return true;
        };
        node_.read_string_error = std::string(message);
        return std::move(*this);
    }
    template <class R, class F>
    Described read_through(F convert) && {
        node_.through = &node_of<R>;
        node_.read_through = [convert](void* out, bool (*read)(void*, void*), void* ctx) {
            R repr{};
            if (!read(ctx, &repr)) return false;
            *static_cast<T*>(out) = convert(std::move(repr));
            return true;
        };
        return std::move(*this);
    }

private:
    Node node_;
};

// A record with named fields (none for an empty record).
template <class T, class... F>
Described<T> record(std::string_view name, std::string_view module, F... fields) {
    Node n;
    n.kind = Kind::Record;
    n.name = name;
    n.module = module;
    n.expecting = "struct " + std::string(name);
    n.ops.reset = &detail::reset<T>;
    (n.fields.push_back(fields.info()), ...);
    return Described<T>(std::move(n));
}

// A record with exactly one unnamed field, read and written as that field.
template <class T, class M>
Described<T> wrapper(std::string_view name, std::string_view module, M T::*member) {
    Node n;
    n.kind = Kind::Newtype;
    n.name = name;
    n.module = module;
    n.expecting = "newtype struct " + std::string(name);
    n.ops.reset = &detail::reset<T>;
    n.inner = &node_of<M>;
    n.inner_get = [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); };
    return Described<T>(std::move(n));
}

// A value written as one JSON string: `text_form<T, parse, format>(...)` with the functions
// `std::optional<T> parse(std::string_view)` and `std::string format(const T&)`. A string that
// `parse` refuses fails with "invalid value: string \"…\", expected {expecting}", any other JSON
// value with "invalid type: …, expected {expecting}".
template <class T, auto Parse, auto Format>
Described<T> text_form(std::string_view name, std::string_view module, std::string_view expecting) {
    Node n;
    n.kind = Kind::Text;
    n.name = name;
    n.module = module;
    n.expecting = std::string(expecting);
    n.ops.reset = &detail::reset<T>;
    n.ops.parse = +[](void* out, std::string_view text) {
        std::optional<T> v = Parse(text);
        if (!v) return false;
        *static_cast<T*>(out) = std::move(*v);
        return true;
    };
    n.ops.format = +[](const void* p, std::string& out) { out.append(Format(*static_cast<const T*>(p))); };
    return Described<T>(std::move(n));
}

// ---- enumerations ----

// A unit variant of a C++ enum: `unit(ThemeMode::Dark, "Dark")`.
template <class E>
struct UnitValue {
    E value;
    std::string_view name;
    std::string_view doc_text{};
    UnitValue doc(std::string_view text) const {
        UnitValue u = *this;
        u.doc_text = text;
        return u;
    }
};
template <class E>
UnitValue<E> unit(E value, std::string_view name) {
    return {value, name};
}

// An enumeration of unit variants over a C++ enum type.
template <class E, class... U>
Described<E> enumeration(std::string_view name, std::string_view module, U... units) {
    static_assert(std::is_enum_v<E>);
    Node n;
    n.kind = Kind::Enum;
    n.name = name;
    n.module = module;
    n.expecting = "enum " + std::string(name);
    n.ops.reset = &detail::reset<E>;
    n.enum_size = sizeof(E);
    (n.enum_values.push_back(static_cast<std::int64_t>(units.value)), ...);
    (n.variants.push_back(VariantInfo{units.name, std::string(units.name), units.doc_text, VariantShape::Unit}), ...);
    return Described<E>(std::move(n));
}

// Variants of a std::variant-based enumeration; `Alt` is the alternative's C++ type.
template <class Alt>
struct VariantDesc {
    VariantInfo info;
    VariantDesc doc(std::string_view text) && {
        info.doc = text;
        return std::move(*this);
    }
};
// A variant without data (its alternative is an empty struct or std::monostate).
template <class Alt>
VariantDesc<Alt> unit_variant(std::string_view name) {
    return {VariantInfo{name, std::string(name), {}, VariantShape::Unit}};
}
// A variant with one unnamed field: the alternative itself is the payload.
template <class Alt>
VariantDesc<Alt> newtype(std::string_view name) {
    VariantInfo v{name, std::string(name), {}, VariantShape::Newtype};
    v.payload = &node_of<Alt>;
    return {std::move(v)};
}
// A variant with one unnamed field held as the one member `member` of the alternative: read,
// written and described as that member, so that two variants may carry the same type.
template <class Alt, class M>
VariantDesc<Alt> newtype(std::string_view name, M Alt::*member) {
    VariantInfo v{name, std::string(name), {}, VariantShape::Newtype};
    v.payload = &node_of<M>;
    v.payload_get = [member](void* alt) -> void* { return &(static_cast<Alt*>(alt)->*member); };
    return {std::move(v)};
}
// A variant with named fields, the fields of the alternative struct.
template <class Alt, class... F>
VariantDesc<Alt> struct_variant(std::string_view name, F... fields) {
    VariantInfo v{name, std::string(name), {}, VariantShape::Struct};
    (v.fields.push_back(fields.info()), ...);
    return {std::move(v)};
}

template <class T, class... Alt>
Described<T> variants(std::string_view name, std::string_view module, VariantDesc<Alt>... vs) {
    using V = detail::variant_of<T>;
    static_assert(sizeof...(Alt) == std::variant_size_v<V>, "describe every alternative, in order");
    static_assert(((detail::alt_index<Alt, V>::value < std::variant_size_v<V>)&&...));
    Node n;
    n.kind = Kind::Enum;
    n.name = name;
    n.module = module;
    n.expecting = "enum " + std::string(name);
    n.ops.reset = &detail::reset<T>;
    static_assert(detail::in_order<V, Alt...>(), "describe the variants in the order of the std::variant");
    (n.variants.push_back(std::move(vs.info)), ...);
    for (auto& v : n.variants) v.expecting = "struct variant " + std::string(name) + "::" + std::string(v.name);
    n.ops.index =
        +[](const void* p) -> std::size_t { return static_cast<const V*>(static_cast<const T*>(p))->index(); };
    n.ops.select = +[](void* p, std::size_t i) -> void* {
        V& v = *static_cast<V*>(static_cast<T*>(p));
        return detail::select_alt(v, i, std::make_index_sequence<std::variant_size_v<V>>{});
    };
    n.ops.alt = +[](const void* p) -> const void* {
        const V& v = *static_cast<const V*>(static_cast<const T*>(p));
        return std::visit([](const auto& a) -> const void* { return &a; }, v);
    };
    return Described<T>(std::move(n));
}

// ---- nodes of standard types ----

template <class T>
const Node& node_of() {
    if constexpr (is_described<T>) {
        return description<T>.node();
    } else {
        static const Node n = detail::builtin_node<T>();
        return n;
    }
}

namespace detail {

template <class T>
Node builtin_node() {
    Node n;
    n.ops.reset = &reset<T>;
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        n.kind = Kind::Any;
    } else if constexpr (is_optional<T>::value) {
        using U = typename T::value_type;
        n.kind = Kind::Optional;
        n.inner = &node_of<U>;
        n.ops.has = +[](const void* p) { return static_cast<const T*>(p)->has_value(); };
        n.ops.get = +[](const void* p) -> const void* { return &**static_cast<const T*>(p); };
        n.ops.emplace = +[](void* p) -> void* { return &static_cast<T*>(p)->emplace(); };
    } else if constexpr (is_vector<T>::value) {
        using U = typename T::value_type;
        n.kind = Kind::List;
        n.inner = &node_of<U>;
        n.ops.size = +[](const void* p) { return static_cast<const T*>(p)->size(); };
        n.ops.at = +[](const void* p, std::size_t i) -> const void* { return &(*static_cast<const T*>(p))[i]; };
        n.ops.push = +[](void* p) -> void* { return &static_cast<T*>(p)->emplace_back(); };
    } else if constexpr (is_array<T>::value) {
        using U = typename T::value_type;
        n.kind = Kind::List;
        n.inner = &node_of<U>;
        n.fixed_length = std::tuple_size_v<T>;
        n.ops.size = +[](const void*) { return std::tuple_size_v<T>; };
        n.ops.at = +[](const void* p, std::size_t i) -> const void* { return &(*static_cast<const T*>(p))[i]; };
        n.ops.at_mut = +[](void* p, std::size_t i) -> void* { return &(*static_cast<T*>(p))[i]; };
    } else if constexpr (is_map<T>::value) {
        using K = typename T::key_type;
        using V = typename T::mapped_type;
        n.kind = Kind::Map;
        n.key = &node_of<K>;
        n.inner = &node_of<V>;
        n.ops.new_key = +[]() -> void* { return new K{}; };
        n.ops.delete_key = +[](void* k) { delete static_cast<K*>(k); };
        n.ops.insert = +[](void* m, const void* k) -> void* {
            auto& slot = (*static_cast<T*>(m))[*static_cast<const K*>(k)];
            slot = V{};
            return &slot;
        };
        n.ops.for_each = +[](const void* m, void* ctx, void (*visit)(void*, const void*, const void*)) {
            for (const auto& [k, v] : *static_cast<const T*>(m)) visit(ctx, &k, &v);
        };
    } else {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>,
                      "no description: specialise platform::json::description<T> for this type "
                      "(or include the header that does)");
        n.kind = Kind::Prim;
        n.prim = prim_of<T>();
    }
    return n;
}

}  // namespace detail
}  // namespace platform::json
