// The run-time form of a type description: one `Node` per C++ type, built once from the
// type's description and read by the reader, the writers and the reflection data.
// This header stays free of <expected> so that the engine also builds with older compilers
// (the fuzz target is built with clang).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {

// Scalar kinds the engine reads and writes.
enum class Prim : std::uint8_t { Bool, I8, I16, I32, I64, U8, U16, U32, U64, F32, F64, String };

enum class Kind : std::uint8_t {
    Prim,      // bool, integers, floating point, string
    Optional,  // std::optional<T>: null or the value
    List,      // std::vector<T>
    Map,       // std::map<K, V>, written as an object
    Record,    // named fields (also a record without fields)
    Newtype,   // a record with exactly one unnamed field, read and written as that field
    Enum,      // unit-only C++ enum, or a std::variant of alternatives
    Any,       // nlohmann::json: any JSON value
    Text,      // a value read from and written as one JSON string by the type's own functions
};

// How variant names are written (the name as declared is PascalCase).
enum class Case : std::uint8_t { Keep, Lower, Upper, Snake, Kebab, Camel, ScreamingSnake };

// The text of a case rule as the reflection data names it ("snake_case", ...).
std::string_view case_name(Case rule);
// `name` converted by `rule`.
std::string apply_case(Case rule, std::string_view name);

struct Node;
using NodeFn = const Node& (*)();

struct FieldInfo {
    std::string_view name;  // the JSON member name
    std::string_view doc;
    bool has_default = false;  // may be absent when read; keeps the record's default value
    NodeFn type = nullptr;
    std::function<void*(void*)> get;  // the member inside a record object
};

enum class VariantShape : std::uint8_t { Unit, Newtype, Struct };

struct VariantInfo {
    std::string_view name;  // as declared
    std::string written;    // after the case rule
    std::string_view doc;
    VariantShape shape = VariantShape::Unit;
    NodeFn payload = nullptr;  // Newtype: the one unnamed field
    // Newtype whose alternative wraps its payload as its one member: that member inside the
    // alternative (empty: the alternative itself is the payload).
    std::function<void*(void*)> payload_get;
    std::vector<FieldInfo> fields;  // Struct: the named fields
    std::string expecting;          // "struct variant E::V"

    // The payload of a Newtype variant whose alternative object is `alt`.
    void* payload_in(void* alt) const { return payload_get ? payload_get(alt) : alt; }
    const void* payload_in(const void* alt) const { return payload_in(const_cast<void*>(alt)); }
};

// Type-erased operations on a value of the node's C++ type.
struct Ops {
    void (*reset)(void*) = nullptr;  // assign a value-initialised object
    // Optional
    bool (*has)(const void*) = nullptr;
    const void* (*get)(const void*) = nullptr;
    void* (*emplace)(void*) = nullptr;
    // List
    std::size_t (*size)(const void*) = nullptr;
    const void* (*at)(const void*, std::size_t) = nullptr;
    void* (*push)(void*) = nullptr;
    // Map: keys are read into a temporary key object, then inserted (last one wins)
    void* (*new_key)() = nullptr;
    void (*delete_key)(void*) = nullptr;
    void* (*insert)(void* map, const void* key) = nullptr;
    void (*for_each)(const void* map, void* ctx, void (*visit)(void*, const void*, const void*)) = nullptr;
    // List of fixed length (std::array): element i, writable
    void* (*at_mut)(void*, std::size_t) = nullptr;
    // Text: parse a string into the value (false: not a valid text), write the value's text
    bool (*parse)(void*, std::string_view) = nullptr;
    void (*format)(const void*, std::string&) = nullptr;
    // Enum
    std::size_t (*index)(const void*) = nullptr;    // the variant held
    void* (*select)(void*, std::size_t) = nullptr;  // hold variant i (value-initialised); its payload
    const void* (*alt)(const void*) = nullptr;      // the payload of the variant held
};

struct Node {
    Kind kind = Kind::Prim;
    Prim prim = Prim::Bool;
    Ops ops;

    // Named types (Record, Newtype, Enum).
    std::string_view name;
    std::string_view module;
    std::string_view doc;
    std::string expecting;  // what the reader names in "invalid type: {}, expected {}"

    NodeFn inner = nullptr;        // Optional, List, Map (value), Newtype (field)
    NodeFn key = nullptr;          // Map
    std::size_t fixed_length = 0;  // List: an array of exactly this many elements (0: any number)

    // Record
    std::vector<FieldInfo> fields;
    bool container_default = false;  // every field may be absent

    // Newtype
    bool transparent = false;
    std::function<void*(void*)> inner_get;

    // Enum
    std::vector<VariantInfo> variants;
    std::string tag;  // internally tagged when not empty
    bool untagged = false;
    Case rule = Case::Keep;
    // Unit-only C++ enums: the size of the enum type and the value of each variant.
    std::uint8_t enum_size = 0;
    std::vector<std::int64_t> enum_values;

    // Read-through: the value is read as `through` and converted. `read_through` makes the
    // companion value, lets `read` fill it, and converts it into `out`.
    NodeFn through = nullptr;
    std::function<bool(void* out, bool (*read)(void* ctx, void* repr), void* ctx)> read_through;

    // Unit enumerations read from a JSON string by a function of their own: `read_string` sets
    // `out` and returns true, or returns false and the read fails with `read_string_error`.
    std::function<bool(void* out, std::string_view text)> read_string;
    std::string read_string_error;

    // Index of the field or variant with this JSON name, or npos.
    std::size_t field_index(std::string_view json_name) const;
    std::size_t variant_index(std::string_view written) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

}  // namespace platform::json
