// The settings' life around "settings.json" and the live copy: loading with repair, saving,
// updating and applying in order, the summary line, the partial update of the MCP tools, the data
// layer's view, launch at login as an autostart entry and the MCP switch task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "mcp/mcp_switch.hpp"
#include "platform/json/json.hpp"
#include "settings/access.hpp"
#include "settings/autostart.hpp"
#include "settings/store.hpp"
#include "zeduv_data/data/preset_lookup.hpp"
#include "zeduv_data/settings/settings_patch.hpp"
#include "zeduv_test/environment.hpp"
#include "zeduv_test/log_capture.hpp"

using namespace zeduv_data::settings;
using namespace zeduv_lib::settings;
using namespace zeduv_test;
namespace fs = std::filesystem;
namespace pj = platform::json;

namespace {

// Stands in for the autostart entry while updates are tested. It writes into the host's call list
// through a pointer, so its entries fall in order among the host's own. The call is recorded
// before the failure is looked at, so a failed attempt still shows up in the list.
struct FakeLogin : LaunchAtLogin {
    std::vector<std::string>* calls;
    // When set, enable and disable both return this text as their error; when empty, both succeed.
    std::optional<std::string> failure;
    explicit FakeLogin(std::vector<std::string>* c) : calls(c) {}
    std::expected<void, std::string> enable() override {
        calls->push_back("login on");
        if (failure) return std::unexpected(*failure);
        return {};
    }
    std::expected<void, std::string> disable() override {
        calls->push_back("login off");
        if (failure) return std::unexpected(*failure);
        return {};
    }
};

// Records every effect of an update, in order.
struct FakeHost : SettingsHost {
    TempDir dir;
    // Starts with the default record. Tests replace it to set up the state before an update, and
    // that leaves no trace in `calls`.
    LiveSettings live_copy{Settings{}};
    std::vector<std::string> calls;
    // Holds the address of this host's own `calls`, so the two belong together: a login fake taken
    // over into another host object would go on writing into the old list.
    FakeLogin login{&calls};

    fs::path file() const { return dir.path / "settings.json"; }
    std::optional<fs::path> data_dir() override { return dir.path; }
    LiveSettings& live() override { return live_copy; }
    LaunchAtLogin& launch_at_login() override { return login; }
    // An empty optional means following the system's theme, which is why it is tested before the
    // value is read. ThemeMode::System in a record arrives here as that empty optional.
    void set_theme(std::optional<Theme> theme) override {
        calls.push_back(!theme ? "theme system" : *theme == Theme::Dark ? "theme dark" : "theme light");
    }
    void switch_mcp_server(bool enabled) override { calls.push_back(enabled ? "mcp on" : "mcp off"); }
    void reschedule() override { calls.push_back("reschedule"); }
    void emit_settings_changed() override { calls.push_back("settings-changed"); }
};

// The file content that tests expect for a record. Files are compared with it byte for byte, so a
// stray change in layout or line ends fails a test as much as a wrong value.
std::string pretty(const Settings& s) { return pj::to_pretty_text(s); }

// Applies the edit to a default record, so a test names only what differs from the defaults. Two
// records made this way share nothing: what one edit sets is back at its default in the next.
Settings with(std::function<void(Settings&)> edit) {
    Settings s;
    edit(s);
    return s;
}

// Makes log lines comparable although the temporary folder differs from run to run. The first
// occurrence of the path in a line becomes "{}", so "settings saved to <folder>/settings.json"
// turns into "settings saved to {}". Lines without the path pass through as they are.
std::vector<std::string> replace_path(std::vector<std::string> lines, const fs::path& path) {
    for (auto& line : lines)
        if (auto at = line.find(path.string()); at != std::string::npos) line.replace(at, path.string().size(), "{}");
    return lines;
}

}  // namespace

TEST(SettingsLoad, AbsentOrUnreadableFileGivesDefaultsAndStaysAsItIs) {
    FakeHost host;
    EXPECT_FALSE(Manager::exists(host));
    EXPECT_EQ(Manager::path(host), host.file());
    EXPECT_EQ(Manager::load(host), Settings{});
    EXPECT_FALSE(fs::exists(host.file())) << "a first start creates no file";

    // The text breaks off after the colon, so it cannot be parsed. `exists` still answers true,
    // because it goes by the presence of the file and not by its content.
    write_file(host.file(), R"({"pattern": )");
    EXPECT_TRUE(Manager::exists(host));
    EXPECT_EQ(Manager::load(host), Settings{});
    EXPECT_EQ(read_file(host.file()), R"({"pattern": )") << "a bad file keeps its content";
}

TEST(SettingsLoad, RepairsEachViolationWithOneWarningAndRewritesTheFileOnce) {
    FakeHost host;
    // Both zeros lie one below the lower bound of their range, 1 to 90 minutes and 1 to 100 for
    // the strength, so the repair moves both to 1. The warnings come in section order, scheduler
    // before haptics.
    auto bad = with([](Settings& s) {
        s.scheduler.interval = IntervalMode::Fixed{0};
        s.haptics.strength = 0;
    });
    // Written directly, because Manager::save refuses a record that breaks a rule and so could not
    // put this one on disk.
    write_file(host.file(), pretty(bad));
    LogCapture log;
    const Settings loaded = Manager::load(host);

    const Settings repaired = with([](Settings& s) {
        s.scheduler.interval = IntervalMode::Fixed{1};
        s.haptics.strength = 1;
    });
    EXPECT_EQ(loaded, repaired);
    EXPECT_EQ(read_file(host.file()), pretty(repaired));
    EXPECT_EQ(replace_path(log.lines(), host.file()),
              (std::vector<std::string>{
                  "WARN zeduv_data::settings::manager settings file {}: scheduler.interval.minutes must be between 1 "
                  "and 90, was 0, repaired",
                  "WARN zeduv_data::settings::manager settings file {}: haptics.strength must be between 1 and 100, "
                  "was 0, repaired"}));

    // A valid file is neither logged about nor rewritten.
    const auto before = fs::last_write_time(host.file());
    // A new capture, so that the two warnings of the first load do not count against the second.
    LogCapture again;
    EXPECT_EQ(Manager::load(host), repaired);
    EXPECT_TRUE(again.lines().empty());
    // Comparing the content would not be enough here: writing the same bytes again would leave it
    // equal. The unchanged time stamp shows that no write took place.
    EXPECT_EQ(fs::last_write_time(host.file()), before);
}

// A rewrite that cannot be made, whoever runs the test (root writes into read-only folders): the
// settings file is a link to a file whose name is so long that the writer's temporary file beside
// it would pass the 255 bytes a file name may have.
TEST(SettingsLoad, FailedRewriteIsLoggedAndTheRepairedRecordStillReturned) {
    FakeHost host;
    const std::string text = pretty(with([](Settings& s) { s.micro_reminders.interval_minutes = 0; }));
    // 250 bytes are still a valid file name, so the target itself can be created and read. They
    // leave 5 bytes for whatever the writer adds to name its temporary file, which is too few.
    const fs::path target = host.dir.path / std::string(250, 's');
    write_file(target, text);
    // The link holds the bare file name, which is resolved in the link's own folder, so
    // "settings.json" leads to the long-named file beside it.
    fs::create_symlink(target.filename(), host.file());
    LogCapture log;
    const Settings loaded = Manager::load(host);
    EXPECT_EQ(loaded.micro_reminders.interval_minutes, 1u);
    const auto lines = log.lines();
    // Stops the test here if nothing was logged, since back() on an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "ERROR zeduv_data::settings::manager failed to write the repaired settings: File name too long");
    EXPECT_EQ(read_file(target), text) << "the file is left as it was";
    // A writer that put its new file in place of the link's own name would leave a plain file
    // here. The link has to survive, with the target's text unchanged.
    EXPECT_TRUE(fs::is_symlink(host.file()));
}

// Saving never repairs: it validates, stops at the first broken rule and hands that to the caller.
// Both values here are bad, but micro_reminders comes before haptics in section order, so the
// error names only the former.
TEST(SettingsSave, RefusesTheFirstViolationAndWritesNothing) {
    FakeHost host;
    // Not a settings document on purpose: any write, even one of default settings, would change
    // these bytes.
    write_file(host.file(), "previous bytes\n");
    LogCapture log;
    auto saved = Manager::save(with([](Settings& s) {
                                   s.micro_reminders.interval_minutes = 0;
                                   s.haptics.strength = 0;
                               }),
                               host);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "micro_reminders.interval_minutes must be between 1 and 90, was 0");
    EXPECT_EQ(read_file(host.file()), "previous bytes\n");
    // The refusal is returned and not logged by `save`. Manager::update logs it, with the remark
    // that the settings in memory are unchanged.
    EXPECT_TRUE(log.lines().empty());
}

TEST(SettingsSave, WritesThePrettyFileAndLogs) {
    FakeHost host;
    LogCapture log;
    const Settings s = with([](Settings& x) { x.completed_onboarding = true; });
    ASSERT_TRUE(Manager::save(s, host));
    EXPECT_EQ(read_file(host.file()), pretty(s));
    EXPECT_EQ(replace_path(log.lines(), host.file()),
              (std::vector<std::string>{"INFO zeduv_data::settings::manager settings saved to {}"}));
}

// Pins down that the refusal comes before everything else in an update. Had the live copy been
// swapped or an effect run first, the program would work with settings that are not on disk.
TEST(SettingsUpdate, RefusedRecordChangesNothingButTheLog) {
    FakeHost host;
    LogCapture log;
    auto updated = Manager::update(host, with([](Settings& s) { s.micro_reminders.interval_minutes = 0; }));
    ASSERT_FALSE(updated);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.live_copy.copy(), Settings{});
    EXPECT_FALSE(fs::exists(host.file()));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "ERROR zeduv_data::settings::manager settings not saved, in-memory settings unchanged: "
                               "micro_reminders.interval_minutes must be between 1 and 90, was 0"}));
}

// Each row fills the live copy with `previous`, updates to `next` and lists the expected effects.
// Launch at login is synced, the schedule rebuilt and the change announced in every row, even with
// an unchanged record. Theme and MCP server are touched only when their value differs from the
// previous one. The announcement comes last, so listeners find the other effects already
// requested.
TEST(SettingsUpdate, SavesSwapsAppliesInOrderAndAnnounces) {
    const struct {
        std::string_view name;
        std::function<void(Settings&)> previous, next;
        std::vector<std::string> calls;
    } cases[] = {
        {"unchanged record", [](Settings&) {}, [](Settings&) {}, {"login on", "reschedule", "settings-changed"}},
        {"launch at login off",
         [](Settings&) {},
         [](Settings& s) { s.launch_at_login = false; },
         {"login off", "reschedule", "settings-changed"}},
        {"theme and MCP changed",
         [](Settings&) {},
         [](Settings& s) {
             // The default theme is dark and the MCP server is off by default, so both edits are
             // real changes and lead to a call each.
             s.visuals.theme = ThemeMode::System;
             s.mcp_settings.enabled = true;
         },
         {"login on", "theme system", "mcp on", "reschedule", "settings-changed"}},
        {"MCP already on",
         [](Settings& s) { s.mcp_settings.enabled = true; },
         [](Settings& s) { s.mcp_settings.enabled = true; },
         {"login on", "reschedule", "settings-changed"}},
        {"MCP off, theme light",
         [](Settings& s) { s.mcp_settings.enabled = true; },
         [](Settings& s) { s.visuals.theme = ThemeMode::Light; },
         {"login on", "theme light", "mcp off", "reschedule", "settings-changed"}},
    };
    // A new host for each row, so that calls, files and the live copy of one row cannot reach the
    // next.
    for (const auto& c : cases) {
        FakeHost host;
        // Only the live copy gets the previous record; the settings file does not exist yet. So
        // the update judges what changed by the copy in memory: with MCP on in both records, no
        // "mcp on" follows.
        host.live_copy.replace(with(c.previous));
        const Settings next = with(c.next);
        LogCapture log;
        ASSERT_TRUE(Manager::update(host, next)) << c.name;
        EXPECT_EQ(host.calls, c.calls) << c.name;
        EXPECT_EQ(host.live_copy.copy(), next) << c.name;
        EXPECT_EQ(read_file(host.file()), pretty(next)) << c.name;
        const auto lines = replace_path(log.lines(), host.file());
        // Checked with ASSERT because the next two lines index into the vector. Saving is logged
        // before applying, which matches the order of the work.
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], "INFO zeduv_data::settings::manager settings saved to {}");
        EXPECT_EQ(lines[1], "INFO zeduv_lib::settings applying settings: " + summary(next));
    }
}

TEST(SettingsUpdate, FailedLaunchAtLoginIsLoggedAndTheRestGoesOn) {
    FakeHost host;
    host.login.failure = "read-only folder";
    LogCapture log;
    // The update still counts as a success: the record is saved and live by then, and a failing
    // autostart entry holds back neither the rescheduling nor the announcement. The error appears
    // in the log alone.
    ASSERT_TRUE(Manager::update(host, with([](Settings& s) { s.launch_at_login = false; })));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"login off", "reschedule", "settings-changed"}));
    const auto lines = log.lines();
    EXPECT_EQ(lines.back(),
              "ERROR zeduv_lib::settings failed to sync launch-at-login (enabled=false): read-only folder");
}

// The summary is what an update writes into its log line, so the whole text is fixed here, once
// for the defaults and once with the optional parts filled in.
TEST(SettingsSummary, Lines) {
    EXPECT_EQ(summary(Settings{}),
              "interval=Fixed { minutes: 45 } active_hours=none micro(enabled=true interval=15m) "
              "auto_pause(meetings=true games=true) fullscreen=true launch_at_login=true completed_onboarding=false "
              "auto_download_updates=true shortcuts=0");
    const Settings s = with([](Settings& x) {
        x.scheduler.interval = IntervalMode::Random{10, 30};
        x.scheduler.active_hours = ActiveHours{9, 17};
        x.micro_reminders.enabled = false;
        x.auto_pause.games = false;
        x.visuals.fullscreen = false;
        // The summary counts shortcuts over all events and not the events themselves: two here and
        // one below give shortcuts=3. Their names do not appear in the line.
        x.shortcuts.events[ShortCutEvent::BreathingStarted] = {Shortcut{"a"}, Shortcut{"b"}};
        x.shortcuts.events[ShortCutEvent::BreathingEnded] = {Shortcut{"c"}};
    });
    EXPECT_EQ(summary(s),
              "interval=Random { min_minutes: 10, max_minutes: 30 } active_hours=9-17 micro(enabled=false "
              "interval=15m) auto_pause(meetings=true games=false) fullscreen=false launch_at_login=true "
              "completed_onboarding=false auto_download_updates=true shortcuts=3");
}

// A section missing from the patch, or given as null, leaves the base as it is. A section that is
// present replaces the old one whole, and fields it leaves out take their defaults. The theme is
// the exception: left out or null, it keeps the base's value. Onboarding, MCP and haptics are
// accepted in the text but have no effect, and so is an unknown key.
TEST(SettingsPatch, MergesSectionsWholeAndKeepsWhatItCannotChange) {
    // Sets values away from the defaults, so that a value lost in the merge shows up as a
    // difference. With defaults throughout, "kept" and "reset" would look the same.
    const Settings base = with([](Settings& s) {
        s.visuals.theme = ThemeMode::Light;
        s.scheduler.active_hours = ActiveHours{9, 17};
        s.completed_onboarding = true;
        s.mcp_settings.enabled = true;
        s.haptics.strength = 42;
        s.micro_reminders.preset_id = 3;
    });
    const struct {
        std::string_view patch;
        std::function<void(Settings&)> expect;  // applied to the base
    } cases[] = {
        {"{}", [](Settings&) {}},
        {R"({"visuals": {"fullscreen": false, "visualization": {"Orb3DVisualization": {}}}})",
         [](Settings& s) { s.visuals.fullscreen = false; }},
        {R"({"visuals": {"fullscreen": true, "visualization": {"Orb3DVisualization": {}}, "theme": null}})",
         [](Settings&) {}},
        {R"({"visuals": {"fullscreen": false, "visualization": {"CustomVisualization": {"id": 4}}, "theme": "Dark"}})",
         [](Settings& s) {
             // This row changes the theme because the patch names one. The two rows before it
             // leave it out or set it to null, and the base's light theme stays.
             s.visuals.fullscreen = false;
             s.visuals.visualization = CustomVisualizationRef{4};
             s.visuals.theme = ThemeMode::Dark;
         }},
        {R"({"scheduler": {"interval": {"mode": "fixed", "minutes": 30}}})",
         [](Settings& s) {
             // The base's active hours of 9 to 17 are gone, because the patch sends a scheduler
             // section without them and the section is replaced as a whole.
             s.scheduler = SchedulerConfig{IntervalMode::Fixed{30}, std::nullopt};
         }},
        {R"({"micro_reminders": {"interval_minutes": 20}})",
         [](Settings& s) {
             // Only the interval was sent. Enabled and the 4 rounds come from the defaults, and
             // the base's preset 3 is dropped rather than kept.
             s.micro_reminders = MicroRemindersSettings{true, 20, 4, std::nullopt};
         }},
        {R"({"auto_pause": {"meetings": false, "games": true}, "launch_at_login": false,
             "auto_download_updates": false, "pattern": null})",
         [](Settings& s) {
             s.auto_pause = AutoPauseSettings{false, true};
             s.launch_at_login = false;
             s.auto_download_updates = false;
         }},
        {R"({"mcp_settings": {"enabled": false}, "completed_onboarding": false, "haptics": {"strength": 1},
             "extra": [1, 2]})",
         [](Settings&) {}},
        {R"({"pattern": {"Playlist": {"playlist_id": 2}}})",
         [](Settings& s) {
             // The patch gives no countdown, so it is filled in with 8 seconds.
             s.pattern = BreathingPatternConfig::Playlist{2, 8.0};
         }},
    };
    for (const auto& c : cases) {
        auto patch = pj::from_text<SettingsPatch>(c.patch);
        ASSERT_TRUE(patch) << c.patch << ": " << patch.error().message();
        Settings expected = base;
        c.expect(expected);
        // `apply` is called on the patch as an rvalue and may empty it, so the patch must not be
        // used after this line. The base is passed anew for each row and stays the same.
        EXPECT_EQ(std::move(*patch).apply(base), expected) << c.patch;
    }
}

// Refusals happen while the text is parsed, so there is never a patch to apply. In the second row
// the complaint is the missing field and not the unknown key "enabled". A field given twice is
// refused instead of letting the last one win.
TEST(SettingsPatch, Refusals) {
    const struct {
        std::string_view patch, message;
    } cases[] = {
        {R"("pattern")", "invalid type: string \"pattern\", expected struct SettingsPatch"},
        {R"({"auto_pause": {"enabled": true}})", "missing field `meetings`"},
        {R"({"visuals": {"fullscreen": true, "orb_animation_mode": "uneven", "orb_unevenness": 20.0}})",
         "missing field `visualization`"},
        {R"({"launch_at_login": true, "launch_at_login": false})", "duplicate field `launch_at_login`"},
        {R"({"scheduler": {}})", "missing field `interval`"},
    };
    for (const auto& c : cases) {
        auto patch = pj::from_text<SettingsPatch>(c.patch);
        ASSERT_FALSE(patch) << c.patch;
        const auto message = patch.error().message();
        // Parse errors end with a position, which is cut off at the last " at line ". If a message
        // had none, rfind would return npos and substr would keep the whole text.
        EXPECT_EQ(message.substr(0, message.rfind(" at line ")), c.message) << c.patch;
    }
}

namespace {

// Presets 1 to 5 exist; `fail_first` makes the first lookup a database error.
struct FakeLookup : zeduv_data::data::PresetLookup {
    bool fail_first = false;
    // Makes the micro reminder's lookup fail, which comes after the pattern's, so a test can see
    // what remains of a repair that was half done.
    bool fail_second = false;
    // Runs the lock order check that belongs before taking the connection's lock, so that a caller
    // still holding the settings lock is stopped.
    bool check_lock_order = false;
    std::expected<bool, platform::sqlite::Error> repair_pattern(BreathingPatternConfig& pattern,
                                                                std::string_view label) override {
        EXPECT_EQ(label, "main prompt");
        if (check_lock_order) lock_order::before_connection_lock();
        if (fail_first) return std::unexpected(platform::sqlite::Error{});
        // A playlist gives a null pointer here: it names no preset itself, so there is nothing to
        // repair and the answer is "not changed". The same holds for ids up to 5.
        auto* fixed = std::get_if<BreathingPatternConfig::Static>(&pattern);
        if (!fixed || fixed->preset_id <= 5) return false;
        fixed->preset_id = 1;
        return true;
    }
    std::expected<bool, platform::sqlite::Error> repair_optional(std::optional<std::int32_t>& id,
                                                                 std::string_view label) override {
        EXPECT_EQ(label, "micro reminder");
        if (fail_second) return std::unexpected(platform::sqlite::Error{});
        // Unlike the pattern, which falls back to preset 1, this reference is optional and is
        // simply cleared. With id 8 the result is an empty optional and true for "changed".
        if (!id || *id <= 5) return false;
        id.reset();
        return true;
    }
};

}  // namespace

TEST(SettingsAccessView, ReadsTheLiveCopy) {
    auto live = std::make_shared<LiveSettings>(Settings{});
    // Shares ownership of the live copy, so each replace below is visible through the same view
    // without making a new one.
    LiveSettingsAccess access(live);
    EXPECT_EQ(access.referenced_preset_ids(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(access.selected_custom_visualization_id(), std::nullopt);
    EXPECT_EQ(access.streak_criteria(), Settings{}.streak_settings.criteria);

    live->replace(with([](Settings& s) {
        s.pattern = BreathingPatternConfig::Static{3, 8.0, 8};
        s.micro_reminders.preset_id = 3;
        s.visuals.visualization = CustomVisualizationRef{7};
        s.streak_settings.criteria.break_days = zeduv_data::data::stats::aggregation::BreakDayCriteria{
            zeduv_data::data::stats::aggregation::FixedRestDays{{zeduv_data::data::stats::aggregation::Weekday::Sat}}};
    }));
    // The pattern's preset comes first and the micro reminder's second. Both name preset 3, and
    // the list keeps it twice.
    EXPECT_EQ(access.referenced_preset_ids(), (std::vector<std::int32_t>{3, 3}));
    EXPECT_EQ(access.selected_custom_visualization_id(), 7);
    EXPECT_EQ(access.streak_criteria(), live->copy().streak_settings.criteria);

    // A playlist contributes no preset id, and the micro reminder is back at its default of none
    // because `with` starts from a new record. That makes the list empty.
    live->replace(with([](Settings& s) { s.pattern = BreathingPatternConfig::Playlist{2, 8.0}; }));
    EXPECT_TRUE(access.referenced_preset_ids().empty());
    live->replace(with([](Settings& s) { s.visuals.visualization = FlatOrbVisualization{}; }));
    EXPECT_EQ(access.selected_custom_visualization_id(), std::nullopt);
}

TEST(SettingsAccessView, RepairsPresetReferencesInTheLiveCopy) {
    auto live = std::make_shared<LiveSettings>(Settings{});
    LiveSettingsAccess access(live);
    FakeLookup lookup;
    EXPECT_EQ(access.repair_preset_references(lookup), false);

    const Settings broken = with([](Settings& s) {
        s.pattern = BreathingPatternConfig::Static{9, 8.0, 8};
        s.micro_reminders.preset_id = 8;
    });
    live->replace(broken);
    // Pattern preset 9 becomes 1 and micro preset 8 is cleared, so one id is left in the list
    // below.
    EXPECT_EQ(access.repair_preset_references(lookup), true);
    EXPECT_EQ(access.referenced_preset_ids(), (std::vector<std::int32_t>{1}));

    // A failing first lookup leaves the micro preset alone; a failing second keeps the first change.
    live->replace(broken);
    lookup.fail_first = true;
    EXPECT_FALSE(access.repair_preset_references(lookup));
    EXPECT_EQ(access.referenced_preset_ids(), (std::vector<std::int32_t>{9, 8}));
    lookup.fail_first = false;
    lookup.fail_second = true;
    EXPECT_FALSE(access.repair_preset_references(lookup));
    EXPECT_EQ(access.referenced_preset_ids(), (std::vector<std::int32_t>{1, 8}));
}

#ifndef NDEBUG
// Runs only in builds without NDEBUG. The repair holds the settings lock while it calls the
// lookup, and a lookup that waited for the connection there could deadlock with a thread taking
// the two locks the other way round. EXPECT_DEATH runs the call in a child process, so the test's
// own process carries on.
TEST(SettingsAccessViewDeathTest, WaitingForTheConnectionUnderTheSettingsLockStops) {
    auto live = std::make_shared<LiveSettings>(Settings{});
    LiveSettingsAccess access(live);
    FakeLookup lookup;
    lookup.check_lock_order = true;
    EXPECT_DEATH((void)access.repair_preset_references(lookup), "connection's lock must be taken before");
    lock_order::before_connection_lock();  // outside the settings lock it is fine
}
#endif

// Two escapes lie on top of each other. Inside the quotes a quote, dollar sign, backtick or
// backslash gets a backslash, and then the entry file's own string rules double each backslash. So
// a quote ends up behind two backslashes, and one backslash becomes four. A percent sign is
// doubled, since a single one would start a field code.
TEST(Autostart, ExecArgumentQuoting) {
    const struct {
        std::string_view path, exec;
    } cases[] = {
        {"/usr/bin/zeduv", R"("/usr/bin/zeduv")"},
        {"/home/a b/Zeduv.AppImage", R"("/home/a b/Zeduv.AppImage")"},
        {R"(/o"dd/$HOME/`x`/100%)", R"("/o\\"dd/\\$HOME/\\`x\\`/100%%")"},
        {R"(/back\slash)", R"("/back\\\\slash")"},
        {"/new\nline", R"("/new\nline")"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), std::string(c.exec)) << c.path;
    // A bell character has no escape in such an entry, so there is no valid argument and the
    // result is empty. The newline above does have one and comes out as a backslash and an n.
    EXPECT_EQ(desktop_exec_argument("/bell\a"), std::nullopt);
}

TEST(Autostart, EntryAppearsAndDisappears) {
    TempDir dir;
    // The "autostart" folder does not exist yet, so disabling has to cope with a missing folder
    // and enabling has to create it.
    XdgAutostart autostart("Zeduv", dir.path / "autostart", "/opt/My Apps/Zeduv.AppImage", "com.zeduv.app");
    ASSERT_TRUE(autostart.disable()) << "nothing to remove is no error";
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.entry_path(), dir.path / "autostart" / "Zeduv.desktop");
    // TryExec names the file unquoted, so a session skips the entry once the program is removed.
    EXPECT_EQ(read_file(autostart.entry_path()),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zeduv\nComment=Zeduv startup script\n"
              "Icon=com.zeduv.app\nTryExec=/opt/My Apps/Zeduv.AppImage\n"
              "Exec=\"/opt/My Apps/Zeduv.AppImage\"\nStartupNotify=false\nTerminal=false\n");
    ASSERT_TRUE(autostart.enable()) << "enabling twice rewrites the entry";
    // One name in the folder shows that the second call replaced the entry and left no temporary
    // file behind.
    EXPECT_EQ(names_in(dir.path / "autostart"), (std::vector<std::string>{"Zeduv.desktop"}));
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(autostart.entry_path()));
}

TEST(Autostart, FromTheEnvironment) {
    TempDir dir;
    const std::string config = (dir.path / "config").string();
    const ScopedEnv config_home("XDG_CONFIG_HOME", config);
    const ScopedEnv appimage("APPIMAGE", "/apps/Zeduv.AppImage");
    auto autostart = XdgAutostart::from_environment("Zeduv", "com.zeduv.app");
    ASSERT_TRUE(autostart);
    EXPECT_EQ(autostart->entry_path(), dir.path / "config" / "autostart" / "Zeduv.desktop");
    ASSERT_TRUE(autostart->enable());
    EXPECT_NE(read_file(autostart->entry_path()).find("TryExec=/apps/Zeduv.AppImage\nExec=\"/apps/Zeduv.AppImage\"\n"),
              std::string::npos);

    // A relative XDG_CONFIG_HOME is ignored; without APPIMAGE the entry starts this executable.
    config_home.set("relative");
    // Besides being the base of the fallback folder ".config", this keeps the test's entry out of
    // the real home folder of whoever runs it.
    const ScopedEnv home("HOME", dir.path.string());
    appimage.set(std::nullopt);
    autostart = XdgAutostart::from_environment("Zeduv", "com.zeduv.app");
    ASSERT_TRUE(autostart);
    EXPECT_EQ(autostart->entry_path(), dir.path / ".config" / "autostart" / "Zeduv.desktop");
    ASSERT_TRUE(autostart->enable());
    // The link leads to the running test program. It is compared without escaping, so the test has
    // to run from a path without characters that the quoting changes, such as a dollar or percent
    // sign.
    const auto self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(read_file(autostart->entry_path()).find("TryExec=" + self + "\nExec=\"" + self + "\""),
              std::string::npos);
}

namespace {

// Takes a while to start and stop, and records how many calls overlapped.
struct SlowServer : zeduv_lib::mcp::McpServer {
    // Guards all the fields below, because the runtime's threads write them while the test's
    // thread waits.
    std::mutex m;
    std::condition_variable cv;
    // `calls` counts finished calls, `busy` those under way, and `max_busy` the highest number
    // ever under way at once. Two overlapping calls would leave it at 2.
    int calls = 0, busy = 0, max_busy = 0;
    bool running = false;
    std::vector<std::string> log;

    void enter() {
        std::lock_guard lock(m);
        max_busy = std::max(max_busy, ++busy);
    }
    // Updates everything under one lock before waking the waiter, so whoever sees the new count
    // also sees the matching `running`.
    void leave(bool now_running, std::string what) {
        std::lock_guard lock(m);
        --busy;
        ++calls;
        running = now_running;
        log.push_back(std::move(what));
        cv.notify_all();
    }
    // Suspends the coroutine for 20 ms without blocking its thread, so another start or stop has
    // room to begin meanwhile if nothing holds it back. The timer lives in the coroutine's frame
    // and so outlasts the wait.
    static boost::asio::awaitable<void> pause() {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(20));
        auto wait = timer.async_wait(boost::asio::use_awaitable);
        co_await std::move(wait);
    }
    boost::asio::awaitable<std::expected<void, std::string>> start() override {
        enter();
        auto p = pause();
        co_await std::move(p);
        leave(true, "start");
        co_return std::expected<void, std::string>{};
    }
    boost::asio::awaitable<void> stop() override {
        enter();
        auto p = pause();
        co_await std::move(p);
        leave(false, "stop");
    }
    // True once at least `n` calls have finished, false after 10 seconds, so a switch that hangs
    // fails the test instead of blocking it.
    bool wait_for_calls(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= n; });
    }
};

// A server that cannot start.
// Fails to start until its `fail` count runs out (a disk that fills, then has room).
struct FailingServer : zeduv_lib::mcp::McpServer {
    explicit FailingServer(int fail = 1000000) : left(fail) {}
    std::atomic<int> left;
    // Counts attempts, failed ones included, and goes up before the outcome is known.
    std::atomic<int> starts{0};
    boost::asio::awaitable<std::expected<void, std::string>> start() override {
        ++starts;
        // fetch_sub returns the value from before the subtraction. With 2 to begin with, the calls
        // see 2, 1 and 0: two failures, then a success. Below zero it goes on succeeding.
        if (left.fetch_sub(1) > 0) co_return std::unexpected(std::string("this build has no MCP server"));
        co_return std::expected<void, std::string>{};
    }
    boost::asio::awaitable<void> stop() override { co_return; }
};

}  // namespace

TEST(McpSwitchTask, QuickChangesRunOneAfterAnotherAndEndInTheLastState) {
    platform::async::Runtime runtime;
    auto server = std::make_shared<SlowServer>();
    auto live = std::make_shared<LiveSettings>(Settings{});
    zeduv_lib::mcp::McpSwitch mcp(runtime, server, live);
    LogCapture log;
    for (bool enabled : {true, false, true, false}) {
        // The flag has to be in the live copy before the request, because the request itself
        // carries no state and the task looks there for the one it should reach.
        live->replace(with([enabled](Settings& s) { s.mcp_settings.enabled = enabled; }));
        mcp.request(kTarget);
    }
    // Four requests lead to four finished calls; none is dropped although they arrive faster than
    // the 20 ms a call takes. Which of them are starts depends on the flag at that moment.
    ASSERT_TRUE(server->wait_for_calls(4));
    EXPECT_EQ(server->max_busy, 1);
    EXPECT_FALSE(server->running);

    live->replace(with([](Settings& s) { s.mcp_settings.enabled = true; }));
    mcp.request(kTarget);
    ASSERT_TRUE(server->wait_for_calls(5));
    EXPECT_TRUE(server->running);
    // The server counts its call before the switch can log the result, so the log is read only
    // after the shutdown.
    runtime.shutdown();
    // How many of the quick requests found the flag on depends on timing; the last one did.
    const auto lines = log.lines();
    auto last = std::find_if(lines.rbegin(), lines.rend(),
                             [](const std::string& l) { return l.find("[MCP]") != std::string::npos; });
    // Stops before the iterator is dereferenced if no such line was found.
    ASSERT_NE(last, lines.rend());
    EXPECT_EQ(*last, "INFO zeduv_lib::settings [MCP] server running");
}

TEST(McpSwitchTask, FailedStartIsLogged) {
    platform::async::Runtime runtime;
    auto live = std::make_shared<LiveSettings>(with([](Settings& s) { s.mcp_settings.enabled = true; }));
    zeduv_lib::mcp::McpSwitch mcp(runtime, std::make_shared<FailingServer>(), live);
    // In place before the request, since the line may be logged from another thread right away.
    LogCapture log;
    mcp.request(kTarget);
    const std::string expected =
        "ERROR zeduv_lib::settings [MCP] failed to start the server: this build has no MCP server";
    // Looks up to 500 times with 10 ms between, about 5 seconds in all, and leaves the loop as
    // soon as the line is there.
    for (int i = 0; i < 500; ++i) {
        const auto lines = log.lines();
        if (std::find(lines.begin(), lines.end(), expected) != lines.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    runtime.shutdown();
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

TEST(McpSwitchTask, AFailedStartIsTriedAgainWhileTheSwitchStaysOn) {
    using namespace std::chrono_literals;
    // Polls for about 5 seconds and then asks once more, so the answer reflects the last state and
    // not merely that the time ran out.
    const auto wait_for = [](const auto& done) {
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    };
    {
        // Fails twice, then starts: the first failure is logged as an error, the second for
        // debugging only, the start as usual.
        platform::async::Runtime runtime;
        auto live = std::make_shared<LiveSettings>(with([](Settings& s) { s.mcp_settings.enabled = true; }));
        auto server = std::make_shared<FailingServer>(2);
        zeduv_lib::mcp::McpSwitch mcp(runtime, server, live, 20ms);
        LogCapture log;
        mcp.request(kTarget);
        EXPECT_TRUE(wait_for([&] { return server->starts == 3; }));
        // A separate wait is needed: `starts` reaches 3 as the third attempt begins, which is
        // before its log line can exist.
        EXPECT_TRUE(wait_for([&] { return log.lines().size() == 3; }));
        runtime.shutdown();
        EXPECT_THAT(
            log.lines(),
            ::testing::ElementsAre(
                "ERROR zeduv_lib::settings [MCP] failed to start the server: this build has no MCP server",
                "DEBUG zeduv_lib::settings [MCP] failed to start the server again: this build has no MCP server",
                "INFO zeduv_lib::settings [MCP] server running"));
    }
    {
        // Switched off meanwhile: the retry gives way to the newer request.
        platform::async::Runtime runtime;
        auto live = std::make_shared<LiveSettings>(with([](Settings& s) { s.mcp_settings.enabled = true; }));
        // With the default count this server does not start within the test, so a retry that
        // survived would show as a further attempt.
        auto server = std::make_shared<FailingServer>();
        zeduv_lib::mcp::McpSwitch mcp(runtime, server, live, 50ms);
        mcp.request(kTarget);
        EXPECT_TRUE(wait_for([&] { return server->starts == 1; }));
        // The switch goes off while the retry is pending. The request must come in before the 50
        // ms delay is over, or a second attempt would be counted.
        live->replace(with([](Settings& s) { s.mcp_settings.enabled = false; }));
        mcp.request(kTarget);
        // Six times the retry delay, so a retry that had not been given up would have run by now.
        // Waiting for an event is no use here, as the point is that nothing happens.
        std::this_thread::sleep_for(300ms);
        runtime.shutdown();
        EXPECT_EQ(server->starts, 1);
    }
}
