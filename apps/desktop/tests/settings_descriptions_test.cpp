// The reflected descriptions of the settings records, which the pages' typed bindings and the
// MCP tool schemas are built from, compared with a reviewed golden file.
#include <gtest/gtest.h>

#include "zeduv_test/files.hpp"

#include <fstream>
#include <sstream>

#include "platform/json/reflect.hpp"
#include "settings/settings.hpp"
#include "zeduv_data/settings/settings_patch.hpp"

namespace pj = platform::json;
using zeduv_data::settings::SettingsPatch;
using zeduv_lib::settings::Settings;

namespace {

// Escaping newlines and quotes keeps each description on one line of the dump. For example, the
// text say "hi" becomes "say \"hi\"" with its outer quotes.
std::string doc_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out + "\"";
}

std::string primitive_name(pj::Primitive p) {
    switch (p) {
        case pj::Primitive::boolean: return "bool";
        case pj::Primitive::i32: return "i32";
        case pj::Primitive::u32: return "u32";
        case pj::Primitive::f64: return "f64";
        case pj::Primitive::string: return "string";
        // A primitive without a name here is printed by its number, so it shows up as a difference
        // from the golden file instead of stopping the dump.
        default: return "primitive#" + std::to_string(static_cast<int>(p));
    }
}

// Builds the text by recursion on the item types: a nullable list of strings becomes "nullable
// list of string". A reference yields only its key, so types that refer to each other cannot cause
// endless recursion. A missing item makes at() throw.
std::string type_text(const pj::DataType& t) {
    using K = pj::DataType::Kind;
    switch (t.kind) {
        case K::Primitive: return primitive_name(t.primitive);
        case K::Nullable: return "nullable " + type_text(t.items.at(0));
        case K::List: return "list of " + type_text(t.items.at(0));
        case K::Map: return "map from " + type_text(t.items.at(0)) + " to " + type_text(t.items.at(1));
        case K::Reference: return t.key;
        default: return "kind#" + std::to_string(static_cast<int>(t.kind));
    }
}

// Each attribute starts with its own space, so the result can be appended directly to a name or
// type, and an empty list adds nothing. A value that is not a string is left out and only its key
// is shown.
std::string attributes_text(const std::vector<pj::Attribute>& attrs) {
    std::string out;
    for (const auto& a : attrs) {
        out += " [" + a.key;
        if (const auto* text = std::get_if<std::string>(&a.value)) out += "=" + *text;
        if (!a.ref.empty()) out += " -> " + a.ref;
        out += "]";
    }
    return out;
}

// Writes one line per field, with the description and the optional mark only when present. Unit
// and an empty Named form get different placeholders, so a change from one to the other is visible
// in the dump.
void fields_text(std::ostream& out, const pj::Fields& fields, const std::string& indent) {
    switch (fields.form) {
        case pj::Fields::Form::Unit: out << indent << "(unit)\n"; break;
        case pj::Fields::Form::Unnamed:
            for (const auto& f : fields.unnamed)
                out << indent << "_: " << type_text(*f.type) << attributes_text(f.attributes)
                    << (f.doc.empty() ? "" : " doc " + doc_text(f.doc)) << (f.optional ? " optional" : "") << "\n";
            break;
        case pj::Fields::Form::Named:
            if (fields.named.empty()) out << indent << "(no fields)\n";
            for (const auto& [name, f] : fields.named)
                out << indent << name << ": " << type_text(*f.type) << attributes_text(f.attributes)
                    << (f.doc.empty() ? "" : " doc " + doc_text(f.doc)) << (f.optional ? " optional" : "") << "\n";
            break;
    }
}

// Every registered type, in registration order, one block each.
std::string dump(const pj::TypeCollection& types) {
    std::ostringstream out;
    for (const auto& key : types.keys()) {
        // The key comes from this same collection, so the lookup result is dereferenced without a
        // check.
        const pj::NamedType& t = *types.find(key);
        out << key << attributes_text(t.attributes) << "\n";
        if (!t.doc.empty()) out << "  doc " << doc_text(t.doc) << "\n";
        // A type may be registered without a body, so this must come before the code below that
        // dereferences it.
        if (!t.body) {
            out << "  (no body)\n";
            continue;
        }
        // Enum variants carry their own fields, printed one level deeper; any other body is
        // printed through its fields directly.
        if (t.body->kind == pj::DataType::Kind::Enum) {
            for (const auto& [name, v] : t.body->variants) {
                out << "  variant " << name << (v.doc.empty() ? "" : " doc " + doc_text(v.doc)) << "\n";
                fields_text(out, v.fields, "    ");
            }
        } else {
            fields_text(out, t.body->fields, "  ");
        }
    }
    return out.str();
}

}  // namespace

TEST(SettingsDescriptions, MatchTheReviewedGoldenFile) {
    pj::TypeCollection types;
    const pj::NamedType& settings = pj::definition<Settings>(types);
    EXPECT_EQ(settings.full_path(), "zeduv_lib::settings::Settings");
    // This count is the baseline for both checks that follow: repeating Settings must leave it
    // unchanged, and the patch must raise it by exactly one.
    const std::size_t without_patch = types.size();
    pj::definition<Settings>(types);  // a second call registers nothing
    EXPECT_EQ(types.size(), without_patch);
    pj::definition<SettingsPatch>(types);  // adds only the patch: its companions are already there
    EXPECT_EQ(types.size(), without_patch + 1);
    EXPECT_TRUE(pj::check_types(types));

    const std::string golden_path = std::string(ZEDUV_SETTINGS_GOLDEN_DIR) + "/settings_descriptions.txt";
    const std::string actual = dump(types);
    // Setting the variable to any value, even an empty one, rewrites the golden file. The
    // temporary stream closes at the end of this statement, so the comparison below reads the
    // finished file and then compares the dump with itself.
    if (std::getenv("ZEDUV_UPDATE_GOLDEN")) std::ofstream(golden_path) << actual;
    EXPECT_EQ(actual, zeduv_test::read_file(golden_path));
}
