/*
 * Exercises reading JSON text and JSON values into C++ types, with smaller checks on writing them
 * back and on the TypeScript output. The types declared first are tied to JSON by specializing
 * platform::json::description, and the readers and writers are then called with only the type.
 * from_text reads straight from characters and ends its messages with a line and column, while
 * from_value reads an already parsed document and has no position to give. The helpers
 * settings_error, expect_refused and read_both turn these calls into comparisons, most of them on
 * exact message text, so a change of wording or of one column makes a test fail. The remaining
 * sample types, such as Settings and Pattern, come from sample_types.hpp.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/json/reflect.hpp"
#include "sample_types.hpp"

// A record read through another type with a conversion function.
struct Percent {
    int value{};
};
// Reading takes a bare number as uint8_t and passes it to the lambda, so the range check comes
// from uint8_t and not from the int member: 256 is refused before any conversion. Writing ignores
// the conversion and uses the declared field, so Percent{7} becomes an object with a value member.
// The specialization has to stand before the first use of Percent with the library, as C++
// requires for explicit specializations.
template <>
inline const auto platform::json::description<Percent> =
    platform::json::record<Percent>("Percent", "tests", platform::json::field("value", &Percent::value))
        .read_through<std::uint8_t>([](std::uint8_t v) { return Percent{v * 1}; });

// Two variants carrying the same number type, each in a struct of its own.
struct Rate {
    double value{};
    friend bool operator==(const Rate&, const Rate&) = default;
};
// Has the same member as Cycles but is a separate type. std::get by type needs each alternative to
// occur once in the variant, so two plain std::uint32_t alternatives could not be told apart that
// way.
struct Count {
    std::uint32_t value{};
    friend bool operator==(const Count&, const Count&) = default;
};
struct Cycles {
    std::uint32_t value{};
    friend bool operator==(const Cycles&, const Cycles&) = default;
};
// Deriving from std::variant gives a distinct type on which a description can be specialized,
// while std::get still works through the base. The inherited constructors allow
// Minimum{Cycles{40}}.
struct Minimum : std::variant<Rate, Count, Cycles> {
    using variant::variant;
};
// The string given to newtype is the key of the single-member object, and the member pointer names
// the number inside the struct. Count{2} is therefore written as an object with Count set to 2,
// without a nested value member.
template <>
inline const auto platform::json::description<Minimum> = platform::json::variants<Minimum>(
    "Minimum", "tests", platform::json::newtype("Rate", &Rate::value), platform::json::newtype("Count", &Count::value),
    platform::json::newtype("Cycles", &Cycles::value));

// A unit enumeration read from strings by a function of its own, in any letter case.
enum class Day { Mon, Tue };
// Compares the whole lowered text with two spellings per day. Nothing is trimmed and no prefix is
// accepted, so a leading space or "Mo" gives nullopt, which the reader turns into the message set
// in the description.
inline std::optional<Day> parse_day(std::string_view text) {
    std::string lower;
    // std::tolower is undefined for negative values other than EOF, and char may be signed, so
    // bytes above 127 must become unsigned char first.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "mon" || lower == "monday") return Day::Mon;
    if (lower == "tue" || lower == "tuesday") return Day::Tue;
    return std::nullopt;
}
// The unit names serve for writing; strings being read go to parse_day instead. The message given
// here covers refused strings only, since a number or an object still gets the ordinary invalid
// type error.
template <>
inline const auto platform::json::description<Day> =
    platform::json::enumeration<Day>("Day", "tests", platform::json::unit(Day::Mon, "Mon"),
                                     platform::json::unit(Day::Tue, "Tue"))
        .read_string(&parse_day, "short or long day names expected");

// A value written as a string: a version "major.minor", ordered, usable as a map key.
struct Version {
    // The defaulted comparison orders by major and then by minor as numbers, so 2.10 comes after
    // 2.9. It also supplies the equality that Release's own defaulted operator needs, and the
    // ordering std::map needs for its keys.
    int major{}, minor{};
    auto operator<=>(const Version&) const = default;
};
// The text is copied into a std::string because sscanf needs a terminating null, which a
// string_view does not promise. sscanf returns the number of converted fields: "2.10" gives 2 and
// yields major 2, minor 10, whereas "2" gives 1 and "x" gives 0, both of which are refused.
inline std::optional<Version> parse_version(std::string_view text) {
    Version v;
    if (std::sscanf(std::string(text).c_str(), "%d.%d", &v.major, &v.minor) != 2) return std::nullopt;
    return v;
}
inline std::string format_version(const Version& v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }
// The two functions are template arguments, one for each direction. The last string completes the
// refusal message, as in: expected a version.
template <>
inline const auto platform::json::description<Version> =
    platform::json::text_form<Version, &parse_version, &format_version>("Version", "tests", "a version");

// Brings together a text-form member, a fixed-length array and a map whose keys are themselves in
// text form, so that one round trip covers all three.
struct Release {
    Version version;
    std::array<std::uint8_t, 3> rgb{};
    std::map<Version, int> downloads;
    friend bool operator==(const Release&, const Release&) = default;
};
template <>
inline const auto platform::json::description<Release> = platform::json::record<Release>(
    "Release", "tests", platform::json::field("version", &Release::version),
    platform::json::field("rgb", &Release::rgb), platform::json::field("downloads", &Release::downloads));

namespace {

namespace pj = platform::json;
using namespace sample;

// A failed read by both readers: the value reader's message, and the text reader's message
// (the value reader's followed by a position when `text_error` is empty).
template <class T>
void expect_refused(std::string_view text, std::string_view value_error, std::string_view text_error = {}) {
    // Adds the input to every failure reported from this helper, since the failing line alone
    // would not tell which of the many calls it came from.
    SCOPED_TRACE(text);
    auto parsed = pj::parse(text);
    // ASSERT macros return from the enclosing function, which is why this helper returns void. The
    // return ends only the helper, so the calling test carries on with its next case. The input
    // must be valid JSON here, because from_value needs a parsed document.
    ASSERT_TRUE(parsed) << parsed.error().message();
    auto from_value = pj::from_value<T>(*parsed);
    // Stops before error() is called on a result that holds a value.
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error().message(), value_error);
    auto from_text = pj::from_text<T>(text);
    ASSERT_FALSE(from_text);
    if (text_error.empty()) {
        EXPECT_TRUE(from_text.error().message().starts_with(std::string(value_error) + " at line 1 column "))
            << from_text.error().message();
    } else {
        EXPECT_EQ(from_text.error().message(), text_error);
    }
}

// The same value read by both readers.
template <class T>
T read_both(std::string_view text) {
    // This helper returns a value, so it can use only EXPECT macros; ASSERT would need a void
    // function. The streamed error() is evaluated only when the check fails, so it is not touched
    // on success.
    SCOPED_TRACE(text);
    auto from_text = pj::from_text<T>(text);
    EXPECT_TRUE(from_text) << from_text.error().message();
    auto from_value = pj::from_value<T>(nlohmann::json::parse(text));
    EXPECT_TRUE(from_value) << from_value.error().message();
    // The text reader's result is the one the caller compares. After a failure a default T is
    // returned, so the test goes on instead of dereferencing an empty result.
    return from_text.value_or(T{});
}

// Holds only the two members Settings cannot do without. It must keep ending in the closing brace
// of the outer object, because tests add members by inserting before the last character or by
// removing it. Its length of 115 characters is built into the columns expected by those tests.
constexpr std::string_view kMinimal =
    R"({"pattern":{"inhale":4,"hold_in":0,"exhale":4,"hold_out":0},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})";

// Success gives the word ok rather than an empty string, so a case that unexpectedly reads shows
// up plainly as a mismatch in the table loops.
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

// Elements are matched to fields by position. The first text fills all four Pattern fields; the
// second gives Settings its first two, with the pattern as a nested array and the scheduler as an
// object, showing that the two forms can be mixed.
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
    // Column 91 is the last digit of 1e400000: the member z begins at column 80 and its number at
    // 84. A skipped number is thus still converted, and one too large for a double fails the whole
    // read.
    EXPECT_EQ(p.error().message(), "number out of range at line 1 column 91");
    // The same text without z succeeds although x occurs twice, so the duplicate check applies to
    // known fields and not to skipped ones.
    p = pj::from_text<Pattern>(R"({"x":[1,{"y":null}],"inhale":1,"hold_in":2,"exhale":3,"hold_out":4,"x":"again"})");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(*p, (Pattern{1, 2, 3, 4}));
}

// One table per template: the text, the error as the reader gives it.
TEST(JsonRead, TemplateMissingField) {
    const struct {
        std::string_view text, error;
    } cases[] = {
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
    // The error comes as soon as the repeated key is read, before its value, so the column is the
    // key's closing quote. In the first case the array ends at column 20, the comma is 21 and the
    // second key fills 22 to 30. A repeated tag is refused even when both values agree.
    const struct {
        std::string_view text, error;
    } cases[] = {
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
    // Ends in a comma, so a case appends one more member and the closing brace. It is 75
    // characters long, so an appended member starts at column 76; for theme, the key and colon
    // reach 83 and the value Purple with its quotes ends at 91.
    const std::string base = R"({"pattern":[1,2,3,4],"scheduler":{"interval":{"mode":"fixed","minutes":1}},)";
    // Two known names are joined with "or", three are listed after "one of". The same check covers
    // a plain string, a tag inside an object, the key of a single-member object and the keys of a
    // map.
    const struct {
        std::string text, error;
    } cases[] = {
        {base + R"("theme":"Purple"})",
         "unknown variant `Purple`, expected one of `System`, `Light`, `Dark` at line 1 column 91"},
        {base + R"("haptic":{"type":"Tidal"}})",
         "unknown variant `Tidal`, expected `metronome` or `tidal` at line 1 column 99"},
        {base + R"("visualization":{"Orb":{}}})",
         "unknown variant `Orb`, expected one of `FlatOrbVisualization`, `Orb3DVisualization`, `CustomVisualization` "
         "at line 1 column 97"},
        {base + R"("shortcuts":{"Started":[]}})",
         "unknown variant `Started`, expected `BreathingStarted` or `BreathingEnded` at line 1 column 97"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(JsonRead, TemplateInvalidType) {
    const std::string base = R"({"pattern":[1,2,3,4],"scheduler":{"interval":{"mode":"fixed","minutes":1}},)";
    // Scalars are reported at their last character, since they are read before the type is judged:
    // 1.5 for preset_id fills columns 88 to 90. An object or array of the wrong kind is reported
    // at its opening bracket, so the brace given for tags is column 83. An array that is too short
    // is known to be so only at its closing bracket, as at column 116.
    const struct {
        std::string text, error;
    } cases[] = {
        {"5", "invalid type: integer `5`, expected struct Settings at line 1 column 1"},
        {R"({"pattern":"x"})", "invalid type: string \"x\", expected struct Pattern at line 1 column 14"},
        {R"({"pattern":[1,true,3,4]})", "invalid type: boolean `true`, expected f64 at line 1 column 18"},
        {base + R"("launch_at_login":null})", "invalid type: unit value, expected a boolean at line 1 column 97"},
        {base + R"("tags":{}})", "invalid type: map, expected a sequence at line 1 column 83"},
        {base + R"("tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 84"},
        {base + R"("preset_id":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 90"},
        {base + R"("visualization":"Orb3DVisualization"})",
         "invalid type: unit variant, expected newtype variant at line 1 column 111"},
        {base + R"("visualization":{"CustomVisualization":[]}})",
         "invalid length 0, expected struct CustomRef with 1 element at line 1 column 116"},
        {base + R"("haptic":"tidal"})",
         "invalid type: string \"tidal\", expected internally tagged enum Haptic at line 1 column 91"},
        {base + R"("haptic":{"type":3}})",
         "invalid type: integer `3`, expected variant identifier at line 1 column 93"},
        {base + R"("shortcuts":{"BreathingEnded":[{"name":7}]}})",
         "invalid type: integer `7`, expected a string at line 1 column 115"},
        {base + R"("shortcuts":[]})", "invalid type: sequence, expected a map at line 1 column 88"},
        {"{\"pattern\":[1,2,3,4],\"scheduler\":{\"interval\":{\"mode\":\"fixed\",\"minutes\":\"4\"}}}",
         "invalid type: string \"4\", expected u32 at line 1 column 74"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

TEST(JsonRead, TemplateInvalidValueAndIntegerRanges) {
    // An integer outside the target's range is an invalid value, while a number with a fraction or
    // exponent is an invalid type, even 1e3, which is whole. 9223372036854775808 still fits 64
    // unsigned bits and so counts as an integer for i64. 18446744073709551616 does not fit,
    // becomes floating point, and for that reason gets the type error.
    const struct {
        std::string_view text, error;
    } cases[] = {
        {R"({"u8":300})", "invalid value: integer `300`, expected u8 at line 1 column 9"},
        {R"({"u8":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 8"},
        {R"({"i8":-129})", "invalid value: integer `-129`, expected i8 at line 1 column 10"},
        {R"({"i16":32768})", "invalid value: integer `32768`, expected i16 at line 1 column 12"},
        {R"({"u16":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 12"},
        {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"i64":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
        {R"({"u64":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
        {R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 10"},
    };
    for (const auto& c : cases) {
        auto r = pj::from_text<Ints>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
    // The limits themselves must read, both ends for the signed types and the top for the unsigned
    // ones. The floating point members also accept integers.
    auto ok = pj::from_text<Ints>(
        R"({"i8":-128,"i16":-32768,"i32":-2147483648,"i64":-9223372036854775808,"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"f32":1,"f64":-0})");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->i64, INT64_MIN);
    EXPECT_EQ(ok->u64, UINT64_MAX);
    EXPECT_EQ(ok->f32, 1.0f);
}

TEST(JsonRead, TemplateInvalidLength) {
    // An array that is too short is reported at its closing bracket with the full field count.
    // Settings is said to have 10 elements although an array of two can be enough, because the
    // missing second one has no default. In the last case the fifth element sits at column 21, and
    // reading stops there.
    const struct {
        std::string_view text, error;
    } cases[] = {
        {"[[1,2,3,4]]", "invalid length 1, expected struct Settings with 10 elements at line 1 column 11"},
        {R"({"pattern":[1,2,3]})", "invalid length 3, expected struct Pattern with 4 elements at line 1 column 18"},
        // Read from text, an array holding more elements than the record has fields stops at the
        // first extra element (the value reader: ExpectedInSeqOrArray below).
        {R"({"pattern":[1,2,3,4,5]})", "trailing characters at line 1 column 21"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_error(c.text), c.error) << c.text;
}

// The insertions go in front of the final brace. The 114 characters before it plus the 9 of the
// comma, key and colon put the second null at column 124, where an enumeration member cannot start
// with null.
TEST(JsonRead, NullStandsForAbsentOnlyForOptionalMembers) {
    std::string text(kMinimal);
    text.insert(text.size() - 1, R"(,"preset_id":null)");
    auto s = pj::from_text<Settings>(text);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_FALSE(s->preset_id);
    text = std::string(kMinimal);
    text.insert(text.size() - 1, R"(,"theme":null)");
    EXPECT_EQ(settings_error(text), "expected value at line 1 column 124");
}

TEST(JsonRead, TaggedAndUntaggedEnumerations) {
    // Dropping the closing brace leaves 114 characters to which a comma, one member and a new
    // brace can be added.
    std::string base(kMinimal);
    base.pop_back();
    // Returns a default Settings after a failed read, so one bad case is reported without ending
    // the test.
    auto read = [&](std::string_view extra) {
        auto s = pj::from_text<Settings>(base + "," + std::string(extra) + "}");
        EXPECT_TRUE(s) << extra << ": " << s.error().message();
        return s.value_or(Settings{});
    };
    // The unit variant is chosen by its tag alone; the additional member is skipped as in any
    // record.
    EXPECT_EQ(read(R"("haptic":{"type":"metronome","extra":1})").haptic, Haptic::Metronome);
    EXPECT_EQ(read(R"("theme":"System")").theme, Theme::System);
    auto v = read(R"("visualization":{"FlatOrbVisualization":{"mode":"default","unevenness":35}})").visualization;
    // Checked with ASSERT because std::get throws when another alternative is held, which would
    // hide the actual mismatch.
    ASSERT_TRUE(std::holds_alternative<FlatOrb>(v));
    EXPECT_EQ(std::get<FlatOrb>(v).unevenness, 35.0);
    EXPECT_EQ(std::get<CustomRef>(read(R"("visualization":{"CustomVisualization":{"id":9}})").visualization).id, 9);
    // Current shape first; a value lacking a required member of it falls through to the older shape.
    EXPECT_EQ(read(R"("auto_pause":{"meetings":false,"games":true})").auto_pause, AutoPause(false, true));
    // The older shape's results in this test agree with two flags that are true when absent,
    // enabled and games, where enabled set to false turns both results off. Hence games false
    // gives (true, false), and enabled false gives (false, false) even with games true.
    EXPECT_EQ(read(R"("auto_pause":{"games":false})").auto_pause, AutoPause(true, false));
    EXPECT_EQ(read(R"("auto_pause":{"enabled":false,"games":true})").auto_pause, AutoPause(false, false));
    EXPECT_EQ(read(R"("auto_pause":{})").auto_pause, AutoPause(true, true));
    // A current-shape value with a member of the wrong kind falls through to the older shape.
    EXPECT_EQ(read(R"("auto_pause":{"meetings":"x","games":false})").auto_pause, AutoPause(true, false));
    // Neither shape reads: one message for the untagged choice.
    EXPECT_EQ(settings_error(base + R"(,"auto_pause":{"games":"no"}})"),
              "data did not match any variant of untagged enum AutoPauseVersioned at line 1 column 142");
    EXPECT_EQ(settings_error(base + R"(,"auto_pause":7})"),
              "data did not match any variant of untagged enum AutoPauseVersioned at line 1 column 129");
}

// The member is written as the map itself, with no object around it, although the C++ side keeps
// it in a member called map.
TEST(JsonRead, TransparentMapKeyedByEnumeration) {
    std::string text(kMinimal);
    text.insert(text.size() - 1,
                R"(,"shortcuts":{"BreathingEnded":[{"name":"a"},{"name":"b"}],"BreathingStarted":[]})");
    auto s = pj::from_text<Settings>(text);
    ASSERT_TRUE(s) << s.error().message();
    // An empty list still makes an entry, so the size is 2. The size is asserted before the lookup
    // because operator[] would quietly insert a missing key.
    ASSERT_EQ(s->shortcuts.map.size(), 2u);
    EXPECT_EQ(s->shortcuts.map[Event::BreathingEnded], (std::vector<Shortcut>{{"a"}, {"b"}}));
}

TEST(JsonRead, SyntaxErrorsNameLineAndColumn) {
    // At the end of input the column is the number of characters on the last line, hence 0 for
    // empty text. Otherwise it is the offending character or the last one of the token: a lone
    // surrogate escape ends at column 7, and a bad partner after it at 13. Messages show the
    // escape in lower case even when the input has D83D. The raw byte cases are ill-formed UTF-8:
    // a byte that never occurs, an overlong form and an encoded surrogate.
    const struct {
        std::string_view text, error;
    } cases[] = {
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
        // Surrogates: what is wrong, at the escape that is alone.
        {"\"\\ud800\"",
         "lone high surrogate \\ud800 in hex escape: a low surrogate (\\udc00-\\udfff) must follow it at line 1 "
         "column 7"},
        {"\"\\uD83D\\n\"",
         "lone high surrogate \\ud83d in hex escape: a low surrogate (\\udc00-\\udfff) must follow it at line 1 "
         "column 7"},
        {"\"\\ud800\\u0041\"",
         "lone high surrogate \\ud800 in hex escape: \\u0041 after it is no low surrogate (\\udc00-\\udfff) at "
         "line 1 column 13"},
        {"\"\\udc00\"",
         "lone low surrogate \\udc00 in hex escape: no high surrogate (\\ud800-\\udbff) comes before it at line 1 "
         "column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"{\n\n  \"a\": [1,,]}", "expected value at line 3 column 11"},
    };
    // Uses parse, with no target type, so the errors come from the grammar alone.
    for (const auto& c : cases) {
        auto r = pj::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
}

TEST(JsonRead, HostileInputGivesErrors) {
    // Nesting is bounded so that deep input ends in an error instead of exhausting the stack. The
    // refusal falls on the 129th bracket.
    EXPECT_EQ(pj::parse(std::string(100000, '[')).error().message(), "recursion limit exceeded at line 1 column 129");
    // Here the second brace stands where a key is required, so the syntax error comes at column 2,
    // long before depth matters.
    EXPECT_EQ(pj::from_text<Settings>(std::string(100000, '{')).error().message(),
              "key must be a string at line 1 column 2");
    std::string nested;
    // Builds 127 nested objects around the number 1, a depth that must still parse.
    for (int i = 0; i < 127; ++i) nested += "{\"a\":";
    nested += "1" + std::string(127, '}');
    EXPECT_TRUE(pj::parse(nested));
    // 10 << 20 is 10485760 characters. With the two quotes the string ends at column 10485762, the
    // column in the message below, which itself repeats only the first 32 characters.
    std::string big = "\"" + std::string(10 << 20, 'x') + "\"";
    auto s = pj::parse(big);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_ref<const std::string&>().size(), 10u << 20);
    EXPECT_EQ(pj::from_text<Pattern>(big).error().message(),
              "invalid type: string \"" + std::string(32, 'x') +
                  "\u2026\" (10485760 characters), expected struct Pattern at line 1 column 10485762");
    EXPECT_EQ(pj::parse(std::string(300, '9'))->get<double>(), 1e300);  // beyond 64 bits: floating point
    // Numbers too large for a double are errors, reported at the last of 401 characters. Numbers
    // too small are not: the next case, about 1e-401, reads as zero.
    EXPECT_EQ(pj::parse("-" + std::string(400, '9')).error().message(), "number out of range at line 1 column 401");
    EXPECT_EQ(pj::parse("0." + std::string(400, '0') + "1")->get<double>(), 0.0);
}

// A message repeats a value from outside whole only while it is short: a long one is cut to its
// first 32 characters with its length, so that an error is never as large as the value.
TEST(JsonRead, MessagesCutLongValues) {
    // 64 characters is the longest value shown whole and 65 the first to be cut, so both sides of
    // the limit are tested.
    const std::string e64(64, 'e'), e65(65, 'e'), e32(32, 'e');
    std::string accents;
    // 40 accented letters take 80 bytes and are still shown whole, which proves that the limit
    // counts characters. Doubled to 80 characters they are cut to 32, which is the first 64 bytes,
    // so no letter is split.
    for (int i = 0; i < 40; ++i) accents += "\u00e9";  // two bytes each
    const struct {
        std::string text, message;
    } cases[] = {
        {"\"" + e64 + "\"", "invalid type: string \"" + e64 + "\", expected u32"},
        {"\"" + e65 + "\"", "invalid type: string \"" + e32 + "\u2026\" (65 characters), expected u32"},
        {"\"" + accents + "\"", "invalid type: string \"" + accents + "\", expected u32"},
        {"\"" + accents + accents + "\"",
         "invalid type: string \"" + accents.substr(0, 64) + "\u2026\" (80 characters), expected u32"},
        {"\"\\n" + e65 + "\"",
         "invalid type: string \"\\n" + std::string(31, 'e') + "\u2026\" (66 characters), expected u32"},
    };
    // The line break in the last case counts as one character though the message shows it as two:
    // it and 31 letters make up the 32 shown, out of 66.
    for (const auto& c : cases) {
        auto got = pj::from_value<std::uint32_t>(*pj::parse(c.text));
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().message(), c.message) << c.text;
    }
    // Variant names are cut by the same rule, but stand in backticks instead of quotes. The value
    // is built directly, without parsing any text.
    auto theme = pj::from_value<Theme>(nlohmann::json(std::string(100000, 'T')));
    ASSERT_FALSE(theme);
    EXPECT_EQ(theme.error().message(), "unknown variant `" + std::string(32, 'T') +
                                           "\u2026` (100000 characters), expected one of `System`, `Light`, `Dark`");
    EXPECT_EQ(pj::ticked_excerpt("short"), "`short`");
    EXPECT_EQ(pj::quoted_excerpt("a\"b"), "\"a\\\"b\"");
}

TEST(JsonRead, ValueReaderUsesTheSameRulesWithoutPositions) {
    // The same document is changed step by step. Each fault is removed before the next is made,
    // because a read reports one error and an earlier fault could hide the one being tested.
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
    // A braced list of plain numbers makes a JSON array in nlohmann::json, so this reads the
    // record by position.
    EXPECT_EQ(pj::from_value<Pattern>(nlohmann::json{1, 2, 3, 4}).value(), (Pattern{1, 2, 3, 4}));
}

TEST(JsonRead, ReadThroughWithConversion) {
    EXPECT_EQ(pj::from_text<Percent>("42")->value, 42);
    // The message names u8, the type read first, and not Percent, because the conversion is never
    // reached.
    EXPECT_EQ(pj::from_text<Percent>("256").error().message(),
              "invalid value: integer `256`, expected u8 at line 1 column 3");
    EXPECT_EQ(pj::to_text(Percent{7}), R"({"value":7})");  // written in its own shape
}

// An internally tagged enumeration also reads from an array: the tag first, then the variant's
// fields in declaration order.
TEST(JsonRead, InternallyTaggedFromArray) {
    EXPECT_EQ(std::get<Fixed>(read_both<IntervalMode>(R"(["fixed", 30])")), Fixed{30});
    EXPECT_EQ(std::get<Random>(read_both<IntervalMode>(R"(["random",1,2])")), (Random{1, 2}));
    EXPECT_EQ(read_both<Haptic>(R"(["metronome"])"), Haptic::Metronome);
    // Written back in the object form.
    EXPECT_EQ(pj::to_text(read_both<IntervalMode>(R"(["fixed",30])")), R"({"mode":"fixed","minutes":30})");

    // Lengths leave out the tag: the array with fixed, 30 and 5 has length 2 where 1 is expected.
    // Too few elements name the variant, too many get the shorter wording. The tag is matched in
    // exact case and judged before the fields, so an unknown name is reported even when no field
    // follows.
    const struct {
        std::string_view text, error;
    } intervals[] = {
        {"[]", "missing field `mode`"},
        {"[3, 30]", "invalid type: integer `3`, expected variant identifier"},
        {R"(["weekly"])", "unknown variant `weekly`, expected `fixed` or `random`"},
        {R"(["Fixed", 30])", "unknown variant `Fixed`, expected `fixed` or `random`"},
        {R"(["fixed"])", "invalid length 0, expected struct variant IntervalMode::Fixed with 1 element"},
        {R"(["random", 1])", "invalid length 1, expected struct variant IntervalMode::Random with 2 elements"},
        {R"(["fixed", 30, 5])", "invalid length 2, expected 1 element in sequence"},
        {R"(["random", 1, 2, 3])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["fixed", -1])", "invalid value: integer `-1`, expected u32"},
        {R"(["fixed", 1.5])", "invalid type: floating point `1.5`, expected u32"},
    };
    for (const auto& c : intervals) expect_refused<IntervalMode>(c.text, c.error);
    // Column 16 is the closing bracket, so the surplus element is read and counted before the
    // refusal. A plain record's array read from text stops at the first surplus element instead.
    expect_refused<IntervalMode>(R"(["fixed", 30, 5])", "invalid length 2, expected 1 element in sequence",
                                 "invalid length 2, expected 1 element in sequence at line 1 column 16");
    // A unit variant has no fields, so anything after the tag is too much.
    expect_refused<Haptic>(R"(["tidal", 1])", "invalid length 1, expected 0 elements in sequence");
    expect_refused<Haptic>(R"(["Tidal"])", "unknown variant `Tidal`, expected `metronome` or `tidal`");
    expect_refused<Haptic>("[]", "missing field `type`", "missing field `type` at line 1 column 2");
}

// Where an externally tagged enumeration or a record's array has the wrong shape, the text
// reader stops as a streaming reader does, with its syntax errors; the value reader names what
// it found.
TEST(JsonRead, ExternallyTaggedAndArrayLengthWordingPerReader) {
    // The value reader can count the members of an object before reading any, so two members give
    // the single key message. The text reader has by then already read the first one, so a fault
    // inside it is reported first: the string x for id ends at column 32.
    const struct {
        std::string_view text, value_error, text_error;
    } cases[] = {
        {"7", "invalid type: integer `7`, expected string or map", "expected value at line 1 column 1"},
        {" null", "invalid type: unit value, expected string or map", "expected value at line 1 column 2"},
        {"[{}]", "invalid type: sequence, expected string or map", "expected value at line 1 column 1"},
        {"{}", "invalid value: map, expected map with a single key", "expected value at line 1 column 2"},
        {"{\n  }", "invalid value: map, expected map with a single key", "expected value at line 2 column 3"},
        // The first member is read; reading stops in front of the comma.
        {R"({"Orb3DVisualization":{},"CustomVisualization":{"id":1}})",
         "invalid value: map, expected map with a single key", "expected value at line 1 column 24"},
        {R"({"Orb3DVisualization":{} ,"CustomVisualization":{"id":1}})",
         "invalid value: map, expected map with a single key", "expected value at line 1 column 25"},
        {R"({"CustomVisualization":{"id":"x"},"Orb3DVisualization":{}})",
         "invalid value: map, expected map with a single key",
         "invalid type: string \"x\", expected i32 at line 1 column 32"},
        {R"({"CustomVisualization":[1,2]})", "invalid length 2, expected fewer elements in array",
         "trailing characters at line 1 column 27"},
    };
    for (const auto& c : cases) expect_refused<Visualization>(c.text, c.value_error, c.text_error);
    expect_refused<Pattern>("[1,2,3,4,\n 5]", "invalid length 5, expected fewer elements in array",
                            "trailing characters at line 2 column 2");
    // Inside an untagged choice the content is read whole: the value reader's words, which the
    // choice then replaces by its own message.
    expect_refused<Settings>(std::string(kMinimal).insert(kMinimal.size() - 1, R"(,"auto_pause":[true,false,true])"),
                             "data did not match any variant of untagged enum AutoPauseVersioned");
}

// Two variants whose payloads share a type, each wrapping it in a struct of its own: read,
// written and described as the bare number.
TEST(JsonRead, NewtypeVariantsOfTheSameNumberType) {
    EXPECT_EQ(std::get<Count>(read_both<Minimum>(R"({"Count":3})")), Count{3});
    EXPECT_EQ(std::get<Cycles>(read_both<Minimum>(R"({"Cycles":4})")), Cycles{4});
    // The integer 1 is accepted for a double, whereas the next case shows that 3.5 is not accepted
    // for an unsigned integer.
    EXPECT_EQ(std::get<Rate>(read_both<Minimum>(R"({"Rate":1})")), Rate{1.0});
    expect_refused<Minimum>(R"({"Count":3.5})", "invalid type: floating point `3.5`, expected u32");
    // A bare string names a variant without content, which is allowed only for unit variants.
    expect_refused<Minimum>(R"("Count")", "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(pj::to_text(Minimum{Cycles{40}}), R"({"Cycles":40})");
    EXPECT_EQ(pj::to_pretty_text(Minimum{Rate{0.5}}), "{\n  \"Rate\": 0.5\n}");
    EXPECT_EQ(pj::dump(pj::to_value(Minimum{Count{2}})), R"({"Count":2})");
}

// A unit enumeration with its own string reader: its message on strings it refuses; written by
// the variant's name.
TEST(JsonRead, UnitEnumerationWithItsOwnStringReader) {
    // Covers long and short names in mixed case, and checks that the reader also works for
    // elements of a vector.
    EXPECT_EQ(read_both<std::vector<Day>>(R"(["mon","MON","Monday","tUESDAY","Tue"])"),
              (std::vector<Day>{Day::Mon, Day::Mon, Day::Mon, Day::Tue, Day::Tue}));
    // The first name reads and the second does not; its closing quote is column 11.
    expect_refused<std::vector<Day>>(R"(["Mon","Mo"])", "short or long day names expected",
                                     "short or long day names expected at line 1 column 11");
    expect_refused<Day>(R"(" Mon")", "short or long day names expected");
    expect_refused<Day>("3", "invalid type: integer `3`, expected a string");
    expect_refused<Day>(R"({"Mon":null})", "invalid type: map, expected a string");
    EXPECT_EQ(pj::to_text(std::vector<Day>{Day::Tue, Day::Mon}), R"(["Tue","Mon"])");
    // Map keys go through the same reader.
    auto m = read_both<std::map<Day, int>>(R"({"tuesday":2})");
    // JSON keys are strings, so tuesday becomes Day::Tue through parse_day, just as a value would.
    EXPECT_EQ(m, (std::map<Day, int>{{Day::Tue, 2}}));
}

// Types written as a string by their own functions, also as map keys; arrays of a fixed length.
TEST(JsonRead, TextFormsAndFixedLengthArrays) {
    // The braces give version 2.10, three colour bytes, and downloads of 5 for 1.9 and 7 for 2.0.
    // The keys are listed in ascending order because the map writes them that way and the text is
    // compared exactly.
    const Release release{{2, 10}, {1, 2, 3}, {{{1, 9}, 5}, {{2, 0}, 7}}};
    const std::string text = R"({"version":"2.10","rgb":[1,2,3],"downloads":{"1.9":5,"2.0":7}})";
    EXPECT_EQ(read_both<Release>(text), release);
    EXPECT_EQ(pj::to_text(release), text);
    EXPECT_EQ(pj::from_value<Release>(pj::to_value(release)), release);
    expect_refused<Version>(R"("2")", R"(invalid value: string "2", expected a version)");
    // A number is refused even though it looks like a version: a text form accepts only strings,
    // and 2.10 as a number could not be told from 2.1.
    expect_refused<Version>("2.1", "invalid type: floating point `2.1`, expected a version");
    expect_refused<std::map<Version, int>>(R"({"x":1})", R"(invalid value: string "x", expected a version)");
    // Both readers use the same words for an array that is too short or too long, unlike for
    // records, where the text reader reports trailing characters.
    expect_refused<std::array<std::uint8_t, 3>>("[1,2]", "invalid length 2, expected an array of length 3");
    expect_refused<std::array<std::uint8_t, 3>>("[1,2,3,4]", "invalid length 4, expected an array of length 3");
    expect_refused<std::array<std::uint8_t, 3>>("{}", "invalid type: map, expected an array of length 3");
    expect_refused<std::array<std::uint8_t, 3>>("[1,2,300]", "invalid value: integer `300`, expected u8");

    // definition adds Release to the collection and typescript prints what was collected. Version
    // appears as string, since that is its JSON form, the fixed array becomes a tuple of three
    // numbers, and the map is keyed by string.
    pj::TypeCollection types;
    pj::definition<Release>(types);
    EXPECT_EQ(pj::typescript(types), R"(export type Release = {
  version: string;
  rgb: [number, number, number];
  downloads: { [key in string]: number };
};
)");
}

}  // namespace
