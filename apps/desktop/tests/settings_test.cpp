// The settings record: its default document and the full rule catalogue, walked in section
// order, in validate mode (first violation, record untouched) and repair mode (every violation,
// each put right).
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "settings/settings.hpp"

using namespace zeduv_data::settings;
using namespace zeduv_data::data::stats::aggregation;
using zeduv_lib::settings::Settings;

namespace {

// NaN is unequal even to itself, so it belongs in the broken column only. In the repaired column
// the comparison of the two records could never succeed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Edit = std::function<void(Settings&)>;

// Returns a reference into the record, so assigning to the result edits it. std::get throws if the
// pattern is a playlist; the rows that use this start from the default document, whose pattern is
// a static one.
BreathingPatternConfigStatic& fixed_pattern(Settings& s) { return std::get<BreathingPatternConfigStatic>(s.pattern); }

}  // namespace

// The rule table below builds both sides of each row on this document. A changed default therefore
// shows here first, by field, before it disturbs rows that rely on it.
TEST(Settings, DefaultDocument) {
    const Settings s;
    // Preset 1, a countdown of 8 seconds and 8 rounds. The countdown of 8 comes back below as the
    // value a repair uses when the number is not finite.
    EXPECT_EQ(s.pattern, (BreathingPatternConfig{BreathingPatternConfigStatic{1, 8.0, 8}}));
    EXPECT_EQ(s.scheduler.interval, (IntervalMode{IntervalMode::Fixed{45}}));
    EXPECT_FALSE(s.scheduler.active_hours.has_value());
    EXPECT_EQ(s.micro_reminders, (MicroRemindersSettings{true, 15, 4, std::nullopt}));
    EXPECT_EQ(s.auto_pause, (AutoPauseSettings{true, true}));
    EXPECT_EQ(s.visuals, (VisualsSettings{true, {Orb3DVisualization{}}, ThemeMode::Dark}));
    EXPECT_TRUE(s.launch_at_login);
    EXPECT_FALSE(s.completed_onboarding);
    EXPECT_TRUE(s.shortcuts.events.empty());
    EXPECT_EQ(s.streak_settings.enabled, true);
    EXPECT_EQ(s.streak_settings.criteria.min_completion, StreakMinCompletion{StreakMinCompletion::MinSessionCount{3}});
    EXPECT_EQ(s.streak_settings.criteria.break_days, BreakDayCriteria{DynamicSkipDays{2}});
    EXPECT_TRUE(s.auto_download_updates);
    EXPECT_FALSE(s.mcp_settings.enabled);
    EXPECT_EQ(s.haptics, (HapticsSettings{60, HapticsTheme::Tidal}));
}

// Every row: an edit of the default document that breaks rules, the texts a repair reports in
// order (validation reports the first of them, or nothing), and the edit that the repair must
// amount to.
TEST(Settings, RuleCatalogueInSectionOrder) {
    const struct {
        std::string_view name;
        Edit broken;
        std::vector<std::string> texts;
        Edit repaired;
    } cases[] = {
        {"default document", [](Settings&) {}, {}, [](Settings&) {}},
        {"flags, auto-pause and MCP have no rules",
         [](Settings& s) {
             // All five differ from their defaults, and the repaired column repeats the same edit:
             // the record must come through a repair untouched.
             s.launch_at_login = false;
             s.completed_onboarding = true;
             s.auto_download_updates = false;
             s.auto_pause = {false, true};
             s.mcp_settings.enabled = true;
         },
         {},
         [](Settings& s) {
             s.launch_at_login = false;
             s.completed_onboarding = true;
             s.auto_download_updates = false;
             s.auto_pause = {false, true};
             s.mcp_settings.enabled = true;
         }},
        {"static preset id",
         [](Settings& s) { fixed_pattern(s).preset_id = 0; },
         {"pattern.preset_id must be at least 1, was 0"},
         [](Settings& s) { fixed_pattern(s).preset_id = 1; }},
        {"static countdown above",
         [](Settings& s) { fixed_pattern(s).countdown_seconds = 75.5; },
         {"pattern.countdown_seconds must be between 0 and 60, was 75.5"},
         [](Settings& s) { fixed_pattern(s).countdown_seconds = 60; }},
        {"static countdown below",
         [](Settings& s) { fixed_pattern(s).countdown_seconds = -0.5; },
         {"pattern.countdown_seconds must be between 0 and 60, was -0.5"},
         [](Settings& s) { fixed_pattern(s).countdown_seconds = 0; }},
        {"static countdown NaN",
         [](Settings& s) { fixed_pattern(s).countdown_seconds = kNaN; },
         {"pattern.countdown_seconds must be a finite number, was NaN"},
         [](Settings& s) { fixed_pattern(s).countdown_seconds = 8; }},
        {"static rounds",
         [](Settings& s) { fixed_pattern(s).rounds = 1001; },
         {"pattern.rounds must be between 0 and 1000, was 1001"},
         [](Settings& s) { fixed_pattern(s).rounds = 1000; }},
        {"static: three in member order",
         [](Settings& s) {
             // Breaks all three members at once. The id rises to 1 and the rounds drop to 1000,
             // the nearest bounds, but minus infinity is not moved to the bound 0: a countdown
             // that is not finite gets the default of 8. The texts follow the order of the
             // members.
             fixed_pattern(s) = {-5, -kInf, 5000};
         },
         {"pattern.preset_id must be at least 1, was -5", "pattern.countdown_seconds must be a finite number, was -inf",
          "pattern.rounds must be between 0 and 1000, was 5000"},
         [](Settings& s) {
             fixed_pattern(s) = {1, 8, 1000};
         }},
        {"static bounds are valid",
         [](Settings& s) {
             // The lowest allowed values together. A countdown and a round count of 0 are valid,
             // while an id begins at 1.
             fixed_pattern(s) = {1, 0, 0};
         },
         {},
         [](Settings& s) {
             fixed_pattern(s) = {1, 0, 0};
         }},
        {"playlist",
         [](Settings& s) {
             // A playlist follows the same rule for its countdown as a static pattern, so 61 comes
             // down to 60. Its id is reported under its own name, playlist_id.
             s.pattern = BreathingPatternConfigPlaylist{0, 61};
         },
         {"pattern.playlist_id must be at least 1, was 0",
          "pattern.countdown_seconds must be between 0 and 60, was 61"},
         [](Settings& s) {
             s.pattern = BreathingPatternConfigPlaylist{1, 60};
         }},
        {"playlist countdown infinite",
         [](Settings& s) {
             // Infinity is treated like NaN and becomes 8; clamping would have given 60.
             s.pattern = BreathingPatternConfigPlaylist{3, kInf};
         },
         {"pattern.countdown_seconds must be a finite number, was inf"},
         [](Settings& s) {
             s.pattern = BreathingPatternConfigPlaylist{3, 8};
         }},
        {"fixed interval low",
         [](Settings& s) { s.scheduler.interval = IntervalMode::Fixed{0}; },
         {"scheduler.interval.minutes must be between 1 and 90, was 0"},
         [](Settings& s) { s.scheduler.interval = IntervalMode::Fixed{1}; }},
        {"fixed interval high",
         [](Settings& s) { s.scheduler.interval = IntervalMode::Fixed{91}; },
         {"scheduler.interval.minutes must be between 1 and 90, was 91"},
         [](Settings& s) { s.scheduler.interval = IntervalMode::Fixed{90}; }},
        {"random bounds out of range",
         [](Settings& s) {
             // Each bound is clamped by itself: 0 becomes 1 and 200 becomes 90. The result is
             // already in order, so no third text follows.
             s.scheduler.interval = IntervalMode::Random{0, 200};
         },
         {"scheduler.interval.min_minutes must be between 1 and 90, was 0",
          "scheduler.interval.max_minutes must be between 1 and 90, was 200"},
         [](Settings& s) {
             s.scheduler.interval = IntervalMode::Random{1, 90};
         }},
        {"random min above max",
         [](Settings& s) {
             // Both numbers lie in their range and only their order is wrong, so the repair swaps
             // them and loses neither.
             s.scheduler.interval = IntervalMode::Random{40, 20};
         },
         {"scheduler.interval.min_minutes must not be more than max_minutes"},
         [](Settings& s) {
             s.scheduler.interval = IntervalMode::Random{20, 40};
         }},
        {"random clamped then swapped",
         [](Settings& s) {
             // The order is checked after clamping. 95 becomes 90 and 0 becomes 1, which gives 90
             // and 1; that is the third violation, and the swap makes it 1 and 90. Checking the
             // order first would lead to the same record but to another order of texts.
             s.scheduler.interval = IntervalMode::Random{95, 0};
         },
         {"scheduler.interval.min_minutes must be between 1 and 90, was 95",
          "scheduler.interval.max_minutes must be between 1 and 90, was 0",
          "scheduler.interval.min_minutes must not be more than max_minutes"},
         [](Settings& s) {
             s.scheduler.interval = IntervalMode::Random{1, 90};
         }},
        {"active hours equal",
         [](Settings& s) {
             // Start and end are the same, so swapping them cannot help and the span is still
             // empty. That is why one mistake gives two texts, and the repair removes the active
             // hours altogether instead of inventing a span.
             s.scheduler.active_hours = ActiveHours{9, 9};
         },
         {"scheduler.active_hours.start must be before end", "scheduler.active_hours must not be empty"},
         [](Settings& s) { s.scheduler.active_hours.reset(); }},
        {"active hours reversed",
         [](Settings& s) {
             // Reversed hours are swapped, 17 to 9 becoming 9 to 17, and not read as a span across
             // midnight.
             s.scheduler.active_hours = ActiveHours{17, 9};
         },
         {"scheduler.active_hours.start must be before end"},
         [](Settings& s) {
             s.scheduler.active_hours = ActiveHours{9, 17};
         }},
        {"active hours out of range",
         [](Settings& s) {
             // Three steps in a row: the start 30 becomes 23, the end 0 becomes 1, and the
             // resulting 23 to 1 is reversed, so it is swapped to 1 to 23.
             s.scheduler.active_hours = ActiveHours{30, 0};
         },
         {"scheduler.active_hours.start must be between 0 and 23, was 30",
          "scheduler.active_hours.end must be between 1 and 24, was 0",
          "scheduler.active_hours.start must be before end"},
         [](Settings& s) {
             s.scheduler.active_hours = ActiveHours{1, 23};
         }},
        {"active hours whole day",
         [](Settings& s) {
             // The widest span allowed. The end may be 24 though the start may not, since
             // otherwise the last hour of the day could not be included.
             s.scheduler.active_hours = ActiveHours{0, 24};
         },
         {},
         [](Settings& s) {
             s.scheduler.active_hours = ActiveHours{0, 24};
         }},
        {"micro interval and rounds",
         [](Settings& s) {
             // Two independent members, each moved to its nearest bound: 0 up to 1 and 101 down to
             // 100. Unlike a pattern's rounds, those of a micro reminder may not be 0, as the next
             // row shows.
             s.micro_reminders.interval_minutes = 0;
             s.micro_reminders.rounds = 101;
         },
         {"micro_reminders.interval_minutes must be between 1 and 90, was 0",
          "micro_reminders.rounds must be between 1 and 100, was 101"},
         [](Settings& s) {
             s.micro_reminders.interval_minutes = 1;
             s.micro_reminders.rounds = 100;
         }},
        {"micro rounds zero",
         [](Settings& s) { s.micro_reminders.rounds = 0; },
         {"micro_reminders.rounds must be between 1 and 100, was 0"},
         [](Settings& s) { s.micro_reminders.rounds = 1; }},
        {"micro preset id",
         [](Settings& s) { s.micro_reminders.preset_id = 0; },
         {"micro_reminders.preset_id must be at least 1"},
         [](Settings& s) { s.micro_reminders.preset_id.reset(); }},
        {"micro preset id set and valid",
         [](Settings& s) { s.micro_reminders.preset_id = 1; },
         {},
         [](Settings& s) { s.micro_reminders.preset_id = 1; }},
        {"flat orb unevenness high",
         [](Settings& s) {
             // Only the unevenness is put right, 150 becoming 100; the animation mode stays as it
             // was.
             s.visuals.visualization = FlatOrbVisualization{FlatOrbAnimationMode::Default, 150};
         },
         {"visuals.visualization.orb_unevenness must be between 0 and 100, was 150"},
         [](Settings& s) {
             s.visuals.visualization = FlatOrbVisualization{FlatOrbAnimationMode::Default, 100};
         }},
        {"flat orb unevenness NaN",
         [](Settings& s) {
             // No bound is nearest to NaN, so the repair sets 20. The clamped row above ends at
             // the bound of 100 instead.
             s.visuals.visualization = FlatOrbVisualization{FlatOrbAnimationMode::Uneven, kNaN};
         },
         {"visuals.visualization.orb_unevenness must be a finite number, was NaN"},
         [](Settings& s) {
             s.visuals.visualization = FlatOrbVisualization{FlatOrbAnimationMode::Uneven, 20};
         }},
        {"custom visualization id",
         [](Settings& s) { s.visuals.visualization = CustomVisualizationRef{-2}; },
         {"visuals.visualization.id must be at least 1, was -2"},
         [](Settings& s) { s.visuals.visualization = CustomVisualizationRef{1}; }},
        {"blank shortcut names",
         [](Settings& s) {
             // A name is blank if it is empty or made of white space, and that is not limited to
             // ASCII, as the fourth name shows. Three blank names under one event give a single
             // text. The repair drops them, and "Focus" stays twice because duplicates break no
             // rule.
             s.shortcuts.events[ShortCutEvent::MicroBreathStarted] = {
                 {"  "}, {"Focus"}, {""}, {"\xe3\x80\x80\t"}, {"Focus"}};
             // Spaces around a real name are kept. The check asks only whether anything is left
             // besides white space and does not trim the name.
             s.shortcuts.events[ShortCutEvent::BreathingEnded] = {{" Dim "}};
         },
         {"shortcuts.MicroBreathStarted has a shortcut without a name"},
         [](Settings& s) {
             s.shortcuts.events[ShortCutEvent::MicroBreathStarted] = {{"Focus"}, {"Focus"}};
             s.shortcuts.events[ShortCutEvent::BreathingEnded] = {{" Dim "}};
         }},
        {"completion rate",
         [](Settings& s) { s.streak_settings.criteria.min_completion = StreakMinCompletion::CompletionRate{1.5}; },
         {"streak_settings.criteria.min_completion.completion_rate must be between 0 and 1, was 1.5"},
         [](Settings& s) { s.streak_settings.criteria.min_completion = StreakMinCompletion::CompletionRate{1}; }},
        {"completion rate NaN",
         [](Settings& s) { s.streak_settings.criteria.min_completion = StreakMinCompletion::CompletionRate{kNaN}; },
         {"streak_settings.criteria.min_completion.completion_rate must be a finite number, was NaN"},
         [](Settings& s) { s.streak_settings.criteria.min_completion = StreakMinCompletion::CompletionRate{0.7}; }},
        {"breath cycles",
         [](Settings& s) { s.streak_settings.criteria.min_completion = StreakMinCompletion::BreathCycles{0}; },
         {"streak_settings.criteria.min_completion.breath_cycles must be between 1 and 1000, was 0"},
         [](Settings& s) { s.streak_settings.criteria.min_completion = StreakMinCompletion::BreathCycles{1}; }},
        {"session count and skip days",
         [](Settings& s) {
             // Two rules in the same section, each one past its upper bound: 101 sessions become
             // 100 and 7 skip days become 6. The completion rule is reported before the break
             // days.
             s.streak_settings.criteria.min_completion = StreakMinCompletion::MinSessionCount{101};
             s.streak_settings.criteria.break_days = DynamicSkipDays{7};
         },
         {"streak_settings.criteria.min_completion.min_session_count must be between 1 and 100, was 101",
          "streak_settings.criteria.break_days.allowed must be between 0 and 6, was 7"},
         [](Settings& s) {
             s.streak_settings.criteria.min_completion = StreakMinCompletion::MinSessionCount{100};
             s.streak_settings.criteria.break_days = DynamicSkipDays{6};
         }},
        {"rest day listed twice",
         [](Settings& s) {
             // Friday is in the list twice. After the repair Monday comes before Friday, so the
             // result is not simply the first occurrence of each day in the order given.
             s.streak_settings.criteria.break_days = FixedRestDays{{Weekday::Fri, Weekday::Mon, Weekday::Fri}};
         },
         {"streak_settings.criteria.break_days.rest_days lists a day more than once"},
         [](Settings& s) {
             s.streak_settings.criteria.break_days = FixedRestDays{{Weekday::Mon, Weekday::Fri}};
         }},
        {"rest days keep their order",
         [](Settings& s) {
             // Without a repeated day the list is left alone. Sunday stays before Monday, so a
             // valid record is not rearranged and a valid file needs no rewrite.
             s.streak_settings.criteria.break_days = FixedRestDays{{Weekday::Sun, Weekday::Mon}};
         },
         {},
         [](Settings& s) {
             s.streak_settings.criteria.break_days = FixedRestDays{{Weekday::Sun, Weekday::Mon}};
         }},
        {"haptics low",
         [](Settings& s) { s.haptics.strength = 0; },
         {"haptics.strength must be between 1 and 100, was 0"},
         [](Settings& s) { s.haptics.strength = 1; }},
        {"haptics high",
         [](Settings& s) { s.haptics.strength = 101; },
         {"haptics.strength must be between 1 and 100, was 101"},
         [](Settings& s) { s.haptics.strength = 100; }},
        {"pattern before haptics",
         [](Settings& s) {
             // The edits are made in the opposite order to the texts, which shows that the order
             // of reports comes from the sections and not from when a value was set.
             s.haptics.strength = 0;
             fixed_pattern(s).countdown_seconds = 75;
         },
         {"pattern.countdown_seconds must be between 0 and 60, was 75",
          "haptics.strength must be between 1 and 100, was 0"},
         [](Settings& s) {
             s.haptics.strength = 1;
             fixed_pattern(s).countdown_seconds = 60;
         }},
        {"every section in order",
         [](Settings& s) {
             // Breaks one rule in each of seven sections, going from the last section to the
             // first, while the texts run from pattern to haptics. A section moved or left out of
             // the walk shows up here.
             s.haptics.strength = 500;
             s.streak_settings.criteria.break_days = DynamicSkipDays{9};
             s.shortcuts.events[ShortCutEvent::BreathingStarted] = {{""}};
             s.visuals.visualization = CustomVisualizationRef{0};
             s.micro_reminders.interval_minutes = 100;
             s.scheduler.interval = IntervalMode::Fixed{0};
             fixed_pattern(s).rounds = 2000;
         },
         {"pattern.rounds must be between 0 and 1000, was 2000",
          "scheduler.interval.minutes must be between 1 and 90, was 0",
          "micro_reminders.interval_minutes must be between 1 and 90, was 100",
          "visuals.visualization.id must be at least 1, was 0",
          "shortcuts.BreathingStarted has a shortcut without a name",
          "streak_settings.criteria.break_days.allowed must be between 0 and 6, was 9",
          "haptics.strength must be between 1 and 100, was 500"},
         [](Settings& s) {
             s.haptics.strength = 100;
             s.streak_settings.criteria.break_days = DynamicSkipDays{6};
             // The event keeps its entry with an empty list when its only shortcut is dropped.
             // Assigning an empty list creates that entry in the expected record too, without
             // which the two would differ.
             s.shortcuts.events[ShortCutEvent::BreathingStarted] = {};
             s.visuals.visualization = CustomVisualizationRef{1};
             s.micro_reminders.interval_minutes = 90;
             s.scheduler.interval = IntervalMode::Fixed{1};
             fixed_pattern(s).rounds = 1000;
         }},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure reported below, as the checks themselves do not say
        // which row they belong to.
        SCOPED_TRACE(c.name);
        Settings broken;
        c.broken(broken);
        Settings expected;
        c.repaired(expected);

        // Validation has to run before the repair, which changes the same record. As the repair
        // afterwards still finds every expected text, validation cannot have put anything right on
        // its own.
        const auto validated = Check::validate(broken, &Settings::sections);
        if (c.texts.empty()) {
            EXPECT_TRUE(validated.has_value());
        } else {
            ASSERT_FALSE(validated.has_value());
            // Validation stops at the first violation, so it must name the same one that the
            // repair reports first.
            EXPECT_EQ(validated.error().text(), c.texts.front());
        }

        std::vector<std::string> texts;
        // The repair edits `broken` in place and returns what it found. The violations are turned
        // into texts here so that a failing comparison prints readable lines.
        for (const auto& violation : Check::repair(broken, &Settings::sections)) texts.push_back(violation.text());
        EXPECT_EQ(texts, c.texts);
        // Compares the whole record and not just the edited members, so a repair that touched
        // something else along the way fails as well.
        EXPECT_EQ(broken, expected);
        // A repaired record breaks no rule.
        EXPECT_TRUE(Check::repair(broken, &Settings::sections).empty());
    }
}
