// The auto-pause monitor's check and hysteresis over scripted conditions at explicit instants,
// the guard that disables a throwing condition, and the game condition's signal and library.

#include "system_monitor/game.hpp"
#include "system_monitor/monitor.hpp"

#include "zeduv_test/log_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

using namespace zeduv_lib::system_monitor;
using namespace std::chrono_literals;

namespace {

// A condition whose answers the test sets; it throws while `throws` is set and counts its polls.
struct Scripted : AutoPauseCondition {
    // With no release given the hold is zero, so such a condition can let go on the first quiet
    // poll. In the initialiser list the inner n is the parameter, not the member.
    Scripted(std::string n, bool meetings, std::chrono::nanoseconds release = {})
        : n(std::move(n)), meetings(meetings), release(release) {}
    std::string_view name() const override { return n; }
    bool is_active() override {
        // Counted before the throw, so a poll that fails is counted as well; the test of the
        // throwing condition relies on this.
        ++asked;
        if (throws) throw std::runtime_error("broken");
        return active;
    }
    std::chrono::nanoseconds release_after() const override { return release; }
    // The flag picks which of the two settings governs this condition: meetings when it is true,
    // games when it is false.
    bool enabled(const AutoPauseSettings& s) const override { return meetings ? s.meetings : s.games; }
    std::string n;
    bool meetings;
    std::chrono::nanoseconds release;
    bool active = false;
    bool throws = false;
    int asked = 0;
};

// The raw pointers let a test change the answers of conditions that the monitor owns, so they are
// valid only while the monitor keeps those conditions.
struct Fixture {
    Scripted* mic;
    Scripted* cam;
    Scripted* game;
    SystemMonitor monitor;
};

Fixture make_monitor() {
    // The conditions live on the heap, so the pointers taken from them below still point at the
    // same objects after ownership has moved into the list and then into the monitor.
    auto mic = std::make_unique<Scripted>("microphone", true);
    auto cam = std::make_unique<Scripted>("camera", true);
    auto game = std::make_unique<Scripted>("game", false, 20s);
    // The pointers must be read before the moves below empty the unique_ptrs, so the fixture
    // starts with a monitor that has no conditions and gets the real one afterwards.
    Fixture f{mic.get(), cam.get(), game.get(), SystemMonitor({}, 2s)};
    std::vector<std::unique_ptr<AutoPauseCondition>> list;
    list.push_back(std::move(mic));
    list.push_back(std::move(cam));
    list.push_back(std::move(game));
    f.monitor = SystemMonitor(std::move(list), 2s);
    return f;
}

}  // namespace

// Each scenario is a run of polls; a poll sets what each condition answers ("m" microphone, "c"
// camera, "g" game, "!m" a microphone that throws), the settings and the instant, and expects
// what `observe` reports.
TEST(AutoPauseTracker, ObservesPollsWithHysteresis) {
    using Kind = Observation::Kind;
    struct Poll {
        double at;  // seconds since the scenario began
        std::string active;
        Observation seen;
        // Last and with a default, so that a row names the settings only when it switches one off.
        AutoPauseSettings settings{true, true};
    };
    // What a poll that changes nothing yields, whether a pause is being held or there is none.
    const Observation none{};
    const auto engaged = [](std::string r) { return Observation{Kind::Engaged, std::move(r)}; };
    const Observation cleared{Kind::Cleared, std::nullopt};
    const struct {
        std::string_view what;
        // The game's hold counts from its last active poll, not from the moment it engaged. Last
        // active at 2 s with a 20 s release, it still holds at 21.9 s and clears at 22 s. Active
        // again at 10 s, it still holds at 29 s and clears at 30 s. In the throwing scenario the
        // polls at 6 s and 8 s would engage a working condition, but this one stays disabled.
        std::vector<Poll> polls;
    } scenarios[] = {
        {"one active poll does not engage, two do",
         {{0, "m", none}, {2, "", none}, {4, "m", none}, {6, "m", engaged("microphone")}, {8, "m", none}}},
        {"two polls of different conditions engage with the second", {{0, "m", none}, {2, "c", engaged("camera")}}},
        {"the first active condition in list order is the reason; a new one engages again",
         {{0, "mc", none},
          {2, "mc", engaged("microphone")},
          {4, "c", engaged("camera")},
          {6, "cm", engaged("microphone")}}},
        {"microphone and camera release on the first quiet poll",
         {{0, "c", none}, {2, "c", engaged("camera")}, {4, "", cleared}, {6, "", none}}},
        {"the game holds 20 s after its last active poll",
         {{0, "g", none}, {2, "g", engaged("game")}, {4, "", none}, {21.9, "", none}, {22, "", cleared}}},
        {"a game active again refreshes its hold",
         {{0, "g", none}, {2, "g", engaged("game")}, {10, "g", none}, {29, "", none}, {30, "", cleared}}},
        {"switching the setting off clears at once",
         {{0, "g", none}, {2, "g", engaged("game")}, {4, "g", cleared, {true, false}}, {6, "g", none, {true, false}}}},
        {"a condition that throws clears the pause it held",
         {{0, "g", none}, {2, "g", engaged("game")}, {4, "!g", cleared}, {6, "g", none}, {8, "g", none}}},
        {"with both settings off nothing engages",
         {{0, "mcg", none, {false, false}}, {2, "mcg", none, {false, false}}, {4, "mcg", none, {false, false}}}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.what);
        // Fresh for each scenario, because a condition disabled by a throw, or a pause still held,
        // would otherwise carry over into the next one.
        Fixture f = make_monitor();
        AutoPauseTracker tracker;
        // The instants are computed, not waited for. Starting an hour past the clock's epoch keeps
        // every poll away from a default-constructed time point.
        const auto start = Clock::time_point{} + 1h;
        for (const auto& p : s.polls) {
            SCOPED_TRACE(p.at);
            // Each letter is looked for anywhere in the text, so "mc" and "cm" set the same two
            // conditions and their order does not matter.
            f.mic->active = p.active.find('m') != std::string::npos;
            f.cam->active = p.active.find('c') != std::string::npos;
            f.game->active = p.active.find('g') != std::string::npos;
            // The text "!g" also contains a g and so sets the active flag too, but the throw comes
            // before that flag is read.
            f.game->throws = p.active == "!g";
            // Going through a duration of double keeps fractions such as 21.9 s, which a cast to
            // whole seconds would cut to 21.
            const auto now = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(p.at));
            // The check asks the conditions and the tracker then judges that answer at the given
            // instant, so both get the same settings and run once per poll.
            const auto active = f.monitor.check(p.settings);
            EXPECT_EQ(tracker.observe(active, now, f.monitor, p.settings), p.seen);
        }
    }
}

TEST(AutoPauseMonitor, AThrowingConditionIsLoggedOnceAndNeverAskedAgain) {
    Fixture f = make_monitor();
    zeduv_test::LogCapture capture;
    f.mic->throws = true;
    f.cam->active = true;
    const AutoPauseSettings on{true, true};
    // The first round meets the throw and disables the microphone; the two after it show that it
    // is skipped and that no second line is logged.
    for (int i = 0; i < 3; ++i) {
        auto active = f.monitor.check(on);
        ASSERT_TRUE(active);
        EXPECT_EQ(active->name, "camera") << "the others go on being polled";
    }
    // As the count goes up before the throw, 1 means the first check reached the microphone and
    // the later two did not.
    EXPECT_EQ(f.mic->asked, 1);
    EXPECT_EQ(
        capture.lines(),
        std::vector<std::string>{
            "ERROR zeduv_lib::system_monitor auto-pause condition microphone panicked, disabled for this session"});
    // Disabled in the settings: never asked.
    const int game_asked = f.game->asked;
    f.monitor.check({false, false});
    EXPECT_EQ(f.game->asked, game_asked);
    // A disabled condition is still listed: the microphone keeps its place among the names.
    EXPECT_EQ(f.monitor.names(), R"(["microphone", "camera", "game"])");
}

// Polling only helps a condition that something can make active: on this platform none has a
// source, so the monitor does no periodic work; one with a source is polled.
TEST(AutoPauseMonitor, PollsOnlyWhenAConditionHasASource) {
    // The first two conditions have no source here, so what the monitor answers depends on the
    // third alone.
    const auto monitor_of = [](std::unique_ptr<AutoPauseCondition> third) {
        std::vector<std::unique_ptr<AutoPauseCondition>> list;
        list.push_back(std::make_unique<MicrophoneInUseCondition>());
        list.push_back(std::make_unique<CameraInUseCondition>());
        list.push_back(std::move(third));
        return SystemMonitor(std::move(list), 2s);
    };
    const auto library = std::make_shared<SharedLibrary>();
    EXPECT_FALSE(monitor_of(std::make_unique<GameCondition>(library)).needs_polling());
    // Having a signal function is what counts as a source, even though this one never reports a
    // game.
    EXPECT_TRUE(monitor_of(std::make_unique<GameCondition>(library, [] {
                    return std::optional<GameSignal>();
                })).needs_polling());
    EXPECT_TRUE(make_monitor().monitor.needs_polling()) << "a condition says nothing: it has a source";
}

TEST(GameCondition, LogsOnlyWhenTheSignalChanges) {
    // The condition's function reads this variable by reference, so each assignment below changes
    // what the next poll finds. It is declared first so that it outlives the condition.
    std::optional<GameSignal> signal;
    GameCondition game(std::make_shared<SharedLibrary>(), [&] { return signal; });
    zeduv_test::LogCapture capture;
    // No signal is also the starting state, so this poll logs nothing. Five polls in all give
    // three lines: the first signal, the change to another one and its end.
    EXPECT_FALSE(game.is_active());
    signal = SteamSignal{123};
    EXPECT_TRUE(game.is_active());
    EXPECT_TRUE(game.is_active());
    // The condition is active before and after this change, so the new line shows that the signal
    // itself is compared, not just whether there is one. The quotes in the name check the
    // escaping.
    signal = GamesCategorySignal{"Solitaire \"Deluxe\""};
    EXPECT_TRUE(game.is_active());
    signal.reset();
    EXPECT_FALSE(game.is_active());
    EXPECT_EQ(
        capture.lines(),
        (std::vector<std::string>{
            "INFO zeduv_lib::system_monitor::games game signal=Some(Steam { app_id: 123 })",
            R"(INFO zeduv_lib::system_monitor::games game signal=Some(GamesCategory { app: "Solitaire \"Deluxe\"" }))",
            "INFO zeduv_lib::system_monitor::games game signal=None",
        }));
    EXPECT_EQ(debug_text(GameSignal(ExclusiveFullscreenSignal{})), "Some(ExclusiveFullscreen)");
}

TEST(GameCondition, TheLibraryThreadRescansAndKeepsTheLastCacheWhenAScanThrows) {
    auto library = std::make_shared<SharedLibrary>();
    // Shared and captured by value because the thread goes on after the test returns; a counter on
    // the stack would be gone by then.
    auto scans = std::make_shared<std::atomic<int>>(0);
    zeduv_test::LogCapture capture;
    ASSERT_TRUE(spawn_library_refresh(library, 10ms, [scans] {
        // Scan 1 finds a folder and an executable, scan 2 throws, and scan 3 finds the folder
        // alone, so the two successful scans log different counts.
        const int n = ++*scans;
        if (n == 2) throw std::runtime_error("unreadable folder");
        // The thread is never stopped: from the fourth scan on it rests for the rest of the run.
        if (n >= 4) std::this_thread::sleep_for(24h);
        LibraryCache cache;
        cache.folders.push_back("/games");
        if (n == 1) cache.executables.insert("a.exe");
        return cache;
    }));
    GameCondition game(library);
    // Waits at most 400 times 5 ms, about 2 s. Waiting for the fourth scan to begin, not the
    // third, gives the third result time to be stored and logged.
    for (int i = 0; i < 400 && *scans < 4; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(*scans, 4);
    const auto lines = capture.lines();
    // An assertion that ends the test, as the lines below index the first three entries.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "INFO zeduv_lib::system_monitor::games game library scanned folders=1 executables=1");
    EXPECT_EQ(lines[1], "ERROR zeduv_lib::system_monitor::games game library scan panicked, keeping the last one");
    EXPECT_EQ(lines[2], "INFO zeduv_lib::system_monitor::games game library scanned folders=1 executables=0");
    // The condition reads through the library it shares with the thread, so the results reach it
    // without a call to it.
    EXPECT_EQ(game.library()->folders, std::vector<std::string>{"/games"});
}
