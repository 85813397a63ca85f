#include "zeduv_data/data/breathing_patterns.hpp"

#include <cmath>
#include <limits>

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

TEST(BuiltinPreset, TableKeysAndLookup) {
    const struct {
        BuiltinPreset preset;
        std::string_view key, label;
        BreathCyclePattern pattern;
    } table[] = {
        {BuiltinPreset::JustBreathe, "just_breathe", "Just Breathe (Coherence)", {5, 0, 5, 0}},
        {BuiltinPreset::Box, "box", "Box Breath", {4, 4, 4, 4}},
        {BuiltinPreset::FourSevenEight, "4_7_8", "4-7-8", {4, 7, 8, 0}},
        {BuiltinPreset::TrikonaA, "trikona_a", "Trikona A", {4, 4, 4, 0}},
        {BuiltinPreset::TrikonaB, "trikona_b", "Trikona B", {4, 0, 4, 4}},
    };
    ASSERT_EQ(BuiltinPreset::all().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& row = table[i];
        EXPECT_EQ(BuiltinPreset::all()[i], row.preset);
        EXPECT_EQ(row.preset.key(), row.key);
        EXPECT_EQ(row.preset.label(), row.label);
        EXPECT_EQ(row.preset.pattern(), row.pattern);
        EXPECT_TRUE(row.preset.pattern().validate());
        EXPECT_EQ(BuiltinPreset::from_key(row.key), std::optional(row.preset));
    }
    EXPECT_EQ(BuiltinPreset(BuiltinPreset::JustBreathe).description(),
              "Simple 5-5 rhythm. Great for beginners and daily use. Often called coherence breathing.");
    EXPECT_EQ(BuiltinPreset(BuiltinPreset::TrikonaB).description(),
              "An easy breath hold on the exhale for regulating the nervous system and finding stillness.");
    for (std::string_view unknown : {"legacy_6", "Box", "just_breathe ", "", "JustBreathe"})
        EXPECT_EQ(BuiltinPreset::from_key(unknown), std::nullopt) << unknown;
}
