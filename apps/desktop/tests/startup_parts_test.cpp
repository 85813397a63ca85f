// The pure parts of start-up: where the companion program goes, and where windows are placed.
#include "bridge_path.hpp"
#include "windows/window_position.hpp"
#include "windows/windows.hpp"

#include <gtest/gtest.h>

#include "zeduv_test/environment.hpp"
#include "zeduv_test/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace zeduv_lib;

namespace {

// Creates the missing parent folders first, so tests can name nested paths directly.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    zeduv_test::write_file(p, text);
}
using zeduv_test::TempDir;

// Replaces the process environment with a map, so these lookups do not depend on the machine
// running the test. A name that is absent gives nullopt, while one set to "" gives an empty
// string. The returned function holds a pointer to this Env, which must therefore outlive it; a
// temporary passed to resolve lasts until the call ends.
struct Env {
    std::map<std::string, std::string> vars;
    std::function<std::optional<std::string>(const char*)> fn() const {
        return [this](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        };
    }
};

// Runs with standard error captured.
fs::path resolve(const fs::path& exe, const Env& env, std::string* err) {
    // Each capture must be ended by GetCapturedStderr before another begins. Since err is
    // overwritten on every call, it holds only the latest call's output.
    testing::internal::CaptureStderr();
    auto out = resolve_bridge_path(exe, env.fn(), "com.zeduv.app");
    *err = testing::internal::GetCapturedStderr();
    return out;
}

}  // namespace

TEST(BridgePath, BesideTheExecutableUnlessRunningFromAnAppImage) {
    TempDir dir;
    const fs::path exe = dir.path / "app" / "zeduv";
    write(dir.path / "app" / "mcp-stdio-bridge", "bridge v1");
    std::string err;
    EXPECT_EQ(resolve(exe, Env{{{"HOME", dir.path.string()}}}, &err), dir.path / "app" / "mcp-stdio-bridge");
    // HOME alone does not cause an install: without APPIMAGE nothing is created under it.
    EXPECT_FALSE(fs::exists(dir.path / ".local"));
    // With no executable path there is no folder to look beside, so the bare program name is the
    // answer.
    EXPECT_EQ(resolve_bridge_path(std::nullopt, Env{}.fn(), "com.zeduv.app"), fs::path("mcp-stdio-bridge"));

    // No data home at all: the path beside, silently.
    EXPECT_EQ(resolve(exe, Env{{{"APPIMAGE", ""}, {"XDG_DATA_HOME", "relative"}}}, &err),
              dir.path / "app" / "mcp-stdio-bridge");
    EXPECT_EQ(err, "");
}

TEST(BridgePath, InstallsTheStandInUnderTheDataHomeOnceAndAgainWhenItChanged) {
    TempDir dir;
    const fs::path exe = dir.path / "app" / "zeduv";
    const fs::path beside = dir.path / "app" / "mcp-stdio-bridge";
    write(beside, "bridge v1");
    // A relative XDG_DATA_HOME is ignored, so the data home falls back to .local/share under HOME.
    const Env env{{{"APPIMAGE", "/x.AppImage"}, {"HOME", dir.path.string()}, {"XDG_DATA_HOME", "not/absolute"}}};
    const fs::path installed = dir.path / ".local/share/com.zeduv.app/bin/mcp-stdio-bridge";

    std::string err;
    EXPECT_EQ(resolve(exe, env, &err), installed);
    EXPECT_EQ(err, "");
    EXPECT_EQ(zeduv_test::read_file(installed), "bridge v1");
    // The mode is checked because the source was written as a plain text file: the installed copy
    // has to be made executable.
    EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
    EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator{}), 1)
        << "no temporary file is left";

    // Same bytes: nothing written (the file keeps its time stamp).
    const auto stamp = fs::last_write_time(installed);
    // Rewriting identical bytes would still renew the time stamp, so an unchanged stamp shows the
    // file was left alone.
    EXPECT_EQ(resolve(exe, env, &err), installed);
    EXPECT_EQ(fs::last_write_time(installed), stamp);

    // The new text is as long as the old one, so comparing sizes alone would miss the change.
    write(beside, "bridge v2");
    EXPECT_EQ(resolve(exe, env, &err), installed);
    EXPECT_EQ(zeduv_test::read_file(installed), "bridge v2");

    // An absolute XDG_DATA_HOME wins over HOME.
    Env xdg = env;
    xdg.vars["XDG_DATA_HOME"] = (dir.path / "xdg").string();
    EXPECT_EQ(resolve(exe, xdg, &err), dir.path / "xdg/com.zeduv.app/bin/mcp-stdio-bridge");
}

TEST(BridgePath, AFailedCopyIsReportedAndThePathBesideIsUsed) {
    TempDir dir;
    const fs::path exe = dir.path / "app" / "zeduv";  // no program beside it
    const Env env{{{"APPIMAGE", "1"}, {"XDG_DATA_HOME", (dir.path / "data").string()}}};
    std::string err;
    // The path beside is returned even though nothing exists there; the failure shows only on
    // standard error.
    EXPECT_EQ(resolve(exe, env, &err), dir.path / "app" / "mcp-stdio-bridge");
    // Only the fixed part of the message is compared, since the reason after the colon is left
    // open.
    const std::string prefix = "failed to install mcp-stdio-bridge to " +
                               (dir.path / "data/com.zeduv.app/bin/mcp-stdio-bridge").string() + ": ";
    EXPECT_TRUE(err.starts_with(prefix)) << err;
    EXPECT_TRUE(err.ends_with("\n"));
}

TEST(WindowPlaces, ComputedFromTheMonitorAndTheOuterSize) {
    using platform::shell::Monitor;
    using windows::Point;
    // Across, the window is centred: 1920/2 - 220/2 = 960 - 110 = 850. The monitor's origin is
    // then added, so the one starting at -1920 gives -1920 + 850 = -1070.
    EXPECT_EQ(windows::micro_breath_place(Monitor{0, 0, 1920, 1080}, {220, 220}), (Point{850, 680}));
    EXPECT_EQ(windows::micro_breath_place(Monitor{-1920, 0, 1920, 1080}, {220, 220}), (Point{-1070, 680}));
    EXPECT_EQ(windows::micro_breath_place(Monitor{0, 0, 1921, 1080}, {221, 220}), (Point{850, 680}))
        << "each half truncated on its own";
    // The window keeps 100 from the right and top edges: 1920 - 432 - 100 = 1388. On the monitor
    // starting at y = 1080 the top becomes 1080 + 100 = 1180.
    EXPECT_EQ(windows::notification_place(Monitor{0, 0, 1920, 1080}, {432, 140}), (Point{1388, 100}));
    EXPECT_EQ(windows::notification_place(Monitor{0, 1080, 1920, 1080}, {432, 140}), (Point{1388, 1180}));
}

TEST(WindowPlaces, ASavedPositionCountsWhenItsCentreIsOnAMonitor) {
    using platform::shell::Monitor;
    const std::vector<Monitor> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    // The centre is the saved corner plus half of 220, so 110 is added on both axes: {1810, 500}
    // becomes (1920, 610). Left and top edges belong to a monitor, right and bottom edges do not,
    // so a point on a shared edge counts for one monitor only.
    const struct {
        window_position::SavedPosition at;
        bool on;
    } cases[] = {
        {{850, 680}, true},   {{1810, 500}, true},  // centre at x = 1920: the second monitor's left edge
        {{2000, 900}, true},                        // on the second monitor
        {{3090, 500}, false},                       // centre at 3200: the right edge, exclusive
        {{-111, 0}, false},                         // centre at x = -1
        {{500, 969}, true},                         // centre at y = 1079
        {{500, 970}, false},                        // centre at y = 1080: the bottom edge, exclusive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window_position::on_screen(c.at, {220, 220}, two), c.on) << c.at.x << "," << c.at.y;
    }
    // With no monitors, no position can be on screen.
    EXPECT_FALSE(window_position::on_screen({0, 0}, {220, 220}, {}));
}

namespace {
// Runs the default main context until `done` holds or 5 s pass.
template <class F>
bool run_loop_until(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Does not block when nothing is pending, so the time limit above is checked on every
        // round.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace

// A drag saves the last place once the window rests; each move restarts the wait, and copies of
// the tracker share it.
TEST(WindowPositionMemory, SavesTheLastPlaceOnceTheWindowRests) {
    TempDir dir;
    // Set before the app and tracker are used, so the saved file lands in the temporary folder
    // instead of the user's real data.
    const zeduv_test::ScopedEnv data_home("XDG_DATA_HOME", dir.path.string());
    // Static, so the app outlives the test body. The other test uses a different identifier and so
    // a different folder.
    static platform::shell::App app(platform::shell::AppConfig{.identifier = "com.zeduv.test.position"});
    fs::create_directories(dir.path / "com.zeduv.test.position");
    const window_position::WindowPosition tracker(windows::AppWindow::MicroBreath);
    const fs::path file = dir.path / "com.zeduv.test.position" / "micro_breath_reminders_position.json";
    EXPECT_EQ(tracker.path(app), file);

    // The main loop does not turn between these five moves, so the check below catches a tracker
    // that writes at once. The last move is x = 50, y = 100, the only one that may reach the file.
    for (int x = 10; x <= 50; x += 10) tracker.on_moved(app, x, 2 * x);
    EXPECT_FALSE(fs::exists(file)) << "nothing is written while the window moves";
    ASSERT_TRUE(run_loop_until([&] { return fs::exists(file); }));
    EXPECT_EQ(zeduv_test::read_file(file), R"({"x":50,"y":100})");

    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy shares the tracker's state
    const window_position::WindowPosition copy = tracker;
    copy.on_moved(app, -70, 5);
    // This move comes last but through the other object. With separate waits the copy's -70 could
    // be saved as well; with shared state only -80 is. Negative coordinates are ordinary values
    // here, as a monitor may lie left of the origin.
    tracker.on_moved(app, -80, 6);
    ASSERT_TRUE(run_loop_until([&] { return zeduv_test::read_file(file) != R"({"x":50,"y":100})"; }));
    EXPECT_EQ(zeduv_test::read_file(file), R"({"x":-80,"y":6})");
}

// The window arriving where the program put it, by way of wherever the window manager mapped it
// first, is no move to remember; a real move afterwards is.
TEST(WindowPositionMemory, ArrivingAtTheProgramsOwnPlaceSavesNothing) {
    TempDir dir;
    const zeduv_test::ScopedEnv data_home("XDG_DATA_HOME", dir.path.string());
    static platform::shell::App app(platform::shell::AppConfig{.identifier = "com.zeduv.test.placed"});
    fs::create_directories(dir.path / "com.zeduv.test.placed");
    const window_position::WindowPosition tracker(windows::AppWindow::MicroBreath);
    const fs::path file = dir.path / "com.zeduv.test.placed" / "micro_breath_reminders_position.json";

    // Must come before the moves: it tells the tracker which position to treat as the program's
    // own.
    tracker.placed_at(850, 680);
    tracker.on_moved(app, 0, 0);
    tracker.on_moved(app, 850, 680);
    // Absence can only be shown by waiting, so the loop runs for three save delays, long enough
    // for a wrongly started save to appear.
    const auto rested = std::chrono::steady_clock::now() + 3 * window_position::WindowPosition::kSaveDelay;
    // The loop stops with true either because the file appeared or because the time passed; the
    // second exists check tells the two apart.
    EXPECT_FALSE(run_loop_until([&] { return fs::exists(file) || std::chrono::steady_clock::now() > rested; }) &&
                 fs::exists(file));

    // The expected arrival is over, so this move is saved like any other.
    tracker.on_moved(app, 300, 200);
    ASSERT_TRUE(run_loop_until([&] { return fs::exists(file); }));
    EXPECT_EQ(zeduv_test::read_file(file), R"({"x":300,"y":200})");
}
