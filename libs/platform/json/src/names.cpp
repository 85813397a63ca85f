// Case rules for variant names and the lookups of a node.
#include <cctype>

#include "platform/json/node.hpp"

namespace platform::json {

// Gives the text form of a case rule, converts declared variant names by such a rule, and finds a
// node's fields and variants by name. The lookups compare exact text, and variants are matched on
// their written name, so a caller passes the name after conversion, not the declared one.
std::string_view case_name(Case rule) {
    switch (rule) {
        case Case::Keep: return "";
        case Case::Lower: return "lowercase";
        case Case::Upper: return "UPPERCASE";
        case Case::Snake: return "snake_case";
        case Case::Kebab: return "kebab-case";
        case Case::Camel: return "camelCase";
        case Case::ScreamingSnake: return "SCREAMING_SNAKE_CASE";
    }
    return "";
}

std::string apply_case(Case rule, std::string_view name) {
    std::string out;
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    switch (rule) {
        case Case::Keep: return std::string(name);
        case Case::Lower:
            for (char c : name) out.push_back(lower(c));
            return out;
        case Case::Upper:
            for (char c : name) out.push_back(upper(c));
            return out;
        case Case::Camel:
            out = std::string(name);
            // Lowers the first letter alone, which is enough for PascalCase: "NotFound" gives
            // "notFound".
            if (!out.empty()) out[0] = lower(out[0]);
            return out;
        case Case::Snake:
        case Case::Kebab:
        case Case::ScreamingSnake: {
            const char sep = rule == Case::Kebab ? '-' : '_';
            for (std::size_t i = 0; i < name.size(); ++i) {
                char c = name[i];
                // Every capital after the first character starts a word, so "NotFound" gives
                // "not_found", but a run of capitals is split letter by letter: "IOError" gives
                // "i_o_error".
                if (i > 0 && std::isupper(static_cast<unsigned char>(c))) out.push_back(sep);
                out.push_back(rule == Case::ScreamingSnake ? upper(c) : lower(c));
            }
            return out;
        }
    }
    return out;
}

// Linear scan; with equal names the first index wins.
std::size_t Node::field_index(std::string_view json_name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == json_name) return i;
    return npos;
}

// Case-sensitive, and npos when no variant matches.
std::size_t Node::variant_index(std::string_view written) const {
    for (std::size_t i = 0; i < variants.size(); ++i)
        if (variants[i].written == written) return i;
    return npos;
}

}  // namespace platform::json
