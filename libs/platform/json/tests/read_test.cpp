#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.hpp"
#include "sample_types.hpp"

namespace {

namespace pj = platform::json;
using namespace sample;

constexpr std::string_view kMinimal =
    R"({"pattern":{"inhale":4,"hold_in":0,"exhale":4,"hold_out":0},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})";

std::string settings_error(std::string_view text) {
    auto r = pj::from_text<Settings>(text);
    return r ? std::string("ok") : r.error().message();
}

TEST(JsonRead, MinimalRecordTakesDefaults) {
    auto s = pj::from_text<Settings>(kMinimal);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->pattern, (Pattern{4, 0, 4, 0}));
    EXPECT_EQ(std::get<Fixed>(s->scheduler.interval).minutes, 45u);
    EXPECT_FALSE(s->scheduler.active_hours);  // nullable and absent
    EXPECT_EQ(s->auto_pause, AutoPause(true, true));
    EXPECT_TRUE(std::holds_alternative<Orb3D>(s->visualization));
    EXPECT_EQ(s->theme, Theme::Dark);
    EXPECT_TRUE(s->launch_at_login);
    EXPECT_EQ(s->haptic, Haptic::Tidal);
    EXPECT_FALSE(s->preset_id);
}

TEST(JsonRead, RecordFromArrayInDeclarationOrder) {
    auto p = pj::from_text<Pattern>("[1, 2.5, 3, 4]");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(*p, (Pattern{1, 2.5, 3, 4}));
    // Missing trailing elements of defaulted fields take their defaults.
    auto s = pj::from_text<Settings>(R"([[4,0,4,0],{"interval":{"mode":"random","min_minutes":1,"max_minutes":2}}])");
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(std::get<Random>(s->scheduler.interval).max_minutes, 2u);
    EXPECT_TRUE(s->launch_at_login);
}

TEST(JsonRead, UnknownMembersAreSkippedWhateverTheirValue) {
    auto p = pj::from_text<Pattern>(
        R"({"x":[1,{"y":null}],"inhale":1,"hold_in":2,"exhale":3,"hold_out":4,"x":"again","z":1e400000})");
    // 1e400000 is out of range even when skipped.
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "number out of range at line 1 column 91");
    p = pj::from_text<Pattern>(R"({"x":[1,{"y":null}],"inhale":1,"hold_in":2,"exhale":3,"hold_out":4,"x":"again"})");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(*p, (Pattern{1, 2, 3, 4}));
}

// One table per template: the text, the error as the reader gives it.
TEST(JsonRead, TemplateMissingField) {
    const struct { std::string_view text, error; } cases[] = {
        {"{}", "missing field `pattern` at line 1 column 2"},
        {R"({"pattern":[1,2,3,4]})", "missing field `scheduler` at line 1 column 21"},
        {R"({"pattern":{"inhale":1,"hold_in":2,"exhale":3},"scheduler":{}})",
         "missing field `hold_out` at line 1 column 46"},
        {"{\"pattern\":[1,2,3,4],\n \"scheduler\":{\"interval\":{\"minutes\":3}}}",
         "missing field `mode` at line 2 column 38"},
        {R"({"pattern":[1,2,3,4],"scheduler":{"interval":{"mode":"fixed"}}})",
         "missing field `minutes` at line 1 column 61"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(JsonRead, TemplateDuplicateField) {
    const struct { std::string_view text, error; } cases[] = {
        {R"({"pattern":[1,2,3,4],"pattern":[1,2,3,4]})", "duplicate field `pattern` at line 1 column 30"},
        {R"({"pattern":{"inhale":1,"inhale":1}})", "duplicate field `inhale` at line 1 column 31"},
        {R"({"pattern":[1,2,3,4],"scheduler":{"interval":{"mode":"fixed","mode":"fixed","minutes":1}}})",
         "duplicate field `mode` at line 1 column 67"},
        {R"({"pattern":[1,2,3,4],"scheduler":{"interval":{"mode":"fixed","minutes":1,"minutes":1}}})",
         "duplicate field `minutes` at line 1 column 82"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(JsonRead, TemplateUnknownVariant) {
    const std::string base = R"({"pattern":[1,2,3,4],"scheduler":{"interval":{"mode":"fixed","minutes":1}},)";
    const struct { std::string text, error; } cases[] = {
        {base + R"("theme":"Purple"})", "unknown variant `Purple`, expected one of `System`, `Light`, `Dark` at line 1 column 91"},
        {base + R"("haptic":{"type":"Tidal"}})", "unknown variant `Tidal`, expected `metronome` or `tidal` at line 1 column 99"},
        {base + R"("visualization":{"Orb":{}}})", "unknown variant `Orb`, expected one of `FlatOrbVisualization`, `Orb3DVisualization`, `CustomVisualization` at line 1 column 97"},
        {base + R"("shortcuts":{"Started":[]}})", "unknown variant `Started`, expected `BreathingStarted` or `BreathingEnded` at line 1 column 97"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(JsonRead, TemplateInvalidType) {
    const std::string base = R"({"pattern":[1,2,3,4],"scheduler":{"interval":{"mode":"fixed","minutes":1}},)";
    const struct { std::string text, error; } cases[] = {
        {"5", "invalid type: integer `5`, expected struct Settings at line 1 column 1"},
        {R"({"pattern":"x"})", "invalid type: string \"x\", expected struct Pattern at line 1 column 14"},
        {R"({"pattern":[1,true,3,4]})", "invalid type: boolean `true`, expected f64 at line 1 column 18"},
        {base + R"("launch_at_login":null})", "invalid type: unit value, expected a boolean at line 1 column 97"},
        {base + R"("tags":{}})", "invalid type: map, expected a sequence at line 1 column 83"},
        {base + R"("tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 84"},
        {base + R"("preset_id":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 90"},
        {base + R"("theme":7})", "invalid type: integer `7`, expected variant identifier at line 1 column 84"},
        {base + R"("visualization":"Orb3DVisualization"})",
         "invalid type: unit variant, expected newtype variant at line 1 column 111"},
        {base + R"("visualization":{"CustomVisualization":[]}})",
         "invalid length 0, expected struct CustomRef with 1 element at line 1 column 116"},
        {base + R"("haptic":"tidal"})", "invalid type: string \"tidal\", expected internally tagged enum Haptic at line 1 column 91"},
        {base + R"("haptic":{"type":3}})", "invalid type: integer `3`, expected variant identifier at line 1 column 93"},
        {base + R"("shortcuts":{"BreathingEnded":[{"name":7}]}})",
         "invalid type: integer `7`, expected a string at line 1 column 115"},
        {base + R"("shortcuts":[]})", "invalid type: sequence, expected a map at line 1 column 88"},
        {"{\"pattern\":[1,2,3,4],\"scheduler\":{\"interval\":{\"mode\":\"fixed\",\"minutes\":\"4\"}}}",
         "invalid type: string \"4\", expected u32 at line 1 column 74"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(JsonRead, TemplateInvalidValueAndIntegerRanges) {
    const struct { std::string_view text, error; } cases[] = {
        {R"({"u8":300})", "invalid value: integer `300`, expected u8 at line 1 column 9"},
        {R"({"u8":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 8"},
        {R"({"i8":-129})", "invalid value: integer `-129`, expected i8 at line 1 column 10"},
        {R"({"i16":32768})", "invalid value: integer `32768`, expected i16 at line 1 column 12"},
        {R"({"u16":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 12"},
        {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
        {R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
        {R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 10"},
    };
    for (const auto& c : cases) {
        auto r = pj::from_text<Ints>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
    auto ok = pj::from_text<Ints>(
        R"({"i8":-128,"i16":-32768,"i32":-2147483648,"i64":-9223372036854775808,"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"f32":1,"f64":-0})");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->i64, INT64_MIN);
    EXPECT_EQ(ok->u64, UINT64_MAX);
    EXPECT_EQ(ok->f32, 1.0f);
}

TEST(JsonRead, TemplateInvalidLength) {
    const struct { std::string_view text, error; } cases[] = {
        {"[[1,2,3,4]]", "invalid length 1, expected struct Settings with 10 elements at line 1 column 11"},
        {R"({"pattern":[1,2,3]})", "invalid length 3, expected struct Pattern with 4 elements at line 1 column 18"},
        {R"({"pattern":[1,2,3,4,5]})", "invalid length 5, expected fewer elements in array at line 1 column 22"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(JsonRead, NullStandsForAbsentOnlyForOptionalMembers) {
    std::string text(kMinimal);
    text.insert(text.size() - 1, R"(,"preset_id":null)");
    auto s = pj::from_text<Settings>(text);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_FALSE(s->preset_id);
    text = std::string(kMinimal);
    text.insert(text.size() - 1, R"(,"theme":null)");
    EXPECT_EQ(settings_error(text), "invalid type: unit value, expected variant identifier at line 1 column 127");
}

TEST(JsonRead, TaggedAndUntaggedEnumerations) {
    std::string base(kMinimal);
    base.pop_back();
    auto read = [&](std::string_view extra) {
        auto s = pj::from_text<Settings>(base + "," + std::string(extra) + "}");
        EXPECT_TRUE(s) << extra << ": " << s.error().message();
        return s.value_or(Settings{});
    };
    EXPECT_EQ(read(R"("haptic":{"type":"metronome","extra":1})").haptic, Haptic::Metronome);
    EXPECT_EQ(read(R"("theme":"System")").theme, Theme::System);
    auto v = read(R"("visualization":{"FlatOrbVisualization":{"mode":"default","unevenness":35}})").visualization;
    ASSERT_TRUE(std::holds_alternative<FlatOrb>(v));
    EXPECT_EQ(std::get<FlatOrb>(v).unevenness, 35.0);
    EXPECT_EQ(std::get<CustomRef>(read(R"("visualization":{"CustomVisualization":{"id":9}})").visualization).id, 9);
    // Current shape first; a value lacking a required member of it falls through to the older shape.
    EXPECT_EQ(read(R"("auto_pause":{"meetings":false,"games":true})").auto_pause, AutoPause(false, true));
    EXPECT_EQ(read(R"("auto_pause":{"games":false})").auto_pause, AutoPause(true, false));
    EXPECT_EQ(read(R"("auto_pause":{"enabled":false,"games":true})").auto_pause, AutoPause(false, false));
    EXPECT_EQ(read(R"("auto_pause":{})").auto_pause, AutoPause(true, true));
    // Neither shape reads: one message for the untagged choice.
    EXPECT_EQ(settings_error(base + R"(,"auto_pause":{"games":"no"}})"),
              "data did not match any variant of untagged enum AutoPauseVersioned at line 1 column 142");
    EXPECT_EQ(settings_error(base + R"(,"auto_pause":7})"),
              "data did not match any variant of untagged enum AutoPauseVersioned at line 1 column 129");
}

TEST(JsonRead, TransparentMapKeyedByEnumeration) {
    std::string text(kMinimal);
    text.insert(text.size() - 1,
                R"(,"shortcuts":{"BreathingEnded":[{"name":"a"},{"name":"b"}],"BreathingStarted":[]})");
    auto s = pj::from_text<Settings>(text);
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_EQ(s->shortcuts.map.size(), 2u);
    EXPECT_EQ(s->shortcuts.map[Event::BreathingEnded], (std::vector<Shortcut>{{"a"}, {"b"}}));
}

TEST(JsonRead, SyntaxErrorsNameLineAndColumn) {
    const struct { std::string_view text, error; } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"{\"pattern\":", "EOF while parsing a value at line 1 column 11"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul!", "expected ident at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 5"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"{\n\n  \"a\": [1,,]}", "expected value at line 3 column 11"},
    };
    for (const auto& c : cases) {
        auto r = pj::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
}

TEST(JsonRead, HostileInputGivesErrors) {
    EXPECT_EQ(pj::parse(std::string(100000, '[')).error().message(), "recursion limit exceeded at line 1 column 129");
    EXPECT_EQ(pj::from_text<Settings>(std::string(100000, '{')).error().message(),
              "key must be a string at line 1 column 2");
    std::string nested;
    for (int i = 0; i < 127; ++i) nested += "{\"a\":";
    nested += "1" + std::string(127, '}');
    EXPECT_TRUE(pj::parse(nested));
    std::string big = "\"" + std::string(10 << 20, 'x') + "\"";
    auto s = pj::parse(big);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_ref<const std::string&>().size(), 10u << 20);
    EXPECT_EQ(pj::from_text<Pattern>(big).error().message(),
              "invalid type: string \"" + std::string(10 << 20, 'x') + "\", expected struct Pattern at line 1 column 10485762");
    EXPECT_EQ(pj::parse(std::string(300, '9'))->get<double>(), 1e300);  // beyond 64 bits: floating point
    EXPECT_EQ(pj::parse("-" + std::string(400, '9')).error().message(), "number out of range at line 1 column 401");
    EXPECT_EQ(pj::parse("0." + std::string(400, '0') + "1")->get<double>(), 0.0);
}

TEST(JsonRead, ValueReaderUsesTheSameRulesWithoutPositions) {
    auto v = nlohmann::json::parse(kMinimal);
    auto s = pj::from_value<Settings>(v);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->pattern, (Pattern{4, 0, 4, 0}));
    v["launch_at_login"] = nullptr;
    EXPECT_EQ(pj::from_value<Settings>(v).error().message(), "invalid type: unit value, expected a boolean");
    v.erase("launch_at_login");
    v["scheduler"]["interval"]["minutes"] = -3;
    EXPECT_EQ(pj::from_value<Settings>(v).error().message(), "invalid value: integer `-3`, expected u32");
    v["scheduler"]["interval"]["minutes"] = 3;
    v.erase("pattern");
    EXPECT_EQ(pj::from_value<Settings>(v).error().message(), "missing field `pattern`");
    EXPECT_EQ(pj::from_value<Pattern>(nlohmann::json{1, 2, 3, 4}).value(), (Pattern{1, 2, 3, 4}));
}

}  // namespace
