// The JSON forms of the settings document: the file form of the default document, every accepted
// older and alternative form, the refusals with their messages, and loading hostile files.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/reflect.hpp"
#include "settings/settings.hpp"
#include "zeduv_data/settings/file.hpp"
#include "zeduv_data/settings/settings_patch.hpp"
#include "zeduv_test/log_capture.hpp"

using namespace zeduv_data::settings;
using namespace zeduv_data::data::stats::aggregation;
using zeduv_lib::settings::Settings;
namespace pj = platform::json;
namespace fs = std::filesystem;
using zeduv_test::LogCapture;
using zeduv_test::read_file;
using zeduv_test::TempDir;
using zeduv_test::write_file;

namespace {

// Compared byte for byte with the pretty writer's output, so the two-space indent, the member
// order, `8.0` with its decimal point and the absence of a final newline all count. The same text
// also serves as the compact form once its white space is stripped, and as the source of the
// truncated files. A change to a default or a member of the settings record has to be made here
// too.
constexpr std::string_view kDefaultFile = R"({
  "pattern": {
    "Static": {
      "preset_id": 1,
      "countdown_seconds": 8.0,
      "rounds": 8
    }
  },
  "scheduler": {
    "interval": {
      "mode": "fixed",
      "minutes": 45
    },
    "active_hours": null
  },
  "micro_reminders": {
    "enabled": true,
    "interval_minutes": 15,
    "rounds": 4,
    "preset_id": null
  },
  "auto_pause": {
    "meetings": true,
    "games": true
  },
  "visuals": {
    "fullscreen": true,
    "visualization": {
      "Orb3DVisualization": {}
    },
    "theme": "Dark"
  },
  "launch_at_login": true,
  "completed_onboarding": false,
  "shortcuts": {},
  "streak_settings": {
    "enabled": true,
    "criteria": {
      "min_completion": {
        "MinSessionCount": 3
      },
      "break_days": {
        "DynamicSkipDays": {
          "allowed": 2
        }
      }
    }
  },
  "auto_download_updates": true,
  "mcp_settings": {
    "enabled": false
  },
  "haptics": {
    "strength": 60,
    "theme": {
      "type": "tidal"
    }
  }
})";

// The two required members; `extra` adds members after them.
std::string doc(std::string_view extra = "") {
    // `scheduler` leaves out `active_hours`, so the short document also relies on that member
    // being optional. `extra` is spliced in as bare members, without braces or a leading comma,
    // and is not checked: passing `"pattern":...` gives a document that holds the key twice, which
    // one of the refusal tests uses.
    std::string text = R"({"pattern":{"Static":{"preset_id":1,"countdown_seconds":8.0,"rounds":8}},)"
                       R"("scheduler":{"interval":{"mode":"fixed","minutes":45}})";
    if (!extra.empty()) text += "," + std::string(extra);
    return text + "}";
}

// Strips spaces and newlines wherever they stand, inside strings too. That gives the compact form
// only because no string in kDefaultFile holds either: `"minutes": 45` becomes `"minutes":45`, but
// a default such as "Deep Blue" would lose its space and the comparison would fail.
std::string without_white_space(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

using Edit = std::function<void(Settings&)>;

}  // namespace

// Two orders are at work: the text writer keeps the order of kDefaultFile, while the value form is
// a nlohmann::json object, which sorts its keys. The same record is therefore checked against the
// whole literal for the text forms and against sorted fragments for the value form.
TEST(SettingsJson, DefaultDocumentInItsThreeForms) {
    const Settings defaults;
    EXPECT_EQ(pj::to_pretty_text(defaults), kDefaultFile);
    EXPECT_EQ(pj::to_text(defaults), without_white_space(kDefaultFile));

    // The value form lists every object's members by name, at every depth.
    const std::string value = pj::dump(pj::to_value(defaults));
    // `auto_download_updates` stands near the end of the file form but comes first here, ahead of
    // `auto_pause`, because "d" sorts before "p"; inside `auto_pause`, `games` likewise moves
    // ahead of `meetings`.
    EXPECT_TRUE(value.starts_with(R"({"auto_download_updates":true,"auto_pause":{"games":true,"meetings":true},)"))
        << value;
    // A nested check of the sorting: the file form has `preset_id` first, the value form has
    // `countdown_seconds` first. It also shows that the floating-point value is still dumped as
    // `8.0`.
    EXPECT_NE(value.find(R"("pattern":{"Static":{"countdown_seconds":8.0,"preset_id":1,"rounds":8}})"),
              std::string::npos)
        << value;
    // The closing braces end, in turn, the empty Orb3DVisualization, `visualization`, `visuals`
    // and the document, so this also proves that `visuals` is the last key.
    EXPECT_TRUE(
        value.ends_with(R"("visuals":{"fullscreen":true,"theme":"Dark","visualization":{"Orb3DVisualization":{}}}})"))
        << value;

    auto read = pj::from_text<Settings>(kDefaultFile);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, defaults);
}

// Each row: a document, and the edit of the default document that reading it must give. Both
// readers (text and parsed value) agree, and the record read is written back in the current form
// and reads again to the same record.
TEST(SettingsJson, ReadsCurrentOlderAndAlternativeForms) {
    using FR = FlatOrbVisualization;
    // `expected` edits a default-constructed Settings, so a row states only what differs from the
    // defaults, and an empty lambda means that the text must read as exactly the default document.
    // A changed default therefore shifts the expectation of the rows that don't set that member.
    const struct {
        std::string_view name;
        std::string text;
        Edit expected;
    } cases[] = {
        {"only the required members", doc(), [](Settings&) {}},
        {"members in any order, unknown ones skipped",
         R"({"whatever":[1,{"x":null}],"scheduler":{"interval":{"mode":"fixed","minutes":45}},)"
         R"("launch_at_login":false,"pattern":{"Static":{"preset_id":1,"countdown_seconds":8,"rounds":8}}})",
         [](Settings& s) { s.launch_at_login = false; }},
        {"record as an array, trailing members defaulted",
         R"([{"Static":[2,5,3]},[{"mode":"fixed","minutes":30},null],{"interval_minutes":20},)"
         R"({"meetings":false,"games":true}])",
         [](Settings& s) {
             // Array elements are matched by position: `[2,5,3]` is preset_id, countdown_seconds,
             // rounds, and the integer 5 is taken as 5.0. The outer array holds four of the twelve
             // members; the remaining eight keep their defaults. An outer array without the two
             // required members is refused, as the `[]` row of the refusal test shows.
             s.pattern = BreathingPatternConfigStatic{2, 5.0, 3};
             s.scheduler.interval = IntervalModeFixed{30};
             // The third element is an object inside an array, so the two forms can be mixed level
             // by level. Its other members come from the section's own defaults.
             s.micro_reminders.interval_minutes = 20;
             s.auto_pause = {false, true};
         }},
        {"integer countdown",
         R"({"pattern":{"Static":{"rounds":2,"countdown_seconds":5,"preset_id":4,"label":"x"}},)"
         R"("scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         [](Settings& s) {
             // The members stand in a different order from the record's and `label` is unknown;
             // neither matters in the object form, where values are matched by name.
             s.pattern = BreathingPatternConfigStatic{4, 5.0, 2};
         }},
        {"playlist without its countdown",
         R"({"pattern":{"Playlist":{"playlist_id":7}},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         [](Settings& s) {
             // A playlist fills in 8.0 when the countdown is absent. The Static pattern has no
             // such default: without `countdown_seconds` it is refused with a missing-field error.
             s.pattern = BreathingPatternConfigPlaylist{7, 8.0};
         }},
        {"playlist as an array",
         R"({"pattern":{"Playlist":[7, 2.5]},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         [](Settings& s) {
             s.pattern = BreathingPatternConfigPlaylist{7, 2.5};
         }},
        {"interval tag after its members, extra members ignored",
         R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":{"minutes":30,"min_minutes":3,"mode":"fixed"}}})",
         [](Settings& s) { s.scheduler.interval = IntervalModeFixed{30}; }},
        {"random interval and active hours",
         R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":{"mode":"random","min_minutes":10,"max_minutes":30},)"
         R"("active_hours":{"start":9,"end":17}}})",
         [](Settings& s) {
             // The two interval modes need different members: `random` needs `min_minutes`, and a
             // document that names the mode without it is refused.
             s.scheduler.interval = IntervalModeRandom{10, 30};
             s.scheduler.active_hours = ActiveHours{9, 17};
         }},
        {"micro reminders with only their interval", doc(R"("micro_reminders":{"interval_minutes":20})"),
         [](Settings& s) {
             // `interval_minutes` is the one member this section can't do without. The others read
             // as enabled, 4 rounds and no preset, while an empty `{}` is refused.
             s.micro_reminders = {true, 20, 4, std::nullopt};
         }},
        {"micro reminders in full",
         doc(R"("micro_reminders":{"enabled":false,"interval_minutes":5,"rounds":2,"preset_id":-3})"),
         [](Settings& s) {
             // Preset ids are signed, so -3 reads as it stands; counts such as `rounds` in the
             // Static pattern are unsigned and refuse -1.
             s.micro_reminders = {false, 5, 2, -3};
         }},
        {"older auto-pause, meetings off", doc(R"("auto_pause":{"enabled":false,"games":true})"),
         [](Settings& s) {
             // In the older form `enabled` is a master switch: meetings takes its value, and games
             // is on only if both `enabled` and `games` are. With enabled=false and games=true,
             // both come out false.
             s.auto_pause = {false, false};
         }},
        {"older auto-pause, games off", doc(R"("auto_pause":{"enabled":true,"games":false})"),
         [](Settings& s) {
             // With the master switch on, `games` decides for itself, giving meetings=true and
             // games=false.
             s.auto_pause = {true, false};
         }},
        {"older auto-pause, empty", doc(R"("auto_pause":{})"),
         [](Settings& s) {
             // Both older members default to true, so an empty section turns everything on instead
             // of being refused.
             s.auto_pause = {true, true};
         }},
        {"auto-pause without games is the older form", doc(R"("auto_pause":{"meetings":false})"),
         [](Settings& s) {
             // The current form needs both `meetings` and `games`. With `games` absent the section
             // is read as the older form, to which `meetings` is an unknown member, so the false
             // written there is dropped and both flags come out true.
             s.auto_pause = {true, true};
         }},
        {"older auto-pause with only games", doc(R"("auto_pause":{"games":false})"),
         [](Settings& s) {
             s.auto_pause = {true, false};
         }},
        {"current auto-pause ignores enabled", doc(R"("auto_pause":{"meetings":false,"games":true,"enabled":true})"),
         [](Settings& s) {
             // Once both current members are present the current form wins, and `enabled` is just
             // an unknown member: it doesn't switch meetings back on.
             s.auto_pause = {false, true};
         }},
        {"older visuals", doc(R"("visuals":{"fullscreen":false,"orb_animation_mode":"default","orb_unevenness":35})"),
         [](Settings& s) {
             // The older form describes only a flat orb, so it turns into a FlatOrbVisualization,
             // and the theme, which it doesn't carry, becomes Dark. Its mode names are lower case:
             // `default` here against `Default` in the current form.
             s.visuals = {false, {FR{FlatOrbAnimationMode::Default, 35}}, ThemeMode::Dark};
         }},
        {"older visuals, mode in other case", doc(R"("visuals":{"orb_animation_mode":"Default"})"),
         [](Settings& s) {
             // An older mode that isn't recognised is not an error: `Default` with a capital reads
             // as Uneven. The absent unevenness becomes 20 and fullscreen becomes true. A value of
             // the wrong type, such as a string for `orb_unevenness`, is still refused.
             s.visuals = {true, {FR{FlatOrbAnimationMode::Uneven, 20}}, ThemeMode::Dark};
         }},
        {"empty visuals are the older form", doc(R"("visuals":{})"),
         [](Settings& s) {
             // An empty section differs from an absent one: leaving `visuals` out gives the
             // default Orb3DVisualization, while `{}` reads as the older form and gives the flat
             // orb.
             s.visuals = {true, {FR{FlatOrbAnimationMode::Uneven, 20}}, ThemeMode::Dark};
         }},
        {"current visuals without theme",
         doc(R"("visuals":{"fullscreen":false,"visualization":{"CustomVisualization":{"id":4}}})"),
         [](Settings& s) {
             s.visuals = {false, {CustomVisualizationRef{4}}, ThemeMode::Dark};
         }},
        {"current visuals with null theme",
         doc(R"("visuals":{"fullscreen":true,"visualization":{"FlatOrbVisualization":{"orb_animation_mode":"Default","orb_unevenness":5}},"theme":null})"),
         [](Settings& s) {
             // In the current form a null theme counts as an absent one and gives Dark, and
             // `Default` is the right spelling of the animation mode.
             s.visuals = {true, {FR{FlatOrbAnimationMode::Default, 5}}, ThemeMode::Dark};
         }},
        {"current visuals with theme",
         doc(R"("visuals":{"fullscreen":true,"visualization":{"Orb3DVisualization":{"x":1}},"theme":"System"})"),
         [](Settings& s) { s.visuals.theme = ThemeMode::System; }},
        {"unreadable visualization falls back to the older form",
         doc(R"("visuals":{"fullscreen":false,"visualization":{"Sphere":{}},"theme":"Light"})"),
         [](Settings& s) {
             // Falling back loses more than the part that couldn't be read: the valid `Light` is
             // dropped as well, because the older form has no theme. `fullscreen` survives since
             // both forms have it.
             s.visuals = {false, {FR{FlatOrbAnimationMode::Uneven, 20}}, ThemeMode::Dark};
         }},
        {"fractional custom id falls back to the older form",
         doc(R"("visuals":{"fullscreen":true,"visualization":{"CustomVisualization":{"id":1.5}}})"),
         [](Settings& s) {
             // The custom id has to be an integer. 1.5 makes the current form fail, and the older
             // form then ignores `visualization` as an unknown member, so the result is the flat
             // orb and not an error.
             s.visuals = {true, {FR{FlatOrbAnimationMode::Uneven, 20}}, ThemeMode::Dark};
         }},
        {"unknown theme falls back to the older form",
         doc(R"("visuals":{"visualization":{"Orb3DVisualization":{}},"theme":"Sepia"})"),
         [](Settings& s) {
             // The reverse loss: a bad theme costs the user's choice of visualization, since the
             // whole section is read again as the older form.
             s.visuals = {true, {FR{FlatOrbAnimationMode::Uneven, 20}}, ThemeMode::Dark};
         }},
        {"shortcuts", doc(R"("shortcuts":{"MicroBreathEnded":[{"name":"Dim","id":3},["Dim"]],"BreathingStarted":[]})"),
         [](Settings& s) {
             // Shortcuts also read as objects or as arrays, and the unknown `id` is skipped. The
             // list keeps both entries although they are equal.
             s.shortcuts.events[ShortCutEvent::MicroBreathEnded] = {{"Dim"}, {"Dim"}};
             // An event with an empty list stays in the map, so it has to be added to the expected
             // record too; leaving the key out would make the two maps differ.
             s.shortcuts.events[ShortCutEvent::BreathingStarted] = {};
         }},
        {"streak settings without enabled",
         doc(R"("streak_settings":{"criteria":{"min_completion":{"CompletionRate":1},"break_days":{"FixedRestDays":{"rest_days":["Sun","Mon","Sun"]}}}})"),
         [](Settings& s) {
             // An absent `enabled` inside a given section reads as no value, not as the `true` of
             // the default document, so the expected record has to be cleared explicitly.
             s.streak_settings.enabled.reset();
             // The integer 1 is accepted as the rate 1.0. Rest days are kept as a list in the
             // order given, with the second Sunday still in it; they are neither sorted nor
             // merged.
             s.streak_settings.criteria = {StreakMinCompletion::CompletionRate{1.0},
                                           FixedRestDays{{Weekday::Sun, Weekday::Mon, Weekday::Sun}}};
         }},
        {"streak settings as arrays", doc(R"("streak_settings":[false,[{"BreathCycles":40},{"DynamicSkipDays":[0]}]])"),
         [](Settings& s) {
             s.streak_settings.enabled = false;
             s.streak_settings.criteria = {StreakMinCompletion::BreathCycles{40}, DynamicSkipDays{0}};
         }},
        {"interval and haptics theme as arrays, weekdays in any case",
         R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":["fixed",30]},"haptics":[60,["metronome"]],)"
         R"("streak_settings":{"criteria":{"min_completion":{"BreathCycles":3},"break_days":{"FixedRestDays":{"rest_days":["monday","SUN","Wednesday"]}}}}})",
         [](Settings& s) {
             // A value tagged by one of its own members can be an array as well, with the tag
             // first: `["fixed",30]` is mode, then minutes, and `["metronome"]` is a tag with
             // nothing after it.
             s.scheduler.interval = IntervalModeFixed{30};
             s.haptics.theme = HapticsTheme::Metronome;
             s.streak_settings.enabled.reset();
             // Full and short weekday names are both accepted in any case, though the writer puts
             // out only the short form, such as `Mon`.
             s.streak_settings.criteria = {StreakMinCompletion::BreathCycles{3},
                                           FixedRestDays{{Weekday::Mon, Weekday::Sun, Weekday::Wed}}};
         }},
        {"haptics out of range read, theme members ignored",
         doc(R"("haptics":{"theme":{"x":1,"type":"metronome"},"strength":101})"),
         [](Settings& s) {
             // The reader neither clamps nor refuses 101: it checks that the number is an unsigned
             // integer and passes it on as it is. Code that uses the strength can't take a limit
             // of 100 for granted on the strength of a successful read.
             s.haptics = {101, HapticsTheme::Metronome};
         }},
        {"haptics as arrays", doc(R"("haptics":[0,{"type":"tidal"}])"),
         [](Settings& s) {
             s.haptics = {0, HapticsTheme::Tidal};
         }},
        {"mcp settings ignore other members", doc(R"("mcp_settings":{"port":1,"enabled":true})"),
         [](Settings& s) { s.mcp_settings.enabled = true; }},
    };
    // The text reader and the value reader are run against the same expectation, since files are
    // loaded as text while patches arrive as parsed values, and the two must not drift apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings expected;
        c.expected(expected);

        auto from_text = pj::from_text<Settings>(c.text);
        ASSERT_TRUE(from_text) << from_text.error().message();
        EXPECT_EQ(*from_text, expected);

        auto parsed = pj::parse(c.text);
        ASSERT_TRUE(parsed) << parsed.error().message();
        auto from_value = pj::from_value<Settings>(*parsed);
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, expected);

        // Writing what was read and reading it again shows that migration settles in one step: an
        // older section comes back in the current form with the same meaning.
        const std::string written = pj::to_pretty_text(*from_text);
        auto again = pj::from_text<Settings>(written);
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(*again, expected);
        // Older forms and unknown members do not survive a write.
        for (std::string_view gone : {"\"enabled\": true,\n    \"games\"", "orb_animation_mode\": \"default",
                                      "\"label\"", "\"whatever\"", "\"port\"", "\"x\""}) {
            // The fragments are spelled as the pretty writer would lay them out, with a space
            // after the colon and a four-space indent for a section's members. If the layout
            // changed they would match nothing and this check would pass without testing anything.
            EXPECT_EQ(written.find(gone), std::string::npos) << gone;
        }
    }
}

TEST(SettingsJson, WritesNumbersAndAbsentValuesAsTheFileHoldsThem) {
    Settings s;
    // Whole-number values of floating-point members keep a decimal point in the file: 5.0 is
    // written as `5.0`, not `5`. The unevenness given as 35 on the next line comes out as `35.0`
    // for the same reason.
    s.pattern = BreathingPatternConfigPlaylist{7, 5.0};
    s.visuals.visualization = FlatOrbVisualization{FlatOrbAnimationMode::Uneven, 35};
    // An empty optional is written as `null` and not left out, so the member stays visible in the
    // file.
    s.streak_settings.enabled.reset();
    s.streak_settings.criteria = {StreakMinCompletion::CompletionRate{0.7},
                                  FixedRestDays{{Weekday::Sat, Weekday::Mon}}};
    // An event with no shortcuts is written as an empty list, which keeps it distinct from an
    // event that was never set.
    s.shortcuts.events[ShortCutEvent::BreathingStarted] = {};
    const std::string text = pj::to_text(s);
    for (
        std::string_view part :
        {R"("pattern":{"Playlist":{"playlist_id":7,"countdown_seconds":5.0}})",
         R"("visualization":{"FlatOrbVisualization":{"orb_animation_mode":"Uneven","orb_unevenness":35.0}})",
         R"("streak_settings":{"enabled":null,"criteria":{"min_completion":{"CompletionRate":0.7},"break_days":{"FixedRestDays":{"rest_days":["Sat","Mon"]}}}})",
         R"("shortcuts":{"BreathingStarted":[]})"}) {
        // The fragments are searched for in the compact text, so they hold no white space, and
        // their members stand in the file's order, not the sorted one.
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// Each row: a document and the value reader's message; the text reader gives the same message
// followed by its position, or the message of the third column.
TEST(SettingsJson, RefusesBrokenDocumentsWhole) {
    // `text_error` is filled only where the two readers notice a problem at different points. With
    // two patterns in one object, the value reader sees a map with too many keys, while the text
    // reader stops after the first one: `{"pattern":{"Static":[1,8,8]` is 28 characters long, and
    // a comma follows where the closing brace had to be, hence column 28.
    const struct {
        std::string text;
        std::string error;
        std::string text_error{};
    } cases[] = {
        {"{}", "missing field `pattern`"},
        {R"({"pattern":{"Static":[1,8,8]}})", "missing field `scheduler`"},
        {"[]", "invalid length 0, expected struct Settings with 12 elements"},
        {"7", "invalid type: integer `7`, expected struct Settings"},
        {doc(R"("launch_at_login":null)"), "invalid type: unit value, expected a boolean"},
        {doc(R"("micro_reminders":null)"), "invalid type: unit value, expected struct MicroRemindersSettingsRepr"},
        {R"({"pattern":"Playlist","scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"pattern":{"Static":[1,8,8],"Playlist":[1]},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid value: map, expected map with a single key", "expected value at line 1 column 28"},
        {R"({"pattern":{"Static":{"preset_id":1,"rounds":8}},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "missing field `countdown_seconds`"},
        {R"({"pattern":{"Static":[1,8]},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid length 2, expected struct BreathingPatternConfigStatic with 3 elements"},
        {R"({"pattern":{"Playlist":[]},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid length 0, expected struct BreathingPatternConfigPlaylistRepr with 2 elements"},
        {R"({"pattern":{"Playlist":7},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid type: integer `7`, expected struct BreathingPatternConfigPlaylistRepr"},
        {R"({"pattern":{"Static":[1,8,8.0]},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid type: floating point `8.0`, expected u32"},
        {R"({"pattern":{"Static":[1,8,-1]},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"pattern":{"Static":[2147483648,8,1]},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"pattern":{"Circle":{}},"scheduler":{"interval":{"mode":"fixed","minutes":45}}})",
         "unknown variant `Circle`, expected `Static` or `Playlist`"},
        {R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":{"minutes":45}}})", "missing field `mode`"},
        {R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":{"mode":"weekly"}}})",
         "unknown variant `weekly`, expected `fixed` or `random`"},
        {R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":{"mode":3}}})",
         "invalid type: integer `3`, expected variant identifier"},
        {R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":"fixed"}})",
         "invalid type: string \"fixed\", expected internally tagged enum IntervalMode"},
        {R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":{"mode":"random","max_minutes":3}}})",
         "missing field `min_minutes`"},
        {R"({"pattern":{"Static":[1,8,8]},"scheduler":[{"mode":"fixed","minutes":45}]})",
         "invalid length 1, expected struct SchedulerConfig with 2 elements"},
        {R"({"pattern":{"Static":[1,8,8]},"scheduler":{"interval":{"mode":"fixed","minutes":45},"active_hours":[9]}})",
         "invalid length 1, expected struct ActiveHours with 2 elements"},
        {doc(R"("micro_reminders":{})"), "missing field `interval_minutes`"},
        {doc(R"("micro_reminders":[true,15,4])"),
         "invalid length 3, expected struct MicroRemindersSettingsRepr with 4 elements"},
        {doc(R"("auto_pause":null)"), "data did not match any variant of untagged enum AutoPauseSettingsVersioned"},
        {doc(R"("auto_pause":{"games":"yes"})"),
         "data did not match any variant of untagged enum AutoPauseSettingsVersioned"},
        {doc(R"("visuals":"Orb3DVisualization")"),
         "data did not match any variant of untagged enum VisualsSettingsVersioned"},
        {doc(R"("visuals":{"fullscreen":1})"),
         "data did not match any variant of untagged enum VisualsSettingsVersioned"},
        {doc(R"("visuals":{"orb_unevenness":"high"})"),
         "data did not match any variant of untagged enum VisualsSettingsVersioned"},
        {doc(R"("shortcuts":{"breathingStarted":[]})"),
         "unknown variant `breathingStarted`, expected one of `BreathingStarted`, `BreathingEnded`, "
         "`MicroBreathStarted`, "
         "`MicroBreathEnded`"},
        {doc(R"("shortcuts":{"BreathingStarted":[{"title":"x"}]})"), "missing field `name`"},
        {doc(R"("shortcuts":[])"), "invalid type: sequence, expected a map"},
        {doc(R"("streak_settings":{"enabled":true})"), "missing field `criteria`"},
        {doc(R"("streak_settings":{"enabled":1,"criteria":[{"BreathCycles":1},{"DynamicSkipDays":[1]}]})"),
         "invalid type: integer `1`, expected a boolean"},
        {doc(R"("streak_settings":{"criteria":{"min_completion":"MinSessionCount","break_days":{"DynamicSkipDays":[1]}}})"),
         "invalid type: unit variant, expected newtype variant"},
        {doc(R"("streak_settings":{"criteria":{"min_completion":{"MinSessionCount":3.5},"break_days":{"DynamicSkipDays":[1]}}})"),
         "invalid type: floating point `3.5`, expected u32"},
        {doc(R"("streak_settings":{"criteria":{}})"), "missing field `min_completion`"},
        {doc(R"("streak_settings":{"criteria":[{"BreathCycles":1}]})"),
         "invalid length 1, expected struct SessionStreakCriteria with 2 elements"},
        {doc(R"("haptics":{"strength":60})"), "missing field `theme`"},
        {doc(R"("haptics":{"theme":{"type":"tidal"}})"), "missing field `strength`"},
        {doc(R"("haptics":{"strength":60.0,"theme":{"type":"tidal"}})"),
         "invalid type: floating point `60.0`, expected u32"},
        {doc(R"("haptics":{"strength":60,"theme":{"type":"Tidal"}})"),
         "unknown variant `Tidal`, expected `metronome` or `tidal`"},
        {doc(R"("haptics":{"strength":60,"theme":"tidal"})"),
         "invalid type: string \"tidal\", expected internally tagged enum HapticsTheme"},
        {doc(R"("haptics":{"strength":60,"theme":{}})"), "missing field `type`"},
        {doc(R"("mcp_settings":{})"), "missing field `enabled`"},
        {doc(R"("mcp_settings":7)"), "invalid type: integer `7`, expected struct MCPSettings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = pj::parse(c.text);
        // These documents are all well-formed JSON; only their shape is wrong. A parse failure
        // here would mean a typing mistake in the row, not a refusal by the reader.
        ASSERT_TRUE(parsed) << parsed.error().message();
        auto from_value = pj::from_value<Settings>(*parsed);
        // An assertion and not an expectation, because the next line asks for the error, which
        // exists only when the read failed.
        ASSERT_FALSE(from_value);
        EXPECT_EQ(from_value.error().message(), c.error);

        auto from_text = pj::from_text<Settings>(c.text);
        ASSERT_FALSE(from_text);
        if (c.text_error.empty()) {
            EXPECT_TRUE(from_text.error().message().starts_with(c.error + " at line 1 column "))
                << from_text.error().message();
        } else {
            EXPECT_EQ(from_text.error().message(), c.text_error);
        }
    }
}

TEST(SettingsJson, TextReaderRefusesWhatOnlyTextCanHold) {
    // `error` is compared as a prefix, ending before the column number. In the last row
    // `scheduler` is absent too, but the repeated `preset_id` is reported, since it is met while
    // reading, before the end of the document shows what is absent.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {doc(R"("launch_at_login":true,"launch_at_login":false)"),
         "duplicate field `launch_at_login` at line 1 column "},
        {doc() + " x", "trailing characters at line 1 column "},
        {doc(R"("pattern":{"Static":[1,8,8]})"), "duplicate field `pattern` at line 1 column "},
        {R"({"pattern":{"Static":{"preset_id":1,"preset_id":2,"countdown_seconds":8,"rounds":8}}})",
         "duplicate field `preset_id` at line 1 column "},
    };
    for (const auto& c : cases) {
        auto read = pj::from_text<Settings>(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_TRUE(read.error().message().starts_with(c.error)) << read.error().message();
    }
    // In the text, an event given twice keeps its later list.
    auto read = pj::from_text<Settings>(
        doc(R"("shortcuts":{"BreathingEnded":[{"name":"a"}],"BreathingEnded":[{"name":"b"}]})"));
    ASSERT_TRUE(read) << read.error().message();
    // The second list replaces the first and isn't appended to it, so the result is one shortcut
    // "b". Keys of a map behave this way, whereas a repeated member of a record is refused above.
    EXPECT_EQ(read->shortcuts.events.at(ShortCutEvent::BreathingEnded), std::vector<Shortcut>{{"b"}});
}

// Loading never fails: whatever the file holds, a broken one gives the default document and
// one error line, and the file is left as it was.
TEST(SettingsJson, HostileOrTruncatedFilesLoadAsTheDefaultDocument) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n\t ", "EOF while parsing a value at line 2 column 2"},
        {"{}", "missing field `pattern` at line 1 column 2"},
        {"null", "invalid type: unit value, expected struct Settings at line 1 column 4"},
        {doc(R"("launch_at_login":null)"), "invalid type: unit value, expected a boolean at line 1 column "},
        {std::string(200000, '['), "recursion limit exceeded at line 1 column "},
        {std::string(200000, '{'), "key must be a string at line 1 column 2"},
        {doc(R"("x":1e999999)"), "number out of range at line 1 column "},
        {doc(R"("x":"\ud800")"), ""},
        {doc(R"("x":")") + std::string("\x01") + "\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column "},
        {std::string("\0", 1) + doc(), "expected value at line 1 column 1"},
        {"\xef\xbb\xbf" + doc(), "expected value at line 1 column 1"},
    };
    // Every cut of the default file short of its end.
    const std::string full(kDefaultFile);
    // The lengths run 1, 8, 15 and so on, landing inside names, numbers and punctuation alike. The
    // last byte of the file is the outer closing brace, so none of these prefixes is a complete
    // document. Length 0 is already the first row.
    for (std::size_t cut = 1; cut < full.size(); cut += 7) cases.emplace_back(full.substr(0, cut), "");

    TempDir dir;
    const fs::path path = dir.path / "settings.json";
    for (const auto& [content, error] : cases) {
        // Cut to 80 characters, because some rows are 200000 characters long and would flood the
        // output of a failure.
        SCOPED_TRACE(content.substr(0, 80));
        write_file(path, content);
        // Created anew for each row, just before the load, so that the lines counted below belong
        // to this load alone.
        LogCapture log;
        EXPECT_EQ(load_json_or_default<Settings>(path), Settings{});
        const auto lines = log.lines();
        // Stops the test on a wrong count, since the first line is indexed below and an empty list
        // would be read out of bounds.
        ASSERT_EQ(lines.size(), 1u);
        const std::string prefix = "ERROR zeduv_data::settings failed to parse settings file " + path.string() +
                                   ", falling back to defaults: " + error;
        EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
        // Checks that the defaults aren't written over the broken file: what the user had in it
        // can still be recovered by hand.
        EXPECT_EQ(read_file(path), content);
    }
}

TEST(SettingsJson, FileRoundTrip) {
    TempDir dir;
    // Nothing here creates `sub`, so the write also has to make the parent directory.
    const fs::path path = dir.path / "sub" / "settings.json";
    Settings s;
    // 0.25 is exact in binary, so the comparison after the round trip depends on the reader and
    // writer and not on rounding.
    s.pattern = BreathingPatternConfigPlaylist{3, 0.25};
    s.scheduler.active_hours = ActiveHours{8, 18};
    // Covers a character of three UTF-8 bytes and quotation marks, which have to be escaped in the
    // file and restored on reading.
    s.shortcuts.events[ShortCutEvent::MicroBreathStarted] = {{"Focus \xe2\x9c\xa8 \"quiet\""}};
    s.haptics.theme = HapticsTheme::Metronome;
    ASSERT_TRUE(write_json(path, s).has_value());
    EXPECT_FALSE(read_file(path).ends_with("\n"));
    LogCapture log;
    EXPECT_EQ(load_json_or_default<Settings>(path), s);
    // A load that fell back to the defaults would have logged a line, so silence together with the
    // equal record shows that the file itself was read.
    EXPECT_TRUE(log.lines().empty());
}

// A patch takes the current shapes only: the older auto-pause and visuals forms are refused.
TEST(SettingsJson, PatchReadsCurrentShapesOnly) {
    using zeduv_data::settings::SettingsPatch;
    // A null section in a patch reads without error, like one left out. Sections can also be
    // partial where the document doesn't allow it: `haptics` with only a strength is accepted
    // here, but a settings document with the same section is refused for its absent `theme`.
    const struct {
        std::string text;
        std::string error;  // empty: reads
    } cases[] = {
        {"{}", ""},
        {R"({"auto_pause":null,"visuals":null,"haptics":{"strength":0},"completed_onboarding":true})", ""},
        {R"({"visuals":{"fullscreen":false,"visualization":{"Orb3DVisualization":{}}}})", ""},
        {R"({"auto_pause":{"enabled":false,"games":true}})", "missing field `meetings`"},
        {R"({"auto_pause":{"meetings":false}})", "missing field `games`"},
        {R"({"visuals":{"fullscreen":false}})", "missing field `visualization`"},
        {"7", "invalid type: integer `7`, expected struct SettingsPatch"},
    };
    for (const auto& c : cases) {
        auto parsed = pj::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        auto patch = pj::from_value<SettingsPatch>(*parsed);
        if (c.error.empty()) {
            // The streamed message is evaluated only when the expectation fails, so the error
            // isn't asked for on a patch that was read successfully.
            EXPECT_TRUE(patch) << c.text << ": " << patch.error().message();
        } else {
            ASSERT_FALSE(patch) << c.text;
            EXPECT_EQ(patch.error().message(), c.error) << c.text;
        }
    }
    auto patch = pj::from_value<SettingsPatch>(
        *pj::parse(R"({"visuals":{"fullscreen":false,"visualization":{"Orb3DVisualization":{}}}})"));
    ASSERT_TRUE(patch);
    // The document reader turns an absent theme into Dark, but the patch keeps it empty, so
    // whoever applies it can tell a theme that wasn't mentioned from one that was chosen.
    EXPECT_FALSE(patch->visuals->theme.has_value());
    EXPECT_FALSE(patch->auto_pause.has_value());
}

// Every value of the settings document survives a read and a write, and the MCP patch of its
// section: each flag and number of the default document is changed in turn (flipped, moved) and
// the document read; so is each name, swapped for another name of the record's enumerations where
// one reads. A member the reader leaves out (of a section's file form, say) reads as its default,
// so no change of it survives, and the test names it. Generic over the record: a new member is
// covered as it is.
TEST(SettingsJson, EveryMemberSurvivesTheFileAndTheMcpPatch) {
    using zeduv_data::settings::SettingsPatch;
    using Pointer = nlohmann::json::json_pointer;
    const Settings defaults;
    const nlohmann::json document = pj::to_value(defaults);

    // The names of every enumeration the record reaches, what a name may be changed to.
    pj::TypeCollection types;
    (void)pj::reflect<Settings>(types);
    // One flat list for all enumerations, with no record of which name belongs to which member.
    // The loop below simply tries them in turn and relies on the reader and the comparison to
    // reject the ones that don't fit.
    std::vector<std::string> names;
    for (const auto& key : types.keys())
        if (const auto* named = types.find(key); named && named->body && named->body->kind == pj::DataType::Kind::Enum)
            for (const auto& [name, variant] : named->body->variants) names.push_back(name);

    // The sections the patch carries.
    const nlohmann::json empty_patch = pj::to_value(SettingsPatch{});
    // An empty patch is written with a key for each section it can carry, so its keys give the
    // list of sections without naming them here. If the writer ever left out empty members the set
    // would be empty, and the check below would stop the test before the patch half was silently
    // skipped.
    std::set<std::string> patched;
    for (const auto& [key, value] : empty_patch.items()) patched.insert(key);
    ASSERT_FALSE(patched.empty());

    std::vector<Pointer> leaves;
    // Held in a std::function because the lambda has to call itself by name. It collects pointers
    // to scalar values, each built by adding one key or index to the path of its parent.
    std::function<void(const nlohmann::json&, const Pointer&)> walk = [&](const nlohmann::json& node,
                                                                          const Pointer& at) {
        if (node.is_object()) {
            for (const auto& [key, value] : node.items()) walk(value, at / key);
        } else if (node.is_array()) {
            for (std::size_t i = 0; i < node.size(); ++i) walk(node[i], at / i);
        } else if (!node.is_null()) {
            // Nulls are passed over because they don't show what type of value could replace them;
            // `active_hours` is one. Empty objects such as `shortcuts` add no leaf either, so
            // members reachable only through them aren't exercised by this test.
            leaves.push_back(at);
        }
    };
    walk(document, Pointer());
    // Guards against a walk that finds nothing, which would let the loop below pass without a
    // single check.
    ASSERT_GT(leaves.size(), 10U);

    std::size_t changed_names = 0;
    for (const auto& leaf : leaves) {
        const nlohmann::json& was = document[leaf];
        // Integers are tested before numbers in general, since is_number() is true for both. 45
        // gives 46 and 44, and 8.0 gives 8.5 and 4.0; the second value is there in case the first
        // is refused, at the edge of a range for instance.
        std::vector<nlohmann::json> candidates;
        if (was.is_boolean()) candidates = {!was.get<bool>()};
        else if (was.is_number_integer()) candidates = {was.get<std::int64_t>() + 1, was.get<std::int64_t>() - 1};
        else if (was.is_number()) candidates = {was.get<double>() + 0.5, was.get<double>() / 2};
        else
            for (const auto& name : names)
                if (nlohmann::json(name) != was) candidates.emplace_back(name);
        bool changed = false;
        for (const auto& candidate : candidates) {
            // A fresh copy for each candidate, so exactly one value differs from the default
            // document at a time.
            nlohmann::json edited = document;
            edited[leaf] = candidate;
            // A successful read isn't enough by itself. With an unknown name as the theme,
            // `visuals` falls back to its older form and reads well, but is written back with a
            // flat orb; only comparing the rewritten document with the edited one rejects that
            // candidate.
            const auto read = pj::from_value<Settings>(edited);
            // Read as written: the document written again is the edited one, nothing else moved.
            if (!read || pj::to_value(*read) != edited) continue;
            changed = true;
            const std::string path = leaf.to_string();
            // Takes the first step of the path: in `/visuals/theme` the second slash is at index
            // 8, so 7 characters from index 1 give `visuals`. For a top-level member such as
            // `/launch_at_login` there is no second slash, and the huge count that results is cut
            // off at the end of the string.
            const std::string section = path.substr(1, path.find('/', 1) - 1);
            if (patched.contains(section)) {
                // The patch gets the whole edited section and not just the changed value, because
                // sections such as `auto_pause` are refused when a member is absent.
                auto patch = pj::from_value<SettingsPatch>(nlohmann::json{{section, edited[section]}});
                ASSERT_TRUE(patch) << path << ": " << patch.error().message();
                // Applied to the defaults, the patch must give the same record as reading the
                // edited document. This catches a member that the patch reads but doesn't carry
                // over, as well as one that disturbs another section.
                EXPECT_EQ(std::move(*patch).apply(defaults), *read) << path << " is lost by the patch";
            }
            // One surviving change proves that the member is carried, so the remaining candidates
            // are skipped.
            break;
        }
        // Strings are counted and not required to change, because some are tags that can't be
        // swapped alone: turning the interval's `fixed` into `random` is refused without
        // `min_minutes`. Flags and numbers have no such ties, so each of them must have a change
        // that survives.
        if (was.is_string()) changed_names += changed ? 1 : 0;
        else EXPECT_TRUE(changed) << leaf.to_string() << " = " << was.dump() << ": no other value of it survives";
    }
    // The theme at least: an enumeration of its own, not a variant's tag.
    EXPECT_GE(changed_names, 1U);
}
