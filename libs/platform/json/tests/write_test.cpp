/*
 * Checks the JSON produced from the sample records in each of its forms, and that it reads back.
 * Compact and pretty text keep the order of the descriptions, to_value sorts members by name, and
 * to_ordered_value keeps the described order in a value. Most tests build a Settings or an Ints,
 * compare the output byte for byte, and use from_text or from_value for the way back. Since
 * Settings has no equality operator, round trips are judged by writing the result again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/json.hpp"
#include "sample_types.hpp"

namespace {

namespace pj = platform::json;
using namespace sample;

// Departs from the defaults in most fields, so that a field lost on the way shows up in the
// comparison; launch_at_login and tags keep theirs.
Settings sample_settings() {
    Settings s;
    s.pattern = {4, 0, 8, 0.25};
    s.scheduler.interval = Random{10, 20};
    s.scheduler.active_hours = ActiveHours{9, 17};
    s.auto_pause = {true, false};
    s.visualization = FlatOrb{"uneven", 20};
    s.theme = Theme::Light;
    // The quotes inside the name make every form go through string escaping. Only this event gets
    // a key, as operator[] inserts nothing else.
    s.shortcuts.map[Event::BreathingEnded] = {{"Focus \"on\""}};
    s.haptic = Haptic::Metronome;
    s.preset_id = 3;
    return s;
}

TEST(JsonWrite, PrettyFormByteForByte) {
    Settings s;
    s.pattern = {4, 0, 8, 0.25};
    s.scheduler.interval = Fixed{45};
    // Only the pattern and interval were set, so the rest shows the initial values of Settings. A
    // double keeps its fraction, 4.0, while the unsigned minutes are a plain 45. The text ends
    // without a newline.
    EXPECT_EQ(pj::to_pretty_text(s),
              "{\n"
              "  \"pattern\": {\n"
              "    \"inhale\": 4.0,\n"
              "    \"hold_in\": 0.0,\n"
              "    \"exhale\": 8.0,\n"
              "    \"hold_out\": 0.25\n"
              "  },\n"
              "  \"scheduler\": {\n"
              "    \"interval\": {\n"
              "      \"mode\": \"fixed\",\n"
              "      \"minutes\": 45\n"
              "    },\n"
              "    \"active_hours\": null\n"
              "  },\n"
              "  \"auto_pause\": {\n"
              "    \"meetings\": true,\n"
              "    \"games\": true\n"
              "  },\n"
              "  \"visualization\": {\n"
              "    \"Orb3DVisualization\": {}\n"
              "  },\n"
              "  \"theme\": \"Dark\",\n"
              "  \"launch_at_login\": true,\n"
              "  \"shortcuts\": {},\n"
              "  \"haptic\": {\n"
              "    \"type\": \"tidal\"\n"
              "  },\n"
              "  \"preset_id\": null,\n"
              "  \"tags\": []\n"
              "}");
}

TEST(JsonWrite, CompactFormKeepsDeclarationOrder) {
    EXPECT_EQ(
        pj::to_text(sample_settings()),
        R"({"pattern":{"inhale":4.0,"hold_in":0.0,"exhale":8.0,"hold_out":0.25},)"
        R"("scheduler":{"interval":{"mode":"random","min_minutes":10,"max_minutes":20},"active_hours":{"start":9,"end":17}},)"
        R"("auto_pause":{"meetings":true,"games":false},"visualization":{"FlatOrbVisualization":{"mode":"uneven","unevenness":20.0}},)"
        R"("theme":"Light","launch_at_login":true,"shortcuts":{"BreathingEnded":[{"name":"Focus \"on\""}]},)"
        R"("haptic":{"type":"metronome"},"preset_id":3,"tags":[]})");
}

TEST(JsonWrite, ValueFormSortsMembersAtEveryDepth) {
    // The default nlohmann::json keeps object members in a sorted map, which loses the declaration
    // order at every level.
    nlohmann::json v = pj::to_value(sample_settings());
    EXPECT_EQ(
        pj::dump(v),
        R"({"auto_pause":{"games":false,"meetings":true},"haptic":{"type":"metronome"},"launch_at_login":true,)"
        R"("pattern":{"exhale":8.0,"hold_in":0.0,"hold_out":0.25,"inhale":4.0},"preset_id":3,)"
        R"("scheduler":{"active_hours":{"end":17,"start":9},"interval":{"max_minutes":20,"min_minutes":10,"mode":"random"}},)"
        R"("shortcuts":{"BreathingEnded":[{"name":"Focus \"on\""}]},"tags":[],"theme":"Light",)"
        R"("visualization":{"FlatOrbVisualization":{"mode":"uneven","unevenness":20.0}}})");
}

TEST(JsonWrite, OrderedValueFormIsTheValueInDeclarationOrder) {
    const Settings s = sample_settings();
    const nlohmann::ordered_json ordered = pj::to_ordered_value(s);
    // Equality with the direct text holds because Settings has doubles but no float: a float is
    // widened in a value, so its digits would differ from those in the text.
    EXPECT_EQ(pj::dump(ordered), pj::to_text(s)) << "members in the text's order at every depth";
    EXPECT_EQ(pj::dump(ordered, true), pj::to_pretty_text(s));
    EXPECT_EQ(nlohmann::json(ordered), pj::to_value(s)) << "the sorted value's members and numbers";

    // Numbers are those of the sorted value: an f32 widened to f64, a non-finite one null.
    Ints n;
    n.f32 = 0.1f;
    n.f64 = std::nan("");
    // The largest unsigned 64-bit number has no exact double, so this also shows that integers do
    // not pass through one.
    n.u64 = UINT64_MAX;
    EXPECT_EQ(
        pj::dump(pj::to_ordered_value(n)),
        R"({"i8":0,"i16":0,"i32":0,"i64":0,"u8":0,"u16":0,"u32":0,"u64":18446744073709551615,"f32":0.10000000149011612,"f64":null})");
    // Comparable only because the NaN has become null on both sides; a NaN never equals itself.
    EXPECT_EQ(nlohmann::json(pj::to_ordered_value(n)), pj::to_value(n));
}

TEST(JsonWrite, EveryFormReadsBackToTheSameRecord) {
    const Settings s = sample_settings();
    // The third text has its members sorted, so reading must not depend on their order.
    for (const std::string& text : {pj::to_text(s), pj::to_pretty_text(s), pj::dump(pj::to_value(s), true)}) {
        auto back = pj::from_text<Settings>(text);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(pj::to_text(*back), pj::to_text(s));
    }
    auto back = pj::from_value<Settings>(pj::to_value(s));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(pj::to_text(*back), pj::to_text(s));
}

TEST(JsonWrite, NumberForms) {
    // Expected are the shortest digits that read back to the same double, with .0 added to whole
    // numbers. Plain notation reaches from 0.00001 up to 1e15 in these rows; 0.000001 and 1e16
    // switch to an exponent. JSON has no infinity or NaN, hence null.
    const struct {
        double value;
        std::string_view text;
    } f64[] = {
        {8, "8.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {-2.5, "-2.5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {123456789.125, "123456789.125"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : f64) {
        Ints n;
        n.f64 = c.value;
        std::string text = pj::to_text(n);
        std::string expected = std::string(R"("f64":)") + std::string(c.text) + "}";
        // f64 is the last field of Ints, so its digits and the closing brace end the text.
        EXPECT_TRUE(text.ends_with(expected)) << text << " vs " << c.text;
        if (std::isfinite(c.value)) {
            // Negative zero equals zero in this comparison, so its sign is checked only by the
            // text above.
            EXPECT_EQ(pj::from_text<Ints>(text)->f64, c.value) << text;  // round trip
        }
    }
    // Digits are the shortest for a float, so 0.1f gives 0.1 and not its widened value. The switch
    // to an exponent also differs from double: 1.5e-6f stays plain, and 1e13f does not.
    const struct {
        float value;
        std::string_view text;
    } f32[] = {
        {0.1f, "0.1"},          {8.0f, "8.0"},   {16777216.0f, "16777216.0"},     {1e13f, "1e13"},
        {1.5e-6f, "0.0000015"}, {1e-7f, "1e-7"}, {3.4028235e38f, "3.4028235e38"},
    };
    for (const auto& c : f32) {
        Ints n;
        n.f32 = c.value;
        std::string text = pj::to_text(n);
        // Another field follows f32, so the comma marks the end of the number and rules out a
        // match on a mere prefix.
        EXPECT_NE(text.find(std::string(R"("f32":)") + std::string(c.text) + ","), std::string::npos) << text;
        EXPECT_EQ(pj::from_text<Ints>(text)->f32, c.value) << text;
    }
    Ints n;
    n.i64 = INT64_MIN;
    n.u64 = UINT64_MAX;
    n.f64 = std::nan("");
    EXPECT_EQ(
        pj::to_text(n),
        R"({"i8":0,"i16":0,"i32":0,"i64":-9223372036854775808,"u8":0,"u16":0,"u32":0,"u64":18446744073709551615,"f32":0.0,"f64":null})");
    EXPECT_TRUE(pj::to_value(n)["f64"].is_null());
}

TEST(JsonWrite, StringsEscapeQuotesBackslashesAndControlCharacters) {
    // The slash ends the hex escape before it, which would otherwise take in any hex digits that
    // follow.
    Shortcut s{"a\"b\\c\n\t\x01\x7f/é"};
    EXPECT_EQ(pj::to_text(s), "{\"name\":\"a\\\"b\\\\c\\n\\t\\u0001\x7f/é\"}");
    EXPECT_EQ(pj::from_text<Shortcut>(pj::to_text(s))->name, s.name);
}

TEST(JsonWrite, EmptyContainersStayOnTheLineOfTheirKey) {
    // Covers an empty array inside another array as well, where there is no key and the brackets
    // still stay together.
    EXPECT_EQ(pj::dump(nlohmann::json::parse(R"({"a":[],"b":{},"c":[1,[]]})"), true),
              "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    []\n  ]\n}");
}

}  // namespace
