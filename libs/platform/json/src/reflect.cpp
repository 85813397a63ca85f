// Reflection data from the run-time nodes, and the serialisation-compatibility step.
#include "platform/json/reflect.hpp"

#include <fmt/format.h>

namespace platform::json {

// Turns run-time nodes into a table of named types that refer to one another, then reshapes their
// bodies into the form the text takes. describe_node walks a node, registers records, newtypes and
// enums in the TypeCollection and answers with a reference. The two halves meet in the attributes:
// describe_node stores facts such as tag, default and from under text keys and resolve reads them
// back, so a key must change on both sides. Call check_types once the collection is full and
// before resolve_body, which on an error hands back the unresolved body.
DataType DataType::primitive_of(Primitive p) {
    DataType d;
    d.kind = Kind::Primitive;
    d.primitive = p;
    return d;
}

// Stores the key without looking it up, so a reference can be made to a type whose body is still
// being built.
DataType DataType::reference(std::string key) {
    DataType d;
    d.kind = Kind::Reference;
    d.ref = Ref::Plain;
    d.key = std::move(key);
    return d;
}

// A fixed text is modelled as an enum with one unit variant whose name is that text. is_literal
// recognises exactly this shape, and the TypeScript emitter prints it as a quoted string.
DataType DataType::literal(std::string text) {
    DataType d;
    d.kind = Kind::Enum;
    Variant v;
    v.fields.form = Fields::Form::Unit;
    d.variants.emplace_back(std::move(text), std::move(v));
    return d;
}

// Judged by structure, not by a mark: an enum declared with a single unit variant counts as a
// literal too.
bool DataType::is_literal() const {
    return kind == Kind::Enum && variants.size() == 1 && variants[0].second.fields.form == Fields::Form::Unit;
}

// Gives the first match, or null when the key is absent. The pointer leads into the attributes
// vector and is valid only until that changes.
const Attribute* NamedType::attribute(std::string_view key) const {
    for (const auto& a : attributes)
        if (a.key == key) return &a;
    return nullptr;
}

const NamedType* TypeCollection::find(const std::string& key) const {
    auto it = types_.find(key);
    return it == types_.end() ? nullptr : &it->second;
}

NamedType* TypeCollection::find(const std::string& key) {
    auto it = types_.find(key);
    return it == types_.end() ? nullptr : &it->second;
}

// The first registration wins: for a path already present the stored type stays as it is, the
// argument is dropped and the result is false. describe_node uses that result to stop at types it
// has met before.
bool TypeCollection::insert(NamedType type) {
    // Taken before the type is moved into the map, since the path is computed from the type
    // itself.
    std::string key = type.full_path();
    if (types_.count(key)) return false;
    types_.emplace(key, std::move(type));
    // Reached for new keys alone, so order_ holds no duplicates and keeps the order of
    // registration.
    order_.push_back(std::move(key));
    return true;
}

namespace {

Primitive primitive(Prim p) {
    switch (p) {
        case Prim::Bool: return Primitive::boolean;
        case Prim::I8: return Primitive::i8;
        case Prim::I16: return Primitive::i16;
        case Prim::I32: return Primitive::i32;
        case Prim::I64: return Primitive::i64;
        case Prim::U8: return Primitive::u8;
        case Prim::U16: return Primitive::u16;
        case Prim::U32: return Primitive::u32;
        case Prim::U64: return Primitive::u64;
        case Prim::F32: return Primitive::f32;
        case Prim::F64: return Primitive::f64;
        case Prim::String: return Primitive::string;
    }
    return Primitive::string;
}

// Describing a field may register further types, so the order of fields also decides the order in
// which new types enter the collection.
std::vector<NamedField> named_fields(TypeCollection& types, const std::vector<FieldInfo>& fs) {
    std::vector<NamedField> out;
    for (const auto& f : fs) {
        NamedField nf;
        nf.name = std::string(f.name);
        nf.field.type = describe_node(types, f.type());
        nf.field.doc = std::string(f.doc);
        // resolve looks for this attribute to make the member optional on input.
        if (f.has_default) nf.field.attributes.push_back({"default", true, {}});
        out.push_back(std::move(nf));
    }
    return out;
}

// Builds the content of a record, newtype or enum. The type's own key must be registered before
// this runs, because a field may lead back to the type itself.
DataType body_of(TypeCollection& types, const Node& n) {
    DataType d;
    d.kind = DataType::Kind::Struct;
    switch (n.kind) {
        case Kind::Record:
            d.fields.form = Fields::Form::Named;
            d.fields.named = named_fields(types, n.fields);
            break;
        case Kind::Newtype: {
            // A newtype is a struct with one unnamed field; resolve and classify test for exactly
            // that form when they look through it.
            d.fields.form = Fields::Form::Unnamed;
            FieldDef f;
            f.type = describe_node(types, n.inner());
            d.fields.unnamed.push_back(std::move(f));
            break;
        }
        case Kind::Enum:
            d.kind = DataType::Kind::Enum;
            for (const auto& v : n.variants) {
                Variant var;
                var.doc = std::string(v.doc);
                switch (v.shape) {
                    case VariantShape::Unit: var.fields.form = Fields::Form::Unit; break;
                    case VariantShape::Newtype: {
                        var.fields.form = Fields::Form::Unnamed;
                        FieldDef f;
                        f.type = describe_node(types, v.payload());
                        var.fields.unnamed.push_back(std::move(f));
                        break;
                    }
                    case VariantShape::Struct:
                        var.fields.form = Fields::Form::Named;
                        var.fields.named = named_fields(types, v.fields);
                        break;
                }
                // The declared name is stored here; resolve_enum applies the case rule later.
                d.variants.emplace_back(std::string(v.name), std::move(var));
            }
            break;
        default: break;
    }
    return d;
}

}  // namespace

// Primitives, optionals, lists and maps are described in place, while records, newtypes and enums
// are registered once and returned as references. The recursion therefore ends at a type already
// known.
DataType describe_node(TypeCollection& types, const Node& n) {
    switch (n.kind) {
        case Kind::Prim: return DataType::primitive_of(primitive(n.prim));
        case Kind::Optional: {
            DataType d;
            d.kind = DataType::Kind::Nullable;
            d.items.push_back(describe_node(types, n.inner()));
            return d;
        }
        case Kind::List: {
            DataType d;
            d.kind = DataType::Kind::List;
            d.items.push_back(describe_node(types, n.inner()));
            // Set just for a non-zero length, so an empty `length` means a list of any size. The
            // emitter turns a set length into a tuple.
            if (n.fixed_length) d.length = n.fixed_length;
            return d;
        }
        case Kind::Text: return DataType::primitive_of(Primitive::string);
        case Kind::Map: {
            DataType d;
            d.kind = DataType::Kind::Map;
            // The key goes first and the value second; readers of a map description rely on
            // items[0] and items[1].
            d.items.push_back(describe_node(types, n.key()));
            d.items.push_back(describe_node(types, n.inner()));
            return d;
        }
        case Kind::Any: {
            // Registered without a body, so check_types passes over it and resolve_body gives
            // nullopt. On later visits insert refuses the duplicate and the same key is returned.
            NamedType t{"Value", "platform::json", " Any JSON value.", std::nullopt, {}, {}};
            std::string key = t.full_path();
            types.insert(std::move(t));
            return DataType::reference(key);
        }
        case Kind::Record:
        case Kind::Newtype:
        case Kind::Enum: break;
    }
    NamedType t;
    t.name = std::string(n.name);
    t.module_path = std::string(n.module);
    t.doc = std::string(n.doc);
    std::string key = t.full_path();
    // The type enters the collection without its body before anything nested is described. For a
    // record Tree with a list of Tree, the inner visit finds the key taken and returns a
    // reference; registering after body_of would recurse without end.
    if (!types.insert(std::move(t))) return DataType::reference(key);  // registered (or being registered)
    std::vector<Attribute> attrs;
    if (n.container_default) attrs.push_back({"default", true, {}});
    if (n.transparent) attrs.push_back({"transparent", true, {}});
    if (!n.tag.empty()) attrs.push_back({"tag", n.tag, {}});
    if (n.untagged) attrs.push_back({"untagged", true, {}});
    if (n.rule != Case::Keep) {
        // Both keys carry the same text; case_of reads the serialize one.
        attrs.push_back({"rename_all_serialize", std::string(case_name(n.rule)), {}});
        attrs.push_back({"rename_all_deserialize", std::string(case_name(n.rule)), {}});
    }
    if (n.through) {
        // Describing the other type here also registers it, even if no field mentions it. Its key
        // goes into the attribute's ref, from which resolve builds the input shape.
        DataType r = describe_node(types, n.through());
        const NamedType* through = types.find(r.key);
        attrs.push_back({"from", through ? through->name : r.key, r.key});
    }
    DataType body = body_of(types, n);
    // Looked up after the nested descriptions have done their inserts, so no pointer into the
    // collection is held across them. It can't be null, as the key was inserted above.
    NamedType* slot = types.find(key);
    slot->body = std::move(body);
    slot->attributes = std::move(attrs);
    return DataType::reference(key);
}

// One generic type without a body is registered for all results, and the concrete types travel on
// the reference. Two calls with different ok types thus share one declaration and differ in their
// generics.
DataType result_reference(TypeCollection& types, DataType ok, DataType err) {
    NamedType t{std::string(kResultName), std::string(kResultModule), {}, std::nullopt, {"T", "E"}, {}};
    std::string key = t.full_path();
    types.insert(std::move(t));
    DataType d = DataType::reference(key);
    d.generics.emplace_back("T", std::move(ok));
    d.generics.emplace_back("E", std::move(err));
    return d;
}

// ---- the serialisation-compatibility step ----

namespace {

// Turns the stored text back into a Case by comparing it with case_name of each candidate. A
// missing attribute or an unmatched text means Keep; an attribute that isn't a string makes
// std::get throw.
Case case_of(const NamedType& t) {
    const Attribute* a = t.attribute("rename_all_serialize");
    if (!a) return Case::Keep;
    const auto& s = std::get<std::string>(a->value);
    for (Case c : {Case::Lower, Case::Upper, Case::Snake, Case::Kebab, Case::Camel, Case::ScreamingSnake})
        if (case_name(c) == s) return c;
    return Case::Keep;
}

// An absent attribute and one of another type both give the empty text, which resolve_enum takes
// to mean that there is no tag.
std::string text_attr(const NamedType& t, std::string_view key) {
    const Attribute* a = t.attribute(key);
    if (!a) return {};
    if (auto* s = std::get_if<std::string>(&a->value)) return *s;
    return {};
}

bool flag(const NamedType& t, std::string_view key) {
    const Attribute* a = t.attribute(key);
    return a && std::holds_alternative<bool>(a->value) && std::get<bool>(a->value);
}

enum class PayloadClass { None, Object, Rejected };

// Whether a payload can stand beside a tag member: without members (tag alone), an object
// with members (merged), or neither.
PayloadClass classify(const DataType& d, const TypeCollection& types, int depth = 0) {
    // Stops a chain of newtypes or references that leads back to itself. Past 16 steps the payload
    // is accepted as an object.
    if (depth > 16) return PayloadClass::Object;
    switch (d.kind) {
        case DataType::Kind::Tuple: return d.items.empty() ? PayloadClass::None : PayloadClass::Rejected;
        case DataType::Kind::Struct:
            if (d.fields.form == Fields::Form::Named) {
                // One field with a type is enough; fields without a type don't count as members.
                for (const auto& f : d.fields.named)
                    if (f.field.type) return PayloadClass::Object;
                return PayloadClass::None;
            }
            // A newtype has no members of its own, so the verdict is that of its inner type.
            if (d.fields.form == Fields::Form::Unnamed && d.fields.unnamed.size() == 1 && d.fields.unnamed[0].type)
                return classify(*d.fields.unnamed[0].type, types, depth + 1);
            return PayloadClass::Rejected;
        case DataType::Kind::Map: return PayloadClass::Object;
        case DataType::Kind::Reference: {
            if (d.ref == DataType::Ref::InPlace && d.in_place) return classify(*d.in_place, types, depth + 1);
            const NamedType* t = types.find(d.key);
            // An unknown key or a type without a body, such as Value, can't be examined and is
            // accepted as an object.
            if (!t || !t->body) return PayloadClass::Object;
            // A named enum is refused whatever its own tagging is.
            if (t->body->kind == DataType::Kind::Enum) return PayloadClass::Rejected;
            return classify(*t->body, types, depth + 1);
        }
        default: return PayloadClass::Rejected;
    }
}

// The payload of a variant: its single unnamed field, a tuple of several, a struct of named
// fields; nullopt when it has none.
std::optional<FieldDef> payload(const Variant& v, bool external) {
    switch (v.fields.form) {
        case Fields::Form::Unit: return std::nullopt;
        case Fields::Form::Unnamed: {
            std::vector<const FieldDef*> kept;
            for (const auto& f : v.fields.unnamed)
                if (f.type) kept.push_back(&f);
            if (kept.empty()) return std::nullopt;
            // The field is handed on unwrapped only if it was also the sole one declared. Of two
            // declared fields with one lacking a type, the other becomes a tuple of one, so
            // `[number]` and not `number`.
            if (kept.size() == 1 && v.fields.unnamed.size() == 1) return *kept[0];
            DataType t;
            t.kind = DataType::Kind::Tuple;
            for (const auto* f : kept) t.items.push_back(*f->type);
            FieldDef f;
            f.type = std::move(t);
            return f;
        }
        case Fields::Form::Named: {
            // With external tagging an empty struct still counts as a payload, which matches the
            // writer's `{"Name":{}}`.
            if (v.fields.named.empty() && !external) return std::nullopt;
            DataType t;
            t.kind = DataType::Kind::Struct;
            t.fields = v.fields;
            FieldDef f;
            f.type = std::move(t);
            return f;
        }
    }
    return std::nullopt;
}

NamedField tag_field(const std::string& tag, const std::string& name) {
    NamedField f;
    f.name = tag;
    f.field.type = DataType::literal(name);
    return f;
}

// Takes the declared name, not the one after the case rule, so the message points to the source.
std::string variant_error(const NamedType& t, const std::string& variant) {
    return fmt::format("variant `{}` of internally tagged enum `{}` cannot hold its data beside the tag `{}`", variant,
                       t.name, text_attr(t, "tag"));
}

// An enumeration body in the plain shape of its tagging; an error text when it cannot be.
std::expected<DataType, std::string> resolve_enum(const NamedType& t, const DataType& body,
                                                  const TypeCollection& types) {
    const Case rule = case_of(t);
    const std::string tag = text_attr(t, "tag");
    const bool untagged = flag(t, "untagged");
    DataType out;
    out.kind = DataType::Kind::Enum;
    for (const auto& [declared, v] : body.variants) {
        std::string name = apply_case(rule, declared);
        Variant r;
        r.doc = v.doc;
        // A skipped variant keeps its place and is still resolved below, so its payload can still
        // cause an error; the emitter leaves it out.
        r.skip = v.skip;
        // Tested before the tag, in the same order as the writers, so untagged wins if both are
        // set.
        if (untagged) {
            r.fields = v.fields;
        } else if (tag.empty()) {  // external
            auto p = payload(v, true);
            if (!p) {
                // A unit becomes its name as a literal in an unnamed field. Left as Unit, the
                // emitter would print `null`.
                r.fields.form = Fields::Form::Unnamed;
                FieldDef f;
                f.type = DataType::literal(name);
                r.fields.unnamed.push_back(std::move(f));
            } else {
                // One member, named after the variant, holds the payload: a variant Ok with an i32
                // gives `{ Ok: number }`.
                r.fields.form = Fields::Form::Named;
                r.fields.named.push_back(NamedField{name, std::move(*p)});
            }
        } else {  // internal
            r.fields.form = Fields::Form::Named;
            // The tag comes first, as in the written text. A unit variant ends with this member
            // alone.
            r.fields.named.push_back(tag_field(tag, name));
            if (v.fields.form == Fields::Form::Named) {
                for (const auto& f : v.fields.named) r.fields.named.push_back(f);
            } else if (v.fields.form == Fields::Form::Unnamed) {
                std::vector<const FieldDef*> kept;
                for (const auto& f : v.fields.unnamed)
                    if (f.type) kept.push_back(&f);
                // Exactly one typed field is needed, as none or several have no member names to
                // merge.
                if (kept.size() != 1) return std::unexpected(variant_error(t, declared));
                switch (classify(*kept[0]->type, types)) {
                    case PayloadClass::None: break;
                    case PayloadClass::Rejected: return std::unexpected(variant_error(t, declared));
                    case PayloadClass::Object: {
                        DataType tagobj;
                        tagobj.kind = DataType::Kind::Struct;
                        tagobj.fields.named.push_back(tag_field(tag, name));
                        DataType both;
                        both.kind = DataType::Kind::Intersection;
                        both.items.push_back(std::move(tagobj));
                        both.items.push_back(*kept[0]->type);
                        // The tag member added above now lives inside the intersection, so the
                        // fields are cleared before they take the form `{ tag: "Name" } &
                        // Payload`.
                        r.fields = Fields{};
                        r.fields.form = Fields::Form::Unnamed;
                        FieldDef f;
                        f.type = std::move(both);
                        r.fields.unnamed.push_back(std::move(f));
                        break;
                    }
                }
            }
        }
        out.variants.emplace_back(std::move(name), std::move(r));
    }
    return out;
}

// The caller must have checked that the type has a body, as it is dereferenced at once. The order
// of the cases matters: a conversion source replaces the type on input, then a transparent newtype
// gives way to its inner type, then enums are reshaped.
std::expected<DataType, std::string> resolve(const NamedType& t, Direction dir, const TypeCollection& types) {
    const DataType& body = *t.body;
    if (dir == Direction::Input) {
        if (const Attribute* from = t.attribute("from")) return DataType::reference(from->ref);
    }
    if (flag(t, "transparent") && body.kind == DataType::Kind::Struct && body.fields.form == Fields::Form::Unnamed &&
        body.fields.unnamed.size() == 1 && body.fields.unnamed[0].type)
        return *body.fields.unnamed[0].type;
    if (body.kind == DataType::Kind::Enum) return resolve_enum(t, body, types);
    // A copy, since the defaults below change the fields and the collection must stay as it was.
    DataType out = body;
    if (dir == Direction::Input && out.kind == DataType::Kind::Struct) {
        // A default on the container covers all named fields, one on a field just that field. This
        // applies to input alone, because the writers put out every field.
        const bool all = flag(t, "default");
        for (auto& f : out.fields.named) {
            bool def = all;
            for (const auto& a : f.field.attributes)
                if (a.key == "default") def = true;
            if (def) f.field.optional = true;
        }
    }
    return out;
}

}  // namespace

std::expected<void, std::string> check_types(const TypeCollection& types) {
    for (const auto& key : types.keys()) {
        const NamedType& t = *types.find(key);
        // resolve dereferences the body, so types without one have to be skipped here.
        if (!t.body) continue;
        // Output is the direction to check: for input, a type with `from` returns early and its
        // enum body would go unexamined. The first error in key order ends the loop.
        auto r = resolve(t, Direction::Output, types);
        if (!r) return std::unexpected(r.error());
    }
    return {};
}

// Gives nullopt for a type without a body, which the emitter shows as `unknown`.
std::optional<DataType> resolve_body(const NamedType& type, Direction dir, const TypeCollection& types) {
    if (!type.body) return std::nullopt;
    auto r = resolve(type, dir, types);
    if (!r) return type.body;  // refused by check_types before any conversion
    return std::move(*r);
}

}  // namespace platform::json
