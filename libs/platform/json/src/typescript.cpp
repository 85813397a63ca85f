// TypeScript declarations for the pages, from the reflection data, in the form the core
// writes (tags as literal members, variant names after their case rule).
#include <cctype>

#include <fmt/format.h>

#include "platform/json/reflect.hpp"

namespace platform::json {
namespace {

// Prints each named type of a collection as an exported TypeScript alias, in the shape the type
// has when written. run takes the keys in order, has resolve_body reshape each body for output,
// and passes the result to type, which recurses through fields, object and tuple and joins the
// returned pieces of text. A reference prints as a name and isn't expanded, which is what lets
// recursive types end. The depth handed down serves indentation alone. The collection should have
// passed check_types first, since resolve_body falls back to the raw body on an error.
class Emitter {
public:
    explicit Emitter(const TypeCollection& types) : types_(types) {}

    std::string run() {
        std::string out;
        for (const auto& key : types_.keys()) {
            const NamedType& t = *types_.find(key);
            out += doc_comment(t.doc, "");
            std::string params;
            if (!t.generics.empty()) {
                params = "<";
                for (std::size_t i = 0; i < t.generics.size(); ++i) params += (i ? ", " : "") + t.generics[i];
                params += ">";
            }
            // Stays in place for types without a body, such as the any-value type and the generic
            // result.
            std::string body = "unknown";
            if (auto b = resolve_body(t, Direction::Output, types_)) body = type(*b, 0);
            out += fmt::format("export type {}{} = {};\n\n", name_of(key), params, body);
        }
        // Each declaration ends in a blank line; dropping one newline lets the text end with a
        // single one.
        if (!out.empty()) out.pop_back();
        return out;
    }

private:
    // Held by reference, so the collection must outlive the emitter.
    const TypeCollection& types_;

    // Two types get fixed names, and the module is compared as well so that a type called Value
    // elsewhere keeps its own. A key that isn't registered gives `unknown`, which is still a valid
    // TypeScript type.
    std::string name_of(const std::string& key) const {
        const NamedType* t = types_.find(key);
        if (!t) return "unknown";
        if (t->name == kResultName && t->module_path == kResultModule) return "Result";
        if (t->name == "Value" && t->module_path == "platform::json") return "JsonValue";
        return t->name;
    }

    static std::string doc_comment(const std::string& doc, std::string_view indent) {
        // A doc of nothing but white space yields no comment at all.
        if (doc.find_first_not_of(" \n\t") == std::string::npos) return {};
        std::string out = fmt::format("{}/**\n", indent);
        std::size_t start = 0;
        for (;;) {
            std::size_t end = doc.find('\n', start);
            std::string line = doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::size_t pos = 0;
            while ((pos = line.find("*/", pos)) != std::string::npos) line.replace(pos, 2, "*\\/");
            // No space is added after the star: a doc such as " Any JSON value." brings its own.
            out += fmt::format("{} *{}\n", indent, line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out + fmt::format("{} */\n", indent);
    }

    static std::string quote(const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }

    static std::string member_name(const std::string& s) {
        // A bare name may hold letters, digits, `_` and `$` but not start with a digit; others,
        // the empty name included, are quoted, so `a-b` becomes `"a-b"`. The casts matter because
        // the character tests are undefined for negative values.
        bool ident = !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0]));
        for (char c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') ident = false;
        return ident ? s : quote(s);
    }

    std::string object(const std::vector<NamedField>& fields, int depth) {
        // In TypeScript `{}` would accept nearly any value, so an object without members is
        // spelled out this way.
        if (fields.empty()) return "Record<string, never>";
        // Members sit one level deeper than the closing brace: at depth 0 they get two spaces and
        // the brace none.
        std::string pad(static_cast<std::size_t>(depth + 1) * 2, ' ');
        std::string out = "{\n";
        for (const auto& f : fields) {
            if (!f.field.type) continue;
            out += doc_comment(f.field.doc, pad);
            out += fmt::format("{}{}{}: {};\n", pad, member_name(f.name), f.field.optional ? "?" : "",
                               type(*f.field.type, depth + 1));
        }
        return out + std::string(static_cast<std::size_t>(depth) * 2, ' ') + "}";
    }

    std::string fields(const Fields& fs, int depth) {
        switch (fs.form) {
            case Fields::Form::Unit: return "null";
            case Fields::Form::Named: return object(fs.named, depth);
            case Fields::Form::Unnamed: {
                std::vector<std::string> kept;
                for (const auto& f : fs.unnamed)
                    if (f.type) kept.push_back(type(*f.type, depth));
                // A single typed field stands for itself, without brackets; two give `[A, B]` and
                // none gives `null` through tuple.
                if (kept.size() == 1) return kept[0];
                return tuple(kept);
            }
        }
        return "unknown";
    }

    static std::string tuple(const std::vector<std::string>& items) {
        if (items.empty()) return "null";
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
        return out + "]";
    }

    // `[]` binds tighter than `|`, so `string | null[]` would mean a string or an array of nulls.
    // The test looks at the whole text, so an operator inside braces also brings parentheses,
    // which change nothing.
    static std::string grouped(const std::string& t) {
        return t.find(" | ") != std::string::npos || t.find(" & ") != std::string::npos ? "(" + t + ")" : t;
    }

    std::string type(const DataType& d, int depth) {
        using K = DataType::Kind;
        switch (d.kind) {
            case K::Primitive:
                switch (d.primitive) {
                    case Primitive::boolean: return "boolean";
                    case Primitive::character:
                    case Primitive::string: return "string";
                    default: return "number";
                }
            case K::List:
                // A fixed length repeats the element type: three numbers give `[number, number,
                // number]`.
                if (d.length) return tuple(std::vector<std::string>(*d.length, type(d.items[0], depth)));
                return grouped(type(d.items[0], depth)) + "[]";
            case K::Map: {
                const DataType& k = d.items[0];
                std::string v = type(d.items[1], depth);
                // With a named or enum key the entries are optional, because a map need not hold
                // every possible key. Over `string` no such mark is needed.
                if (k.kind == K::Reference || k.kind == K::Enum)
                    return fmt::format("{{ [key in {}]?: {} }}", type(k, depth), v);
                return fmt::format("{{ [key in string]: {} }}", v);
            }
            case K::Struct: return fields(d.fields, depth);
            case K::Enum: {
                // Must come before the general case, which would print a lone unit variant as
                // `null`.
                if (d.is_literal()) return quote(d.variants[0].first);
                std::vector<std::string> alts;
                for (const auto& [name, v] : d.variants) {
                    if (v.skip) continue;
                    // Units that reach this point come from untagged enums, where the writers also
                    // put `null`.
                    alts.push_back(v.fields.form == Fields::Form::Unit ? "null" : fields(v.fields, depth));
                }
                // Reached when there are no variants or all are skipped.
                if (alts.empty()) return "never";
                std::string out;
                for (std::size_t i = 0; i < alts.size(); ++i) out += (i ? " | " : "") + alts[i];
                return out;
            }
            case K::Tuple: {
                std::vector<std::string> items;
                for (const auto& e : d.items) items.push_back(type(e, depth));
                return tuple(items);
            }
            case K::Nullable: return type(d.items[0], depth) + " | null";
            // `&` binds tighter than `|`, so each part goes through grouped before it is joined.
            case K::Intersection: {
                std::string out;
                for (std::size_t i = 0; i < d.items.size(); ++i)
                    out += (i ? " & " : "") + grouped(type(d.items[i], depth));
                return out;
            }
            case K::Generic: return d.generic;
            case K::Reference: {
                if (d.ref == DataType::Ref::Opaque) return "unknown";
                if (d.ref == DataType::Ref::InPlace && d.in_place) return type(*d.in_place, depth);
                std::string out = name_of(d.key);
                // The arguments come from the reference, so one generic declaration serves uses
                // such as `Result<A, B>`.
                if (!d.generics.empty()) {
                    out += "<";
                    for (std::size_t i = 0; i < d.generics.size(); ++i)
                        out += (i ? ", " : "") + type(d.generics[i].type, depth);
                    out += ">";
                }
                return out;
            }
        }
        return "unknown";
    }
};

}  // namespace

std::string typescript(const TypeCollection& types) { return Emitter(types).run(); }

}  // namespace platform::json
