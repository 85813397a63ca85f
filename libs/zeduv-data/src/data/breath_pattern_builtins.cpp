/*
 * Keeps the built-in breathing patterns in one table and answers questions about a `BuiltinPreset`
 * by indexing that table with its value. The table, the list in `all()` and the units of the JSON
 * node share one order, and the node takes its names from the keys by position. A new preset
 * therefore has to go in at the same place in each of them.
 */
#include "zeduv_data/data/breath_pattern_builtins.hpp"

#include "zeduv_data/data/breathing_patterns.hpp"

#include <type_traits>

namespace zeduv_data::data {

namespace {

// The views point at string literals, so what `key()`, `label()` and `description()` return stays
// valid for the life of the program.
struct Builtin {
    std::string_view key;
    std::string_view label;
    std::string_view description;
    // Seconds in the order inhale, hold, exhale, hold: {4, 7, 8, 0} is a 19 second cycle without a
    // second hold.
    BreathCyclePattern pattern;
};

// Indexed by BuiltinPreset::Value.
const std::array<Builtin, 5> kBuiltins = {{
    {"just_breathe",
     "Just Breathe (Coherence)",
     "Simple 5-5 rhythm. Great for beginners and daily use. Often called coherence breathing.",
     {5, 0, 5, 0}},
    {"box", "Box Breath", "Equal 4s phases. Calms the nervous system and sharpens focus.", {4, 4, 4, 4}},
    {"4_7_8", "4-7-8", "Extended hold. Relieves anxiety and eases into sleep or deep relaxation.", {4, 7, 8, 0}},
    {"trikona_a", "Trikona A", "An easy breath hold on the inhale, regulating and spacious.", {4, 4, 4, 0}},
    {"trikona_b",
     "Trikona B",
     "An easy breath hold on the exhale for regulating the nervous system and finding stillness.",
     {4, 0, 4, 4}},
}};

// Precondition: the preset's value is below 5, as the index is not checked.
const Builtin& entry(BuiltinPreset preset) { return kBuiltins[static_cast<std::size_t>(preset)]; }

}  // namespace

std::string_view BuiltinPreset::key() const { return entry(*this).key; }
std::string_view BuiltinPreset::label() const { return entry(*this).label; }
std::string_view BuiltinPreset::description() const { return entry(*this).description; }
const BreathCyclePattern& BuiltinPreset::pattern() const { return entry(*this).pattern; }

// The match is exact and case-sensitive: "box" is found, while "Box", which is a variant's name,
// gives nullopt.
std::optional<BuiltinPreset> BuiltinPreset::from_key(std::string_view key) {
    for (BuiltinPreset preset : all())
        if (preset.key() == key) return preset;
    return std::nullopt;
}

const std::array<BuiltinPreset, 5>& BuiltinPreset::all() {
    static const std::array<BuiltinPreset, 5> presets = {JustBreathe, Box, FourSevenEight, TrikonaA, TrikonaB};
    return presets;
}

}  // namespace zeduv_data::data

namespace zeduv_data::data::detail {

// A unit enumeration over the variants; its values are stored in the one byte that a
// BuiltinPreset is. Each variant goes by its key in JSON and in the reflected description, so the
// pages' types and the tool schemas show the keys.
platform::json::Node builtin_preset_node() {
    // The node is built for the bare enumeration but applied to a `BuiltinPreset` in memory, which
    // works just as long as both have the same size and can be copied as bytes.
    static_assert(sizeof(BuiltinPreset) == sizeof(BuiltinPreset::Value) && std::is_trivially_copyable_v<BuiltinPreset>);
    namespace pj = platform::json;
    using V = BuiltinPreset::Value;
    pj::Node node = pj::enumeration<V>("BuiltinPreset", "zeduv_data::data::breath_pattern_builtins",
                                       pj::unit(V::JustBreathe, "JustBreathe"), pj::unit(V::Box, "Box"),
                                       pj::unit(V::FourSevenEight, "FourSevenEight"), pj::unit(V::TrikonaA, "TrikonaA"),
                                       pj::unit(V::TrikonaB, "TrikonaB"))
                        .node();
    // Replaces the names given above by the keys, matched by index: unit 0 changes from
    // "JustBreathe" to "just_breathe".
    for (std::size_t i = 0; i < node.variants.size(); ++i) {
        node.variants[i].name = BuiltinPreset::all()[i].key();
        node.variants[i].written = std::string(BuiltinPreset::all()[i].key());
    }
    // Makes a reset produce the default that `BuiltinPreset` itself defines, not that of the bare
    // enumeration.
    node.ops.reset = +[](void* p) { *static_cast<BuiltinPreset*>(p) = BuiltinPreset(); };
    return node;
}

}  // namespace zeduv_data::data::detail
