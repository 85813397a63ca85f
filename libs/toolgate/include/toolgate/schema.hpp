// JSON Schemas of the MCP tools, computed from the reflection data of their parameter and
// result types. Pure: reads nothing but its arguments; the caller caches the result.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/reflect.hpp"

namespace toolgate::schema {

using platform::json::DataType;
using platform::json::Direction;
using platform::json::NamedType;
using platform::json::TypeCollection;

// A tool's reflected signature: its result and its parameters; a parameter without a
// description (the application handle) is dropped.
struct Signature {
    std::optional<DataType> result;
    std::vector<std::optional<DataType>> params;
};

struct ToolSchemas {
    nlohmann::json input;                  // object schema of the arguments
    std::optional<nlohmann::json> output;  // absent for a unit result
    bool output_wrapped = false;           // the output is {"result": ...}
};

// The input and output schemas of tool `tool`, or a failure text (argument count mismatch,
// or types the serialisation step refuses).
std::expected<ToolSchemas, std::string> from_reflected(std::string_view tool, const Signature& signature,
                                                       const TypeCollection& types,
                                                       const std::vector<std::string>& arg_names);

// A signature built from C++ types: `signature<R, Args...>(types)`; parameters of type
// `Skip` (the application handle) have no description.
struct Skip {};
template <class R, class... Args>
Signature signature(TypeCollection& types) {
    Signature s;
    if constexpr (!std::is_void_v<R>) s.result = platform::json::reflect<R>(types);
    else s.result = DataType::unit();
    auto param = [&]<class A>() -> std::optional<DataType> {
        if constexpr (std::is_same_v<A, Skip>) return std::nullopt;
        else return platform::json::reflect<A>(types);
    };
    (s.params.push_back(param.template operator()<Args>()), ...);
    (void)param;
    return s;
}

// ---- the converter's layers (exposed for tests) ----

// The state of one schema build.
struct Cx {
    struct Entry {
        std::string module_path;
        std::string name;
        DataType description;
    };
    std::vector<Entry> chain;  // named types being expanded in place, innermost last
    const TypeCollection* types = nullptr;
    nlohmann::json definitions = nlohmann::json::object();
    std::map<std::string, std::pair<std::string, std::string>> owners;  // definition name -> (module, name)
    Direction direction = Direction::Input;
    bool expand_in_place = true;
};

using Bindings = std::vector<std::pair<std::string, nlohmann::json>>;

inline constexpr int kMaxDepth = 64;

nlohmann::json convert(Cx& cx, const DataType& d, const Bindings& bindings, int depth);
nlohmann::json primitive(platform::json::Primitive p);
nlohmann::json fields_schema(Cx& cx, const platform::json::Fields& fields, const Bindings& bindings, int depth);
nlohmann::json tuple(Cx& cx, const std::vector<const DataType*>& elements, const Bindings& bindings, int depth);
nlohmann::json enum_schema(Cx& cx, const DataType& enumeration, const Bindings& bindings, int depth);
nlohmann::json named_ref(Cx& cx, const DataType& reference, const Bindings& bindings, int depth);
nlohmann::json named_body(Cx& cx, const NamedType& type, const Bindings& bindings, int depth);
nlohmann::json def_ref(Cx& cx, const NamedType& type, const DataType* replacement);
nlohmann::json attach_defs(Cx&& cx, nlohmann::json schema);
nlohmann::json describe(nlohmann::json schema, std::string_view doc);

}  // namespace toolgate::schema
