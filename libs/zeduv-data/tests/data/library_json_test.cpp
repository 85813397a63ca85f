// The JSON forms of the library's records: what the pages and tools send and receive.
#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "platform/json/reflect.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"
#include "zeduv_data/data/playlist.hpp"
#include "zeduv_data/data/queued_pattern.hpp"
#include "zeduv_data/data/repository.hpp"

using namespace zeduv_data::data;
namespace pj = platform::json;

namespace {

// Parses first and then reads the value, so the expected messages carry no line or column. Success
// is the word "read", which lets accepted and refused inputs share one table.
template <class T>
std::string read_error(std::string_view text) {
    auto value = pj::parse(text);
    if (!value) return "unparsable: " + value.error().message();
    auto read = pj::from_value<T>(*value);
    return read ? "read" : read.error().message();
}

}  // namespace

TEST(LibraryJson, RecordsAreWrittenInFieldOrderWithFractionsKept) {
    // Seconds are fractions and keep their ".0" even when whole, while ids are plain integers. The
    // built-in preset is written by its key "4_7_8", not by the enumerator's name.
    EXPECT_EQ(
        pj::to_text(BreathCyclePreset{3, "4-7-8", "d", {4, 7, 8, 0}, BuiltinPreset::FourSevenEight}),
        R"({"id":3,"label":"4-7-8","description":"d","pattern":{"inhale":4.0,"hold_in":7.0,"exhale":8.0,"hold_out":0.0},"builtin_key":"4_7_8"})");
    // The small fraction is written out as 0.001 without an exponent, and a preset with no
    // built-in key still has the member, as null.
    EXPECT_EQ(
        pj::to_text(BreathCyclePreset{6, "", "", {0.25, 0, 1e-3, 0}, {}}),
        R"({"id":6,"label":"","description":"","pattern":{"inhale":0.25,"hold_in":0.0,"exhale":0.001,"hold_out":0.0},"builtin_key":null})");
    EXPECT_EQ(pj::to_text(Playlist{1, "P", "", {{2, 3, 0}}}),
              R"({"id":1,"name":"P","description":"","sections":[{"breath_cycle_preset_id":2,"rounds":3,"seq":0}]})");
    // The optional adds nothing around the value. The chosen alternative becomes an object whose
    // single key names it.
    EXPECT_EQ(
        pj::to_text(std::optional<QueuedPattern>{CustomPattern{5, 3, {4, 0, 4, 0}}}),
        R"({"Custom":{"countdown_seconds":5.0,"rounds":3,"pattern":{"inhale":4.0,"hold_in":0.0,"exhale":4.0,"hold_out":0.0}}})");
    EXPECT_EQ(pj::to_text(std::optional<QueuedPattern>{}), "null");
    // A default configuration is preset 1 with a countdown of 8 seconds and 8 rounds, so a change
    // of those defaults shows up here.
    EXPECT_EQ(pj::to_text(QueuedPattern{zeduv_data::settings::BreathingPatternConfig{}}),
              R"({"PresetOrPlaylist":{"Static":{"preset_id":1,"countdown_seconds":8.0,"rounds":8}}})");
}

TEST(LibraryJson, ReadersAcceptTheirFormsAndNameWhatIsWrong) {
    const std::string keys = "one of `just_breathe`, `box`, `4_7_8`, `trikona_a`, `trikona_b`";
    // A pointer to the reader for each type lets one table cover them all. Records read from an
    // object in any member order or from an array by position. An object may leave out
    // builtin_key, but an array needs every element, so a preset of four is refused. The integers
    // 2147483648 and 4294967296 are one past the largest i32 and u32. A key without data reads as
    // "box" or {"box":null}; "Custom" carries data, so the bare string is refused.
    const struct {
        std::string (*read)(std::string_view);
        std::string_view json;
        std::string error;
    } cases[] = {
        {read_error<BreathCyclePattern>, "[4, 7, 8, 0]", "read"},
        {read_error<BreathCyclePattern>, R"({"hold_out":0,"exhale":8,"extra":1,"hold_in":7,"inhale":4})", "read"},
        {read_error<BreathCyclePattern>, "[4, 7, 8]",
         "invalid length 3, expected struct BreathCyclePattern with 4 elements"},
        {read_error<BreathCyclePattern>, "[4, 7, 8, 0, 1]", "invalid length 5, expected fewer elements in array"},
        {read_error<BreathCyclePattern>, R"({"inhale":4,"hold_in":7,"exhale":8})", "missing field `hold_out`"},
        {read_error<BreathCyclePattern>, "true", "invalid type: boolean `true`, expected struct BreathCyclePattern"},
        {read_error<BreathCyclePreset>, R"({"id":1,"label":"","description":"","pattern":[1,1,1,1]})", "read"},
        {read_error<BreathCyclePreset>,
         R"({"id":1,"label":"","description":"","pattern":[1,1,1,1],"builtin_key":"box"})", "read"},
        {read_error<BreathCyclePreset>,
         R"({"id":1,"label":"","description":"","pattern":[1,1,1,1],"builtin_key":{"box":null}})", "read"},
        {read_error<BreathCyclePreset>,
         R"({"id":1,"label":"","description":"","pattern":[1,1,1,1],"builtin_key":"Box"})",
         "unknown variant `Box`, expected " + keys},
        {read_error<BreathCyclePreset>, R"([1, "", "", [1,1,1,1]])",
         "invalid length 4, expected struct BreathCyclePreset with 5 elements"},
        {read_error<BreathCyclePreset>, R"({"id":2147483648,"label":"","description":"","pattern":[1,1,1,1]})",
         "invalid value: integer `2147483648`, expected i32"},
        {read_error<BreathCyclePresetCreatePayload>, "[]",
         "invalid length 0, expected struct BreathCyclePresetCreatePayload with 3 elements"},
        {read_error<Playlist>, R"([1, "n", "d", [[1, 2, 0]]])", "read"},
        {read_error<Playlist>, R"([1, "n", "d"])", "invalid length 3, expected struct Playlist with 4 elements"},
        {read_error<Playlist>, R"({"id":1,"name":"n","sections":[]})", "missing field `description`"},
        {read_error<PlaylistCreatePayload>,
         R"({"name":"n","description":"","sections":[{"breath_cycle_preset_id":1,"rounds":1}]})",
         "missing field `seq`"},
        {read_error<QueuedPattern>, R"({"Custom":{"rounds":3,"pattern":[4,0,4,0],"countdown_seconds":5,"x":1}})",
         "read"},
        {read_error<QueuedPattern>, R"({"Custom":[5, 3, [4,0,4,0]]})", "read"},
        {read_error<QueuedPattern>, R"({"Custom":{"countdown_seconds":5,"pattern":[4,0,4,0]}})",
         "missing field `rounds`"},
        {read_error<QueuedPattern>, R"({"Custom":{},"PresetOrPlaylist":{}})",
         "invalid value: map, expected map with a single key"},
        {read_error<QueuedPattern>, R"("Custom")", "invalid type: unit variant, expected newtype variant"},
        {read_error<QueuedPattern>, R"({"Other":1})",
         "unknown variant `Other`, expected `PresetOrPlaylist` or `Custom`"},
        {read_error<QueuedPattern>, R"({"Custom":[5, 4294967296, [4,0,4,0]]})",
         "invalid value: integer `4294967296`, expected u32"},
        {read_error<QueuedPattern>, R"({"Custom":[5, 2.5, [4,0,4,0]]})",
         "invalid type: floating point `2.5`, expected u32"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.error) << c.json;

    // Duplicates can only be seen in text (a parsed value has already merged them).
    EXPECT_EQ(pj::from_text<BreathCyclePattern>(R"({"inhale":4,"inhale":4})").error().message(),
              "duplicate field `inhale` at line 1 column 20");

    // The members come in another order than they are written, so this checks that each value
    // lands in its own field and not just that the text reads.
    auto custom = pj::from_value<QueuedPattern>(
        *pj::parse(R"({"Custom":{"rounds":3,"pattern":[4,0,4,0],"countdown_seconds":5}})"));
    EXPECT_EQ(*custom, QueuedPattern(CustomPattern{5.0, 3, {4, 0, 4, 0}}));
}

TEST(NextBreathSessionQueue, TakeEmptiesTheSlotAndAFillReplacesIt) {
    NextBreathSessionQueue queue;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy shares the queue
    const NextBreathSessionQueue same = queue;
    // An empty queue answers with no value; taking from it is not an error.
    EXPECT_EQ(queue.take(), std::nullopt);
    queue.fill(CustomPattern{1, 1, {1, 1, 1, 1}});
    // Fills through the copy although it is const, since the slot is shared and not part of the
    // copy's own state. There is one slot, so this pattern replaces the one filled before it.
    same.fill(CustomPattern{2, 2, {2, 2, 2, 2}});
    EXPECT_EQ(queue.take(), QueuedPattern(CustomPattern{2, 2, {2, 2, 2, 2}}));
    // The take above emptied the shared slot, so the copy finds nothing either.
    EXPECT_EQ(same.take(), std::nullopt);
}

TEST(LibraryJson, ReflectedTypesShowTheBuiltinKeys) {
    pj::TypeCollection types;
    // Registering the preset brings in the types its fields use, which is why the built-in keys
    // and the pattern can be looked up below without being registered themselves.
    pj::definition<BreathCyclePreset>(types);
    const std::string ts = pj::typescript(types);
    // The TypeScript uses the short type name and the keys as they appear in JSON, while the
    // collection is searched by the full path with its namespaces.
    EXPECT_NE(ts.find(R"(export type BuiltinPreset = "just_breathe" | "box" | "4_7_8" | "trikona_a" | "trikona_b";)"),
              std::string::npos)
        << ts;
    EXPECT_NE(ts.find("  builtin_key: BuiltinPreset | null;"), std::string::npos) << ts;
    const auto* builtin = types.find("zeduv_data::data::breath_pattern_builtins::BuiltinPreset");
    ASSERT_NE(builtin, nullptr);
    EXPECT_NE(types.find("zeduv_data::data::breathing_patterns::BreathCyclePattern"), nullptr);
}

TEST(LibraryJson, DataChangedIsAFieldlessRecordWithItsDoc) {
    pj::TypeCollection types;
    // The pointer is checked before use because an unknown path gives null.
    pj::definition<DataChanged>(types);
    const auto* type = types.find("zeduv_data::data::DataChanged");
    ASSERT_NE(type, nullptr);
    // The documentation keeps the space at the start of each line and the line break between them,
    // so the comparison is exact to the blank.
    EXPECT_EQ(type->doc,
              " Emitted when an MCP agent changes presets or playlists, so open windows\n"
              " can refetch them. The UI refreshes its own changes itself.");
    // A record without fields still has a body; its list of named fields is empty.
    ASSERT_TRUE(type->body);
    EXPECT_TRUE(type->body->fields.named.empty());
}
