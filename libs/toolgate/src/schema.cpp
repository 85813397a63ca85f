// The schema converter: reflected type descriptions to JSON Schema (2020-12 keywords, no
// "$schema"). Named types are expanded in place in input schemas and entered once under
// "$defs" in output schemas; enumerations are handed to `enum_schema`.
#include "toolgate/schema.hpp"

#include <fmt/format.h>

#include "toolgate/schema_util.hpp"

namespace toolgate::schema {

using platform::json::Fields;
using platform::json::Primitive;
using json = nlohmann::json;
using Kind = DataType::Kind;

namespace {

// An empty schema accepts any value. It is also what the converter falls back to when it cannot
// resolve a type or goes too deep.
json empty_object() { return json::object(); }
json null_type() { return json{{"type", "null"}}; }

bool is_std_result(const NamedType& t) {
    return t.name == platform::json::kResultName && t.module_path == platform::json::kResultModule;
}

bool is_json_value(const NamedType& t) { return t.name == "Value" && t.module_path.starts_with("platform::json"); }

// White space at both ends, Unicode white space included.
std::string_view trim(std::string_view s) {
    // Gives the byte length of the white space character at the front, or 0, which ends the loop
    // below. Whole UTF-8 sequences are compared, so no character is cut in half.
    auto space_at_front = [](std::string_view v) -> std::size_t {
        if (v.empty()) return 0;
        unsigned char c = static_cast<unsigned char>(v[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        if (v.starts_with("\xC2\x85") || v.starts_with("\xC2\xA0")) return 2;
        if (v.starts_with("\xE3\x80\x80") || v.starts_with("\xE2\x80\xA8") || v.starts_with("\xE2\x80\xA9") ||
            v.starts_with("\xE2\x80\xAF") || v.starts_with("\xE2\x81\x9F") || v.starts_with("\xE1\x9A\x80"))
            return 3;
        if (v.size() >= 3 && static_cast<unsigned char>(v[0]) == 0xE2 && static_cast<unsigned char>(v[1]) == 0x80 &&
            static_cast<unsigned char>(v[2]) >= 0x80 && static_cast<unsigned char>(v[2]) <= 0x8A)
            return 3;
        return 0;
    };
    auto space_at_back = [](std::string_view v) -> std::size_t {
        if (v.empty()) return 0;
        unsigned char c = static_cast<unsigned char>(v.back());
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        if (v.ends_with("\xC2\x85") || v.ends_with("\xC2\xA0")) return 2;
        if (v.ends_with("\xE3\x80\x80") || v.ends_with("\xE2\x80\xA8") || v.ends_with("\xE2\x80\xA9") ||
            v.ends_with("\xE2\x80\xAF") || v.ends_with("\xE2\x81\x9F") || v.ends_with("\xE1\x9A\x80"))
            return 3;
        if (v.size() >= 3 && static_cast<unsigned char>(v[v.size() - 3]) == 0xE2 &&
            static_cast<unsigned char>(v[v.size() - 2]) == 0x80 && static_cast<unsigned char>(v.back()) >= 0x80 &&
            static_cast<unsigned char>(v.back()) <= 0x8A)
            return 3;
        return 0;
    };
    while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
    while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
    return s;
}

}  // namespace

// A description already present wins. The doc of a type expanded in place therefore stays, and a
// field's doc is used only if the type has none; beside a "$ref", which carries no description,
// the field's doc is kept.
json describe(json schema, std::string_view doc) {
    std::string_view text = trim(doc);
    if (!text.empty() && schema.is_object() && !schema.contains("description")) schema["description"] = text;
    return schema;
}

// Integers of 8 and 16 bits carry both bounds. From 32 bits up signed ones carry none and unsigned
// ones only the minimum 0.
json primitive(Primitive p) {
    auto integer = [](std::optional<long long> min, std::optional<long long> max) {
        json s{{"type", "integer"}};
        if (min) s["minimum"] = *min;
        if (max) s["maximum"] = *max;
        return s;
    };
    switch (p) {
        case Primitive::i8: return integer(-128, 127);
        case Primitive::i16: return integer(-32768, 32767);
        case Primitive::i32:
        case Primitive::i64:
        case Primitive::i128:
        case Primitive::isize: return integer(std::nullopt, std::nullopt);
        case Primitive::u8: return integer(0, 255);
        case Primitive::u16: return integer(0, 65535);
        case Primitive::u32:
        case Primitive::u64:
        case Primitive::u128:
        case Primitive::usize: return integer(0, std::nullopt);
        case Primitive::f16:
        case Primitive::f32:
        case Primitive::f64:
        case Primitive::f128: return json{{"type", "number"}};
        case Primitive::boolean: return json{{"type", "boolean"}};
        case Primitive::character: return json{{"type", "string"}, {"minLength", 1}, {"maxLength", 1}};
        case Primitive::string: return json{{"type", "string"}};
    }
    return empty_object();
}

// Two elements give two prefixItems, "items": false to forbid more, and minItems and maxItems of
// 2, because prefixItems alone would also accept a shorter or longer array. No elements give null.
json tuple(Cx& cx, const std::vector<const DataType*>& elements, const Bindings& bindings, int depth) {
    if (elements.empty()) return null_type();
    json items = json::array();
    for (const DataType* e : elements) items.push_back(convert(cx, *e, bindings, depth + 1));
    return json{{"type", "array"},
                {"prefixItems", std::move(items)},
                {"items", false},
                {"minItems", elements.size()},
                {"maxItems", elements.size()}};
}

json fields_schema(Cx& cx, const Fields& fields, const Bindings& bindings, int depth) {
    switch (fields.form) {
        case Fields::Form::Unit: return null_type();
        case Fields::Form::Unnamed: {
            std::vector<const DataType*> kept;
            for (const auto& f : fields.unnamed)
                if (f.type) kept.push_back(&*f.type);
            // Only fields with a type count. One such field stands for the whole value, with no
            // array around it; two or more, or none, go to tuple.
            if (kept.size() == 1) return convert(cx, *kept[0], bindings, depth + 1);
            return tuple(cx, kept, bindings, depth);
        }
        case Fields::Form::Named: {
            json properties = json::object();
            json required = json::array();
            for (const auto& [name, f] : fields.named) {
                if (!f.type) continue;
                json s = describe(convert(cx, *f.type, bindings, depth + 1), f.doc);
                // A nullable input field may be left out, so it is not required. In output the
                // same field stays required and may hold null, unless it is marked optional.
                const bool nullable_input = cx.direction == Direction::Input && f.type->kind == Kind::Nullable;
                if (!f.optional && !nullable_input) required.push_back(name);
                properties[name] = std::move(s);
            }
            json out{{"type", "object"}, {"properties", std::move(properties)}};
            if (!required.empty()) out["required"] = std::move(required);
            return out;
        }
    }
    return empty_object();
}

json enum_schema(Cx& cx, const DataType& e, const Bindings& bindings, int depth) {
    // A string constant is modelled as an enumeration with one unit variant: its name becomes
    // "const". In an enumeration with more variants a unit variant is null.
    const bool literal = e.variants.size() == 1 && e.variants[0].second.fields.form == Fields::Form::Unit;
    std::vector<json> alts;
    for (const auto& [name, v] : e.variants) {
        if (v.skip) continue;
        json alt;
        switch (v.fields.form) {
            case Fields::Form::Unit: alt = literal ? json{{"type", "string"}, {"const", name}} : null_type(); break;
            case Fields::Form::Unnamed: {
                std::vector<const DataType*> kept;
                for (const auto& f : v.fields.unnamed)
                    if (f.type) kept.push_back(&*f.type);
                alt = kept.size() == 1 ? convert(cx, *kept[0], bindings, depth + 1) : tuple(cx, kept, bindings, depth);
                break;
            }
            case Fields::Form::Named: alt = fields_schema(cx, v.fields, bindings, depth); break;
        }
        alts.push_back(describe(std::move(alt), v.doc));
    }
    // Without alternatives no value is valid, and "not" with an empty schema says so.
    if (alts.empty()) return json{{"not", json::object()}};
    // Exactly two members means no description. Variants that each wrap a constant, "a" and "b",
    // fold into {"type":"string","enum":["a","b"]}; if one has a doc, all stay under anyOf and the
    // doc is kept.
    auto pure_constant = [](const json& a) {
        return a.is_object() && a.size() == 2 && a.contains("const") && a.contains("type") && a["type"] == "string";
    };
    if (alts.size() >= 2 && std::all_of(alts.begin(), alts.end(), pure_constant)) {
        json values = json::array();
        for (const auto& a : alts) values.push_back(a["const"]);
        return json{{"type", "string"}, {"enum", std::move(values)}};
    }
    if (alts.size() == 1) return std::move(alts[0]);
    // alts is copied, not moved, because its type members are still read below.
    json out{{"anyOf", alts}};
    const json* first_type = alts[0].is_object() && alts[0].contains("type") ? &alts[0]["type"] : nullptr;
    if (first_type) {
        bool common = std::all_of(alts.begin(), alts.end(), [&](const json& a) {
            return a.is_object() && a.contains("type") && a["type"] == *first_type;
        });
        if (common) out["type"] = *first_type;
    }
    return out;
}

json convert(Cx& cx, const DataType& d, const Bindings& bindings, int depth) {
    // Recursion passes a growing depth downwards, and beyond kMaxDepth the rest of the type is
    // left open instead of being followed.
    if (depth > kMaxDepth) return empty_object();
    switch (d.kind) {
        case Kind::Primitive: return primitive(d.primitive);
        case Kind::List: {
            json s{{"type", "array"}, {"items", convert(cx, d.items[0], bindings, depth + 1)}};
            if (d.length) {
                s["minItems"] = *d.length;
                s["maxItems"] = *d.length;
            }
            if (d.unique) s["uniqueItems"] = true;
            return s;
        }
        case Kind::Map: {
            json s{{"type", "object"}, {"additionalProperties", convert(cx, d.items[1], bindings, depth + 1)}};
            json key = convert(cx, d.items[0], bindings, depth + 1);
            // JSON object keys are strings, so a key schema such as {"type":"integer"} would match
            // no property name. Only a closed set of names is stated.
            if (key.is_object() && (key.contains("enum") || key.contains("const"))) s["propertyNames"] = std::move(key);
            return s;
        }
        case Kind::Struct: return fields_schema(cx, d.fields, bindings, depth);
        case Kind::Enum: return enum_schema(cx, d, bindings, depth);
        case Kind::Tuple: {
            std::vector<const DataType*> elements;
            for (const auto& e : d.items) elements.push_back(&e);
            return tuple(cx, elements, bindings, depth);
        }
        case Kind::Nullable:
            return json{{"anyOf", json::array({convert(cx, d.items[0], bindings, depth + 1), null_type()})}};
        case Kind::Intersection: {
            json all = json::array();
            for (const auto& m : d.items) all.push_back(convert(cx, m, bindings, depth + 1));
            return json{{"allOf", std::move(all)}};
        }
        case Kind::Generic:
            // The bound schemas were converted before the body was entered, so they are inserted
            // as they are. A parameter without a binding accepts anything.
            for (const auto& [name, schema] : bindings)
                if (name == d.generic) return schema;
            return empty_object();
        case Kind::Reference:
            if (d.ref == DataType::Ref::Opaque) return empty_object();
            return named_ref(cx, d, bindings, depth);
    }
    return empty_object();
}

// Decides between expanding a named type here and pointing to "$defs". cx.chain holds the types
// being expanded at this moment, outermost first; each push is matched by a pop after the
// conversion, so that siblings do not see each other as ancestors.
json named_ref(Cx& cx, const DataType& r, const Bindings& bindings, int depth) {
    const NamedType* type = cx.types->find(r.key);
    if (!type) return empty_object();
    if (is_json_value(*type)) return empty_object();
    switch (r.ref) {
        case DataType::Ref::InPlace: {
            if (!r.in_place) return empty_object();
            // The description goes on the chain because a Back reference inside it needs exactly
            // this form, not the type's stored body.
            cx.chain.push_back({type->module_path, type->name, *r.in_place});
            json s = convert(cx, *r.in_place, bindings, depth + 1);
            cx.chain.pop_back();
            return s;
        }
        case DataType::Ref::Back: {
            for (auto it = cx.chain.rbegin(); it != cx.chain.rend(); ++it)
                if (it->module_path == type->module_path && it->name == type->name) {
                    // Copied, because converting it can push to and pop from cx.chain while the
                    // description is still being read.
                    DataType replacement = it->description;
                    return def_ref(cx, *type, &replacement);
                }
            return def_ref(cx, *type, nullptr);
        }
        case DataType::Ref::Plain:
        case DataType::Ref::Opaque: break;
    }
    if (!type->body || !r.generics.empty() || !cx.expand_in_place) {
        if (r.generics.empty()) return def_ref(cx, *type, nullptr);
        // A generic type is expanded where it is used, since one definition per name could not
        // serve different arguments. The arguments are converted under the outer bindings, as they
        // may name the enclosing type's parameters, and then bound to this type's own.
        Bindings inner;
        for (const auto& [param, arg] : r.generics) inner.emplace_back(param, convert(cx, arg, bindings, depth + 1));
        return named_body(cx, *type, inner, depth + 1);
    }
    // A type met inside its own expansion becomes a "$ref", or the expansion would go on down to
    // the depth limit. For Node with a list of Node, the outer one is expanded and the items
    // become {"$ref":"#/$defs/Node"}.
    for (const auto& e : cx.chain)
        if (e.module_path == type->module_path && e.name == type->name) return def_ref(cx, *type, nullptr);
    cx.chain.push_back({type->module_path, type->name, *type->body});
    json s = named_body(cx, *type, {}, depth + 1);
    cx.chain.pop_back();
    return s;
}

json named_body(Cx& cx, const NamedType& type, const Bindings& bindings, int depth) {
    auto body = platform::json::resolve_body(type, cx.direction, *cx.types);
    if (!body) return empty_object();
    return describe(convert(cx, *body, bindings, depth + 1), type.doc);
}

// Enters a type under "$defs" on first use and returns the reference. The first type to use a name
// gets it bare; another type of the same name is put under its module, so T in a::b becomes
// "a.b.T".
json def_ref(Cx& cx, const NamedType& type, const DataType* replacement) {
    std::string def_name = type.name;
    if (auto it = cx.owners.find(type.name);
        it != cx.owners.end() && (it->second.first != type.module_path || it->second.second != type.name)) {
        std::string module = type.module_path;
        for (std::size_t p; (p = module.find("::")) != std::string::npos;) module.replace(p, 2, ".");
        def_name = fmt::format("{}.{}", module, type.name);
    }
    if (!cx.owners.count(def_name)) {
        // The name is taken before the body is converted. A recursive type meets itself during
        // that conversion, finds the entry and just returns the "$ref"; otherwise it would recurse
        // without end. The empty definition is a placeholder until the body is ready.
        cx.owners[def_name] = {type.module_path, type.name};
        cx.definitions[def_name] = json::object();
        json body;
        if (replacement) body = describe(convert(cx, *replacement, {}, 0), type.doc);
        else body = named_body(cx, type, {}, 0);
        cx.definitions[def_name] = std::move(body);
    }
    return json{{"$ref", fmt::format("#/$defs/{}", def_name)}};
}

// The references start at "#", the document root, so the definitions belong on the outermost
// schema. cx is emptied of them and should not be used for more conversions.
json attach_defs(Cx&& cx, json schema) {
    if (!cx.definitions.empty()) schema["$defs"] = std::move(cx.definitions);
    return schema;
}

std::expected<ToolSchemas, std::string> from_reflected(std::string_view tool, const Signature& signature,
                                                       const TypeCollection& types,
                                                       const std::vector<std::string>& arg_names) {
    std::vector<const DataType*> args;
    // Absent entries are passed over; the remaining ones are paired with arg_names by position,
    // hence the check on the count.
    for (const auto& p : signature.params)
        if (p) args.push_back(&*p);
    if (args.size() != arg_names.size())
        return std::unexpected(fmt::format(
            "reflection reports {} input parameters for tool `{}`, but its definition declares {} argument names",
            args.size(), tool, arg_names.size()));
    // The converter has no way to report an error and would answer with an open schema, so
    // unsuitable types are refused first.
    if (auto ok = platform::json::check_types(types); !ok)
        return std::unexpected(fmt::format("the types of tool `{}` have no JSON form: {}", tool, ok.error()));

    ToolSchemas out;
    {
        Cx cx;
        cx.types = &types;
        cx.direction = Direction::Input;
        cx.expand_in_place = true;
        json properties = json::object();
        json required = json::array();
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i]->kind != Kind::Nullable) required.push_back(arg_names[i]);
            properties[arg_names[i]] = convert(cx, *args[i], {}, 0);
        }
        json input{{"type", "object"}, {"properties", std::move(properties)}};
        if (!required.empty()) input["required"] = std::move(required);
        out.input = attach_defs(std::move(cx), std::move(input));
    }
    if (!signature.result) return out;
    const DataType* result = &*signature.result;
    // For a Result only its first generic argument is described; the error type does not appear in
    // the schema.
    if (result->kind == Kind::Reference && result->ref == DataType::Ref::Plain && !result->generics.empty()) {
        const NamedType* t = types.find(result->key);
        if (t && is_std_result(*t)) result = &result->generics[0].type;
    }
    // An empty tuple means there is no value to describe, and output stays as constructed.
    if (result->kind == Kind::Tuple && result->items.empty()) return out;
    Cx cx;
    cx.types = &types;
    cx.direction = Direction::Output;
    cx.expand_in_place = false;
    json schema;
    // With expansion off, convert would answer a plain named type with a bare "$ref". Taking its
    // body instead puts the real schema at the root, where object_or_wrapped looks at it.
    const NamedType* top =
        result->kind == Kind::Reference && result->ref == DataType::Ref::Plain && result->generics.empty()
            ? types.find(result->key)
            : nullptr;
    schema = top ? named_body(cx, *top, {}, 0) : convert(cx, *result, {}, 0);
    auto [object, wrapped] = object_or_wrapped(std::move(schema));
    // Attached after any wrapping, so that "$defs" is at the root of the final schema.
    out.output = attach_defs(std::move(cx), std::move(object));
    out.output_wrapped = wrapped;
    return out;
}

}  // namespace toolgate::schema
