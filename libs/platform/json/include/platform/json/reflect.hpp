// Reflection data: the type descriptions as plain data, for the JSON Schema converter and the
// TypeScript declarations of the pages. Built from the same descriptions the reader and
// writers use (describe.hpp), so a record's shape is never written twice.
//
// A type collection holds named types (name, module path, doc text, body, container
// attributes) keyed by their full path ("module::Name"). Descriptions refer to named types
// by that key. `resolve` is the serialisation-compatibility step: it turns a named type's body
// and attributes into the plain shape the JSON has in one direction (tags become fields,
// variant names take their case rule, defaults become optional fields when reading,
// read-through types stand for the records they are read as).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/describe.hpp"

namespace platform::json {

enum class Primitive : std::uint8_t {
    i8,
    i16,
    i32,
    i64,
    i128,
    isize,
    u8,
    u16,
    u32,
    u64,
    u128,
    usize,
    f16,
    f32,
    f64,
    f128,
    boolean,
    character,
    string,
};

// A value-semantic owning pointer (descriptions nest inside themselves).
template <class T>
class Box {
public:
    Box() = default;
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    explicit operator bool() const { return p_ != nullptr; }
    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_.get(); }
    T& operator*() { return *p_; }
    T* operator->() { return p_.get(); }

private:
    std::unique_ptr<T> p_;
};

// A key and a value: `true` or a text. "from" (read-through) also names the referred type's key.
struct Attribute {
    std::string key;
    std::variant<bool, std::string> value;
    std::string ref;  // full path of the referred type, for "from"
    friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct DataType;

struct FieldDef {
    Box<DataType> type;  // absent: the field is skipped
    std::string doc;
    bool optional = false;  // may be absent
    std::vector<Attribute> attributes;
};

struct NamedField {
    std::string name;
    FieldDef field;
};

struct Fields {
    enum class Form : std::uint8_t { Unit, Unnamed, Named };
    Form form = Form::Named;
    std::vector<FieldDef> unnamed;
    std::vector<NamedField> named;
};

struct Variant {
    Fields fields;
    std::string doc;
    bool skip = false;
};

struct GenericArgument;

struct DataType {
    enum class Kind : std::uint8_t {
        Primitive,
        List,
        Map,
        Struct,
        Enum,
        Tuple,
        Nullable,
        Intersection,
        Generic,
        Reference
    };
    enum class Ref : std::uint8_t { Opaque, Plain, InPlace, Back };

    Kind kind = Kind::Tuple;
    Primitive primitive = Primitive::boolean;
    std::vector<DataType> items;  // List: [element]; Map: [key, value]; Tuple, Intersection: members; Nullable: [inner]
    std::optional<std::size_t> length;                      // List of fixed length
    bool unique = false;                                    // List that is a set
    Fields fields;                                          // Struct
    std::vector<std::pair<std::string, Variant>> variants;  // Enum
    std::string generic;                                    // Generic: the parameter's name
    Ref ref = Ref::Opaque;                                  // Reference
    std::string key;                                        // Reference (named): the full path
    std::vector<GenericArgument> generics;                  // Reference (plain): generic arguments
    Box<DataType> in_place;                                 // Reference (in place): what to expand

    static DataType primitive_of(Primitive p);
    static DataType reference(std::string key);
    static DataType unit();                     // the empty tuple
    static DataType literal(std::string text);  // an enumeration of one variant without fields
    bool is_literal() const;
};

// A generic parameter's name and the type given for it. (A struct, not a std::pair: clang cannot
// check a pair's default constructor while the type it holds is still being defined.)
struct GenericArgument {
    std::string name;
    DataType type;
};

inline DataType DataType::unit() { return {}; }

struct NamedType {
    std::string name;
    std::string module_path;
    std::string doc;
    std::optional<DataType> body;  // absent: declared, not described
    std::vector<std::string> generics;
    std::vector<Attribute> attributes;

    std::string full_path() const { return module_path + "::" + name; }
    const Attribute* attribute(std::string_view key) const;
};

class TypeCollection {
public:
    const NamedType* find(const std::string& key) const;
    NamedType* find(const std::string& key);
    // Adds a type; false when its key is already there (the first stays).
    bool insert(NamedType type);
    // Keys in the order the types were registered.
    const std::vector<std::string>& keys() const { return order_; }
    std::size_t size() const { return order_.size(); }

private:
    std::map<std::string, NamedType> types_;
    std::vector<std::string> order_;
};

// The description of a use of `node`'s type, registering every named type it reaches.
DataType describe_node(TypeCollection& types, const Node& node);

template <class T>
struct Reflect {
    static DataType get(TypeCollection& types) { return describe_node(types, node_of<T>()); }
};
template <>
struct Reflect<void> {
    static DataType get(TypeCollection&) { return DataType::unit(); }
};
// std::expected<T, E>: the named generic type "expected" of module "std" (no body).
inline constexpr std::string_view kResultModule = "std";
inline constexpr std::string_view kResultName = "expected";
DataType result_reference(TypeCollection& types, DataType ok, DataType err);
template <class T, class E>
struct Reflect<std::expected<T, E>> {
    static DataType get(TypeCollection& types) {
        return result_reference(types, Reflect<T>::get(types), Reflect<E>::get(types));
    }
};

// The description of T (a reference for named types); registers T and what it refers to.
template <class T>
DataType reflect(TypeCollection& types) {
    return Reflect<T>::get(types);
}

// Registers a named type T and returns its registered description.
template <class T>
const NamedType& definition(TypeCollection& types) {
    static_assert(is_described<T>);
    DataType d = describe_node(types, node_of<T>());
    return *types.find(d.key);
}

// ---- the serialisation-compatibility step ----

enum class Direction : std::uint8_t { Input, Output };

// Checks that every type of the collection can be written and read as its attributes say;
// the error names the first that cannot.
std::expected<void, std::string> check_types(const TypeCollection& types);

// The body of a named type as its JSON looks in `dir` (`types` is used to classify payloads).
std::optional<DataType> resolve_body(const NamedType& type, Direction dir, const TypeCollection& types);

// TypeScript declarations of every named type of the collection, in registration order,
// in the form the core writes.
std::string typescript(const TypeCollection& types);

}  // namespace platform::json
