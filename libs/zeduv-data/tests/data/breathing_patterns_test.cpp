#include "zeduv_data/data/breathing_patterns.hpp"

#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace zeduv_data::data;

namespace {
constexpr std::string_view kRange = "Pattern phases must be between 0 and 127 seconds.";
constexpr std::string_view kEmpty = "A pattern needs at least one phase longer than 0 seconds.";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(BreathCyclePattern, ValidateGivesTheFirstBrokenRule) {
    const struct {
        BreathCyclePattern pattern;
        std::string_view message;  // empty: valid
    } cases[] =
        {
            {{4, 7, 8, 0}, ""},         {{0, 0, 0.5, 0}, ""},      {{127, 127, 127, 127}, ""},
            {{-0.0, 0, 1, 0}, ""},      {{0, 0, 0, 0}, kEmpty},    {{-0.0, -0.0, 0, 0}, kEmpty},
            {{127.5, 0, 0, 0}, kRange},  // above the limit with all others zero: range, not sum
            {{4, -1, 4, 0}, kRange},    {{4, 4, kNaN, 4}, kRange}, {{4, 4, 4, kInf}, kRange},
            {{-kInf, 4, 4, 4}, kRange},
        };
    for (const auto& c : cases) {
        const auto& p = c.pattern;
        auto result = p.validate();
        SCOPED_TRACE(fmt::format("{} {} {} {}", p.inhale, p.hold_in, p.exhale, p.hold_out));
        if (c.message.empty()) {
            EXPECT_TRUE(result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.message);
        }
    }
}

TEST(BreathCyclePattern, CycleSecondsAddsThePhases) {
    EXPECT_EQ((BreathCyclePattern{4, 7, 8, 0}.cycle_seconds()), 19.0);
    EXPECT_EQ((BreathCyclePattern{0.1, 0.2, 0.3, 0}.cycle_seconds()), (0.1 + 0.2) + 0.3);
    EXPECT_TRUE(std::isnan(BreathCyclePattern{kNaN, 1, 1, 1}.cycle_seconds()));  // checks nothing
}

// Every built-in is found again by its key, exactly as written (the keys are stored in the database
// and the pages name them: see the reflected type's test), with a pattern that passes the rules, a
// label of its own and a description; all() keeps the enumeration's order.
TEST(BuiltinPreset, EachIsFoundByItsKeyAloneAndPassesTheRules) {
    std::set<std::string_view> keys, labels;
    std::size_t order = 0;
    for (const BuiltinPreset preset : BuiltinPreset::all()) {
        EXPECT_EQ(static_cast<std::size_t>(BuiltinPreset::Value(preset)), order++);
        EXPECT_EQ(BuiltinPreset::from_key(preset.key()), std::optional(preset)) << preset.key();
        EXPECT_TRUE(keys.insert(preset.key()).second) << preset.key();
        EXPECT_TRUE(labels.insert(preset.label()).second) << preset.label();
        EXPECT_FALSE(preset.description().empty()) << preset.key();
        EXPECT_TRUE(preset.pattern().validate()) << preset.key();
    }
    for (std::string_view unknown : {"legacy_6", "Box", "just_breathe ", "", "JustBreathe"})
        EXPECT_EQ(BuiltinPreset::from_key(unknown), std::nullopt) << unknown;
}
