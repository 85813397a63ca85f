// The JSON forms of single settings sections that the whole-document tests do not reach: the
// array form of the tagged enumerations, weekday names in any case, the two minimums that hold
// the same number type, and the wording of each reader where the text reader stops early.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "zeduv_data/settings/haptics.hpp"
#include "zeduv_data/settings/pattern.hpp"
#include "zeduv_data/settings/reminders.hpp"
#include "zeduv_data/settings/streaks.hpp"

using namespace zeduv_data::settings;
using namespace zeduv_data::data::stats::aggregation;
namespace pj = platform::json;

namespace {

// Reads `text` with both readers, which must agree; gives what the text reader read.
template <class T>
T read_both(std::string_view text) {
    // The trace attaches the JSON text to each failure below, since callers pass many texts
    // through this one helper.
    SCOPED_TRACE(text);
    auto from_text = pj::from_text<T>(text);
    // EXPECT is used throughout because GoogleTest's ASSERT macros return without a value and so
    // cannot stand in a function that returns T. The streamed message is evaluated only on
    // failure, so error() is never asked of a successful result.
    EXPECT_TRUE(from_text) << from_text.error().message();
    auto parsed = pj::parse(text);
    EXPECT_TRUE(parsed);
    auto from_value = pj::from_value<T>(parsed.value_or(nullptr));
    EXPECT_TRUE(from_value) << from_value.error().message();
    // A reader that failed has already been reported above, and dereferencing its empty result
    // would be undefined, so the comparison needs both values.
    if (from_text && from_value) {
        EXPECT_EQ(*from_text, *from_value);
    }
    // After a failed read the caller still gets a default T and goes on to its own checks, so T
    // must be default constructible.
    return from_text.value_or(T{});
}

// One refusal: the value reader's message, and the text reader's (the value reader's followed
// by a position when `text_error` is empty).
struct Refusal {
    std::string text;
    std::string value_error;
    // The empty default lets a case list just the text and one message when both readers word the
    // refusal alike.
    std::string text_error{};
};

// Runs each case through both readers and expects both to refuse it. The ASSERTs return from this
// helper, so the first case that parses badly or is accepted ends the list, while a wrong message
// is only reported and the next case still runs.
template <class T>
void expect_refusals(std::initializer_list<Refusal> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text must be well-formed JSON, because the value reader starts from the parsed
        // document. What is refused is its shape or content for T, not its syntax.
        auto parsed = pj::parse(c.text);
        ASSERT_TRUE(parsed) << parsed.error().message();
        auto from_value = pj::from_value<T>(*parsed);
        ASSERT_FALSE(from_value);
        EXPECT_EQ(from_value.error().message(), c.value_error);
        auto from_text = pj::from_text<T>(c.text);
        ASSERT_FALSE(from_text);
        if (c.text_error.empty()) {
            // Only the line number and the start of the position are compared here, so the column
            // may be anything. A case that has to fix the column, or that fails on another line,
            // must spell out text_error.
            EXPECT_TRUE(from_text.error().message().starts_with(c.value_error + " at line 1 column "))
                << from_text.error().message();
        } else {
            EXPECT_EQ(from_text.error().message(), c.text_error);
        }
    }
}

}  // namespace

TEST(SettingsSectionsJson, TaggedEnumerationsFromArrays) {
    EXPECT_EQ(read_both<IntervalMode>(R"(["fixed", 30])"), IntervalMode{IntervalModeFixed{30}});
    // The extra parentheses keep the comma inside the braces from being taken by the preprocessor
    // as a separator of macro arguments.
    EXPECT_EQ(read_both<IntervalMode>(R"(["random",10,30])"), (IntervalMode{IntervalModeRandom{10, 30}}));
    // The outer record is positional as well: the first element fills the interval and the second
    // the active hours. Writing it back below gives named fields and a "mode" tag, so the array
    // form is accepted on reading but not produced.
    const auto scheduler = read_both<SchedulerConfig>(R"([["fixed",30],[9,17]])");
    EXPECT_EQ(scheduler.interval, IntervalMode{IntervalModeFixed{30}});
    EXPECT_EQ(scheduler.active_hours, (ActiveHours{9, 17}));
    EXPECT_EQ(pj::to_text(scheduler),
              R"({"interval":{"mode":"fixed","minutes":30},"active_hours":{"start":9,"end":17}})");

    EXPECT_EQ(read_both<HapticsSettings>(R"({"strength":60,"theme":["tidal"]})"),
              (HapticsSettings{60, HapticsTheme::Tidal}));
    const auto haptics = read_both<HapticsSettings>(R"([5,["metronome"]])");
    EXPECT_EQ(haptics, (HapticsSettings{5, HapticsTheme::Metronome}));
    EXPECT_EQ(pj::to_text(haptics), R"({"strength":5,"theme":{"type":"metronome"}})");

    // The lengths in these messages leave out the tag. ["fixed"] has length 0 and ["random",10]
    // length 1, and ["fixed",30,40] has length 2 where one element is expected. An empty array has
    // no tag at all, so it is reported as the missing field that carries the tag in the object
    // form.
    expect_refusals<IntervalMode>({
        {"[]", "missing field `mode`"},
        {"[30]", "invalid type: integer `30`, expected variant identifier"},
        {R"(["weekly"])", "unknown variant `weekly`, expected `fixed` or `random`"},
        {R"(["fixed"])", "invalid length 0, expected struct variant IntervalMode::Fixed with 1 element"},
        {R"(["random",10])", "invalid length 1, expected struct variant IntervalMode::Random with 2 elements"},
        {R"(["fixed",30,40])", "invalid length 2, expected 1 element in sequence"},
        {R"(["fixed",30.0])", "invalid type: floating point `30.0`, expected u32"},
        {R"("fixed")", "invalid type: string \"fixed\", expected internally tagged enum IntervalMode"},
    });
    // These variants have no fields, so one element after the tag is already too many. Tag names
    // are matched with their case, unlike the weekday names in the next test.
    expect_refusals<HapticsTheme>({
        {"[]", "missing field `type`"},
        {R"(["Tidal"])", "unknown variant `Tidal`, expected `metronome` or `tidal`"},
        {R"(["tidal",1])", "invalid length 1, expected 0 elements in sequence"},
    });
}

TEST(SettingsSectionsJson, RestDaysInAnyCaseWrittenShort) {
    const auto criteria = read_both<SessionStreakCriteria>(
        R"({"min_completion":{"MinSessionCount":3},)"
        R"("break_days":{"FixedRestDays":{"rest_days":["monday","MON","Mon","sunday","THURSDAY","wEd"]}}})");
    // Order and repeats survive: three spellings of Monday give three entries, and Sunday stays
    // ahead of Thursday. The list is neither sorted nor reduced to distinct days.
    const FixedRestDays expected{{Weekday::Mon, Weekday::Mon, Weekday::Mon, Weekday::Sun, Weekday::Thu, Weekday::Wed}};
    EXPECT_EQ(criteria.break_days, BreakDayCriteria{expected});
    EXPECT_EQ(pj::to_text(criteria.break_days),
              R"({"FixedRestDays":{"rest_days":["Mon","Mon","Mon","Sun","Thu","Wed"]}})");

    // Only the three-letter and the full name are taken, so longer abbreviations such as "Tues"
    // fail, and blanks are not trimmed. Column 13 in the case with two names is the closing quote
    // of the second one, which shows that the first was accepted and the error belongs to the
    // element that caused it.
    std::initializer_list<Refusal> cases = {
        {R"(["Mo"])", "short or long weekday names expected"},
        {R"(["Mond"])", "short or long weekday names expected"},
        {R"(["Tues"])", "short or long weekday names expected"},
        {R"(["Thurs"])", "short or long weekday names expected"},
        {R"([" Mon"])", "short or long weekday names expected"},
        {R"(["Mon","Mon "])", "short or long weekday names expected",
         "short or long weekday names expected at line 1 column 13"},
        {R"([""])", "short or long weekday names expected"},
        {"[1]", "invalid type: integer `1`, expected a string"},
        {"[null]", "invalid type: unit value, expected a string"},
    };
    expect_refusals<std::vector<Weekday>>(cases);
}

TEST(SettingsSectionsJson, MinimumsOfTheSameNumberTypeStayApart) {
    // The same 40 is read under both keys, so only the key can tell the two results apart. A
    // reader that chose the alternative by number type would fail one of these two checks.
    EXPECT_EQ(read_both<StreakMinCompletion>(R"({"BreathCycles":40})"),
              StreakMinCompletion{StreakMinCompletion::BreathCycles{40}});
    EXPECT_EQ(read_both<StreakMinCompletion>(R"({"MinSessionCount":40})"),
              StreakMinCompletion{StreakMinCompletion::MinSessionCount{40}});
    // A whole number is accepted where a floating point value is held, while the refusals below
    // show that 3.5 is not accepted for a u32.
    EXPECT_EQ(read_both<StreakMinCompletion>(R"({"CompletionRate":1})"),
              StreakMinCompletion{StreakMinCompletion::CompletionRate{1.0}});
    EXPECT_EQ(pj::to_text(StreakMinCompletion{StreakMinCompletion::BreathCycles{7}}), R"({"BreathCycles":7})");
    EXPECT_EQ(pj::dump(pj::to_value(StreakMinCompletion{StreakMinCompletion::CompletionRate{0.5}})),
              R"({"CompletionRate":0.5})");
    // With two keys the value reader sees the complete map and names the problem. The text reader
    // stops once the first value is read and no closing brace follows: column 17 is the 1 after
    // "BreathCycles":, the last character it took.
    expect_refusals<StreakMinCompletion>({
        {R"({"MinSessionCount":3.5})", "invalid type: floating point `3.5`, expected u32"},
        {R"({"BreathCycles":-1})", "invalid value: integer `-1`, expected u32"},
        {R"("MinSessionCount")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Sessions":3})",
         "unknown variant `Sessions`, expected one of `CompletionRate`, `BreathCycles`, `MinSessionCount`"},
        {"3", "invalid type: integer `3`, expected string or map", "expected value at line 1 column 1"},
        {R"({"BreathCycles":1,"MinSessionCount":2})", "invalid value: map, expected map with a single key",
         "expected value at line 1 column 17"},
    });
}

// An externally tagged section: the value reader names what it found, the text reader stops
// where a streaming reader would, with its syntax errors.
TEST(SettingsSectionsJson, PatternWordingOfEachReader) {
    expect_refusals<BreathingPatternConfig>({
        {"7", "invalid type: integer `7`, expected string or map", "expected value at line 1 column 1"},
        {"null", "invalid type: unit value, expected string or map", "expected value at line 1 column 1"},
        {R"([{"Static":[1,8,8]}])", "invalid type: sequence, expected string or map",
         "expected value at line 1 column 1"},
        {"{}", "invalid value: map, expected map with a single key", "expected value at line 1 column 2"},
        {R"({"Static":[1,8,8],"Playlist":[1]})", "invalid value: map, expected map with a single key",
         "expected value at line 1 column 17"},
        {"{\"Static\":[1,8,8]\n,\"Playlist\":[1]}", "invalid value: map, expected map with a single key",
         "expected value at line 2 column 0"},
        {R"({"Static":[1,8,8,9]})", "invalid length 4, expected fewer elements in array",
         "trailing characters at line 1 column 18"},
        {R"({"Playlist":[7, 2.5, 1]})", "invalid length 3, expected fewer elements in array",
         "trailing characters at line 1 column 22"},
        {R"({"Static":[1,8]})", "invalid length 2, expected struct BreathingPatternConfigStatic with 3 elements"},
        {R"({"Playlist":[]})", "invalid length 0, expected struct BreathingPatternConfigPlaylistRepr with 2 elements"},
        {R"("Static")", "invalid type: unit variant, expected newtype variant"},
    });
}
