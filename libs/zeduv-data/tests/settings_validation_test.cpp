// The validation walk's mechanics and the pure helpers of the settings sections. The full rule
// catalogue is exercised on the whole settings record by the application's settings tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zeduv_data/data/stats/streak_criteria.hpp"
#include "zeduv_data/settings/reminders.hpp"
#include "zeduv_data/settings/validation.hpp"
#include "zeduv_data/settings/visuals.hpp"

using namespace zeduv_data::settings;
using zeduv_data::data::stats::aggregation::parse_weekday;
using zeduv_data::data::stats::aggregation::Weekday;
using zeduv_data::data::stats::aggregation::weekday_short_name;

namespace {

// NaN is unequal even to itself, so the cases check its message text or the repaired value and
// never compare a field with this constant.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A small record with two sections and a nested one, to watch paths and the stop rule.
struct Inner {
    std::uint32_t count{};
};
// A default Outer breaks the rules given below: 0 is under the minimum for a and for the inner
// count, while 0 is allowed for b. Cases that expect no error in a section must therefore fill it
// in.
struct Outer {
    std::uint32_t a{};
    double b{};
    Inner inner;
};
struct Doc {
    Outer first;
    Outer second;
    // The walk visits the sections in this order, which is also the order of the reported errors.
    // Each name becomes the leading part of the path, as in first.inner.count.
    void sections(Check& check) {
        check.section("first", first);
        check.section("second", second);
    }
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so these two are at
// global scope under a qualified name and not in the anonymous namespace above.
template <>
struct zeduv_data::settings::Validate<Inner> {
    // Both bounds are allowed values. A repair moves to the nearer one, so 0 becomes 1 and 9
    // becomes 5.
    static void check(Inner& inner, Check& check) { check.range("count", inner.count, 1, 5); }
};
template <>
struct zeduv_data::settings::Validate<Outer> {
    static void check(Outer& outer, Check& check) {
        check.range("a", outer.a, 10, 20);
        // The last argument replaces a value that is not finite. Finite values are moved to the
        // nearer bound, so -3 becomes -1, but minus infinity becomes 0.5 and not -1.
        check.finite_range("b", outer.b, -1.0, 1.0, 0.5);
        check.section("inner", outer.inner);
    }
};

TEST(SettingsValidation, MessageNumbers) {
    // Whole values are written without a decimal point, large and small ones without an exponent,
    // and a sum such as 0.1 + 0.2 keeps all the digits needed to read back the same double.
    const struct {
        double value;
        std::string_view text;
    } cases[] = {
        {60.0, "60"},           {0.7, "0.7"},  {75.5, "75.5"}, {-1.0, "-1"},    {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"}, {kNaN, "NaN"}, {kInf, "inf"},  {-kInf, "-inf"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_number(c.value), c.text) << c.text;
}

TEST(SettingsValidation, RuleKindsReportAndRepair) {
    // Each case runs a walk over a fresh Doc with one mutation; repair and validate give the
    // same first message, and repair leaves the listed values.
    const struct {
        std::string_view name;
        void (*mutate)(Doc&);
        // The complete list that a repairing walk returns, in walk order. A validating walk is
        // held to the first entry alone, and an empty list means that it must succeed.
        std::vector<std::string> texts;
        void (*expect)(const Doc&);
    } cases[] = {
        {"in range",
         [](Doc& d) {
             d.first = {10, 1.0, {5}};
             d.second = {20, -1.0, {1}};
         },
         {},
         [](const Doc& d) {
             EXPECT_EQ(d.first.a, 10u);
             EXPECT_EQ(d.second.b, -1.0);
         }},
        {"below low",
         [](Doc& d) {
             d.first = {9, 0, {1}};
             d.second = {10, 0, {1}};
         },
         {"first.a must be between 10 and 20, was 9"},
         [](const Doc& d) { EXPECT_EQ(d.first.a, 10u); }},
        {"above high",
         [](Doc& d) {
             // This value fits an unsigned 32-bit integer but not a signed one, so a check that
             // went through a signed type would report a negative number or choose the wrong
             // bound.
             d.first = {4000000000u, 0, {1}};
             d.second = {10, 0, {1}};
         },
         {"first.a must be between 10 and 20, was 4000000000"},
         [](const Doc& d) { EXPECT_EQ(d.first.a, 20u); }},
        {"float above",
         [](Doc& d) {
             d.first = {10, 1.25, {1}};
             d.second = {10, 0, {1}};
         },
         {"first.b must be between -1 and 1, was 1.25"},
         [](const Doc& d) { EXPECT_EQ(d.first.b, 1.0); }},
        {"float below",
         [](Doc& d) {
             d.first = {10, -3, {1}};
             d.second = {10, 0, {1}};
         },
         {"first.b must be between -1 and 1, was -3"},
         [](const Doc& d) { EXPECT_EQ(d.first.b, -1.0); }},
        {"not finite",
         [](Doc& d) {
             d.first = {10, kNaN, {1}};
             d.second = {10, -kInf, {1}};
         },
         {"first.b must be a finite number, was NaN", "second.b must be a finite number, was -inf"},
         [](const Doc& d) {
             EXPECT_EQ(d.first.b, 0.5);
             EXPECT_EQ(d.second.b, 0.5);
         }},
        {"nested and in order",
         [](Doc& d) {
             // Three violations in the first section and two in the second give five messages.
             // Within a section they follow the order of the checks: a, then b, then the nested
             // record.
             d.first = {0, 2, {0}};
             d.second = {30, 0, {9}};
         },
         {"first.a must be between 10 and 20, was 0", "first.b must be between -1 and 1, was 2",
          "first.inner.count must be between 1 and 5, was 0", "second.a must be between 10 and 20, was 30",
          "second.inner.count must be between 1 and 5, was 9"},
         [](const Doc& d) {
             EXPECT_EQ(d.first.inner.count, 1u);
             EXPECT_EQ(d.second.inner.count, 5u);
             EXPECT_EQ(d.second.a, 20u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        c.mutate(doc);
        const Doc before = doc;

        const auto validated = Check::validate(doc, &Doc::sections);
        if (c.texts.empty()) {
            EXPECT_TRUE(validated.has_value());
        } else {
            ASSERT_FALSE(validated.has_value());
            EXPECT_EQ(validated.error().text(), c.texts.front());
        }
        // Only a is compared, which is enough for the cases that change it: 9 must still be 9 here
        // although a repair would make it 10. Comparing b as well would fail for the case that
        // holds NaN.
        EXPECT_EQ(doc.first.a, before.first.a);  // validation works on a copy

        std::vector<std::string> texts;
        // This runs after the validation because it changes doc in place, and the expectations of
        // the case then look at the repaired values.
        for (const auto& e : Check::repair(doc, &Doc::sections)) texts.push_back(e.text());
        EXPECT_EQ(texts, c.texts);
        c.expect(doc);
    }
}

TEST(SettingsValidation, ValidatingStopsAtFirstViolationAndPathsUnwind) {
    for (bool repair : {false, true}) {
        Check check(repair);
        // With every field at zero, a and the inner count fail in both sections while b passes,
        // which gives the four errors of the repairing walk.
        Doc doc{{0, 0, {0}}, {0, 0, {0}}};
        doc.sections(check);
        // Each section must take its name off the path again even when the walk has already
        // stopped, or later errors would carry a stale prefix.
        EXPECT_TRUE(check.path().empty());
        EXPECT_EQ(check.errors().size(), repair ? 4u : 1u);
        // A repairing walk fixes as it goes; a validating one stops reporting and fixes nothing.
        EXPECT_EQ(doc.second.a, repair ? 10u : 0u);
    }
    // rule and at_least honour the same stop; report does not.
    Check check(false);
    std::int32_t id = 0;
    bool fixed = false;
    // The first failed rule is recorded and starts the stop, so the second rule and the minimum
    // for id add nothing. The callbacks are repairs and must not run in a validating check, which
    // is why fixed stays false.
    check.rule("x", false, "first", [&] { fixed = true; });
    check.rule("y", false, "second", [&] { fixed = true; });
    check.at_least("id", id, 1);
    check.report("z", "always");
    ASSERT_EQ(check.errors().size(), 2u);
    EXPECT_EQ(check.errors()[0].text(), "x first");
    EXPECT_EQ(check.errors()[1].text(), "z always");
    EXPECT_FALSE(fixed);
    EXPECT_EQ(id, 0);
}

TEST(SettingsValidation, ErrorTexts) {
    // The path and the message are stored apart and joined by one space. A file error has no path,
    // so its text is given unchanged.
    const SettingsValidationError violation{"micro_reminders.interval_minutes", "must be between 1 and 90, was 0"};
    EXPECT_EQ(violation.text(), "micro_reminders.interval_minutes must be between 1 and 90, was 0");
    EXPECT_EQ(SettingsError{violation}.text(), violation.text());
    EXPECT_EQ(SettingsError{SettingsError::File{"failed: disk full"}}.text(), "failed: disk full");
}

// Only the exact word "default" selects the Default mode; any other text, including "Default" and
// the empty string, gives Uneven. The number is carried over without a range check, so -4 stays
// -4. A missing theme becomes Dark in both the older and the current form.
TEST(SettingsSections, OlderVisualsBecomeCurrent) {
    const struct {
        std::string_view name;
        VisualsSettingsVersioned read;
        VisualsSettings expected;
    } cases[] = {
        {"older default mode",
         {VisualsSettingsV1{false, "default", 35}},
         {false, {FlatOrbVisualization{FlatOrbAnimationMode::Default, 35}}, ThemeMode::Dark}},
        {"older mode is case-sensitive",
         {VisualsSettingsV1{true, "Default", 20}},
         {true, {FlatOrbVisualization{FlatOrbAnimationMode::Uneven, 20}}, ThemeMode::Dark}},
        {"older empty mode",
         {VisualsSettingsV1{true, "", -4}},
         {true, {FlatOrbVisualization{FlatOrbAnimationMode::Uneven, -4}}, ThemeMode::Dark}},
        {"older defaults",
         {VisualsSettingsV1{}},
         {true, {FlatOrbVisualization{FlatOrbAnimationMode::Uneven, 20}}, ThemeMode::Dark}},
        {"current without theme",
         {VisualsSettingsRepr{false, {CustomVisualizationRef{4}}, std::nullopt}},
         {false, {CustomVisualizationRef{4}}, ThemeMode::Dark}},
        {"current with theme",
         {VisualsSettingsRepr{true, {Orb3DVisualization{}}, ThemeMode::System}},
         {true, {Orb3DVisualization{}}, ThemeMode::System}},
    };
    for (const auto& c : cases) EXPECT_EQ(to_visuals_settings(c.read), c.expected) << c.name;
}

// In the older form a false first flag also clears the second, so {false, true} becomes {false,
// false}. The current form keeps the same pair as it was read.
TEST(SettingsSections, OlderAutoPauseBecomesCurrent) {
    const struct {
        AutoPauseSettingsVersioned read;
        AutoPauseSettings expected;
    } cases[] = {
        {{AutoPauseSettingsV1{false, true}}, {false, false}},
        {{AutoPauseSettingsV1{true, false}}, {true, false}},
        {{AutoPauseSettingsV1{}}, {true, true}},
        {{AutoPauseSettingsRepr{false, true}}, {false, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(to_auto_pause_settings(c.read), c.expected);
}

TEST(SettingsSections, DebugForms) {
    EXPECT_EQ(debug_string(IntervalMode{}), "Fixed { minutes: 45 }");
    EXPECT_EQ(debug_string(IntervalMode{IntervalMode::Random{10, 30}}), "Random { min_minutes: 10, max_minutes: 30 }");
    // The outer braces build the optional and the inner ones the hours it holds.
    EXPECT_EQ(debug_string(std::optional<ActiveHours>{{9, 17}}), "Some(ActiveHours { start: 9, end: 17 })");
    EXPECT_EQ(debug_string(std::optional<ActiveHours>{}), "None");
}

TEST(SettingsSections, WeekdayNames) {
    const struct {
        std::string_view text;
        // An empty optional stands for a refused name. As in the JSON reader, case is ignored, but
        // a partial name, a longer word such as "Mondays" or a surrounding blank is refused.
        std::optional<Weekday> day;
    } cases[] = {
        {"Mon", Weekday::Mon},
        {"MON", Weekday::Mon},
        {"monday", Weekday::Mon},
        {"WEDNESDAY", Weekday::Wed},
        {"thU", Weekday::Thu},
        {"Sunday", Weekday::Sun},
        {"Mo", {}},
        {"Mond", {}},
        {"Tues", {}},
        {"Thurs", {}},
        {" Mon", {}},
        {"Mon ", {}},
        {"", {}},
        {"Mondays", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_weekday(c.text), c.day) << c.text;
    EXPECT_EQ(weekday_short_name(Weekday::Sat), "Sat");
}
