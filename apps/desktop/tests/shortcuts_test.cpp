// The shortcuts runner against a stand-in `shortcuts` tool on the search path: a shell script
// that logs its arguments one per line and can fail or hang.
#include <gtest/gtest.h>

#include "shortcuts/runner.hpp"
#include "zeduv_test/files.hpp"
#include "zeduv_test/log_capture.hpp"

#include <glib.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace sc = zeduv_lib::shortcuts;
namespace fs = std::filesystem;
using zeduv_data::settings::Shortcut;
using zeduv_data::settings::ShortCutEvent;
using zeduv_test::LogCapture;

// Each call appends one line to args.log with every argument in its own brackets: `run "Lights
// Off"` logs [run][Lights Off], while a name split at its space would show as [run][Lights][Off].
// The #! must directly follow the opening delimiter, as it only counts as the file's first two
// bytes. For hang, exec turns the shell into sleep under the same process id, so hang.pid names
// the process that really hangs.
constexpr std::string_view kTool = R"(#!/bin/sh
here=$(dirname "$0")
for a in "$@"; do printf '[%s]' "$a" >> "$here/args.log"; done
echo >> "$here/args.log"
case "$1" in
  list)
    if [ -f "$here/list.err" ]; then cat "$here/list.err" >&2; exit 1; fi
    cat "$here/list.out" ;;
  run)
    case "$2" in
      fail-me) printf '  no such shortcut \n' >&2; exit 3 ;;
      hang) echo $$ > "$here/hang.pid"; exec sleep 30 ;;
    esac ;;
esac
)";

// A folder with the stand-in tool, first on the search path while the test runs.
class ToolOnPath {
public:
    // With false the folder goes on the path empty, for the case where no tool is to be found.
    explicit ToolOnPath(bool with_tool = true) {
        if (with_tool) {
            zeduv_test::write_file(dir_.path / "shortcuts", kTool);
            fs::permissions(dir_.path / "shortcuts", fs::perms::owner_all);
        }
        // The old path stays behind the new folder because the script itself needs dirname, cat
        // and sleep from it.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir_.path.string() + ":" + old_path_).c_str(), 1);
    }
    ~ToolOnPath() { setenv("PATH", old_path_.c_str(), 1); }
    const fs::path& dir() const { return dir_.path; }
    std::string args_log() const {
        // No log file means the tool never started, which reads as an empty log.
        return fs::exists(dir_.path / "args.log") ? zeduv_test::read_file(dir_.path / "args.log") : "";
    }

private:
    zeduv_test::TempDir dir_{"zeduv-shortcuts"};
    std::string old_path_;
};

// Runs the main loop until `done` holds (or ten seconds passed).
template <class P>
bool spin_until(P done) {
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        // FALSE makes this return at once when nothing is ready; a blocking call could sleep past
        // the deadline unchecked.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

std::expected<std::vector<Shortcut>, std::string> list_now() {
    // Empty until the callback answers, which keeps a missing answer distinct from an answer that
    // is itself an error.
    std::optional<std::expected<std::vector<Shortcut>, std::string>> result;
    sc::list_available_shortcuts([&](auto r) { result = std::move(r); });
    EXPECT_TRUE(spin_until([&] { return result.has_value(); }));
    // EXPECT does not leave the function, so a timeout still gets here and needs a value to
    // return.
    return result.value_or(std::unexpected(std::string("no answer")));
}

std::vector<Shortcut> names(std::initializer_list<const char*> list) {
    std::vector<Shortcut> out;
    for (const char* n : list) out.push_back(Shortcut{n});
    return out;
}

TEST(Shortcuts, ListOutputBecomesNamesInOrder) {
    // Names are trimmed at both ends, blank lines dropped, and repeats kept in their place. The
    // \xe9 row holds a byte that is not valid UTF-8 there and becomes U+FFFD, the bytes ef bf bd.
    const struct {
        std::string output;
        std::vector<Shortcut> names;
    } cases[] = {
        {"Focus On\n\n  Lights Off \r\nFocus On\n", names({"Focus On", "Lights Off", "Focus On"})},
        {"", {}},
        {"\n  \r\n\t\n", {}},
        {"Last line without end", names({"Last line without end"})},
        {"Caf\xe9\n", names({"Caf\xef\xbf\xbd"})},
    };
    for (const auto& c : cases) EXPECT_EQ(sc::parse_list(c.output), c.names) << c.output;
}

TEST(Shortcuts, ListingAsksTheTool) {
    ToolOnPath tool;
    zeduv_test::write_file(tool.dir() / "list.out", "Focus On\n\n  Lights Off \r\nFocus On\n");
    EXPECT_EQ(list_now(), names({"Focus On", "Lights Off", "Focus On"}));
    zeduv_test::write_file(tool.dir() / "list.out", "");
    EXPECT_EQ(list_now(), std::vector<Shortcut>{});
    EXPECT_EQ(tool.args_log(), "[list]\n[list]\n");

    // A failing tool answers its standard error as it is.
    LogCapture log;
    // The script looks for list.err before list.out, so the listing written above no longer
    // matters.
    zeduv_test::write_file(tool.dir() / "list.err", " not allowed \n");
    EXPECT_EQ(list_now(), std::unexpected(std::string(" not allowed \n")));
    // The log escapes the newline to keep the entry on one line, while the returned error holds
    // the real one. Capturing starts after the two successful listings, so only the failure is
    // compared.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "ERROR zeduv_lib::shortcuts `shortcuts list` exited with exit status: 1:  not allowed \\n"});
}

TEST(Shortcuts, ListingWithoutTheToolAnswersTheSystemsText) {
    ToolOnPath no_tool(false);
    const std::string old_path = std::getenv("PATH");
    // Replaces the whole path: ToolOnPath only puts its folder in front, and a tool of the same
    // name further along would still be found.
    setenv("PATH", no_tool.dir().c_str(), 1);
    LogCapture log;
    const auto result = list_now();
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("No such file or directory"), std::string::npos) << result.error();
    // A tool that cannot be found is logged at TRACE, unlike one that runs and fails, which is an
    // ERROR.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"TRACE zeduv_lib::shortcuts `shortcuts list` unavailable on this platform: " +
                                       result.error()});
}

zeduv_lib::settings::LiveSettings live_with(std::map<ShortCutEvent, std::vector<Shortcut>> bound) {
    zeduv_lib::settings::Settings s;
    s.shortcuts.events = std::move(bound);
    return zeduv_lib::settings::LiveSettings(std::move(s));
}

TEST(Shortcuts, BoundShortcutsRunOneAfterAnotherEachAsOneArgument) {
    ToolOnPath tool;
    const std::string tricky = R"(it's "quoted" $(touch pwned) `touch pwned` ; rm -rf x)";
    // The failing shortcut comes first to show that a failure does not stop the ones after it.
    auto live = live_with({{ShortCutEvent::BreathingStarted, {{"fail-me"}, {"Lights Off"}, {tricky}}}});
    LogCapture log;
    bool done = false;
    sc::run_shortcuts_for_current_settings(live, ShortCutEvent::BreathingStarted, [&] { done = true; });
    ASSERT_TRUE(spin_until([&] { return done; }));
    EXPECT_EQ(tool.args_log(), "[run][fail-me]\n[run][Lights Off]\n[run][" + tricky + "]\n");
    // A shell expanding the name would create this file in its working directory, so both the
    // tool's folder and the test's own directory are checked.
    EXPECT_FALSE(fs::exists(tool.dir() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    // Unlike the listing, a failed run has the blanks and newline around its standard error
    // trimmed before logging.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            R"(ERROR zeduv_lib::shortcuts shortcut "fail-me" for BreathingStarted failed: exited with exit status: 3: no such shortcut)",
            R"(INFO zeduv_lib::shortcuts ran shortcut "Lights Off" for BreathingStarted)",
            R"(INFO zeduv_lib::shortcuts ran shortcut "it's \"quoted\" $(touch pwned) `touch pwned` ; rm -rf x" for BreathingStarted)",
        }));
}

TEST(Shortcuts, NothingBoundRunsNothing) {
    ToolOnPath tool;
    auto live = live_with({{ShortCutEvent::MicroBreathStarted, {}}});
    LogCapture log;
    int done = 0;
    // An event bound to an empty list and an event with no entry both still call back. They differ
    // in the log: only the missing entry, BreathingEnded, gets the DEBUG line.
    sc::run_shortcuts_for_current_settings(live, ShortCutEvent::MicroBreathStarted, [&] { ++done; });
    sc::run_shortcuts_for_current_settings(live, ShortCutEvent::BreathingEnded, [&] { ++done; });
    ASSERT_TRUE(spin_until([&] { return done == 2; }));
    EXPECT_EQ(tool.args_log(), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"DEBUG zeduv_lib::shortcuts no shortcuts bound to BreathingEnded"});
}

TEST(Shortcuts, HungToolHoldsUpOnlyItsOwnMoment) {
    ToolOnPath tool;
    LogCapture log;
    bool done = false;
    sc::run_shortcuts(names({"hang", "Lights Off"}), ShortCutEvent::MicroBreathEnded, [&] { done = true; });
    // The main loop keeps turning while the tool hangs, and the next shortcut waits for it.
    bool ticked = false;
    g_timeout_add(
        50,
        [](gpointer t) {
            *static_cast<bool*>(t) = true;
            return G_SOURCE_REMOVE;
        },
        &ticked);
    // Both conditions are needed: the tick shows the loop was not blocked, and the pid file shows
    // the script had reached its hang before the log is read.
    ASSERT_TRUE(spin_until([&] { return ticked && fs::exists(tool.dir() / "hang.pid"); }));
    EXPECT_EQ(tool.args_log(), "[run][hang]\n");
    const int pid = std::stoi(zeduv_test::read_file(tool.dir() / "hang.pid"));
    // Ends the 30-second sleep early, since spin_until gives up after ten seconds. The runner then
    // has to move on to the second shortcut by itself.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(spin_until([&] { return done; }));
    EXPECT_EQ(tool.args_log(), "[run][hang]\n[run][Lights Off]\n");
    // The killed tool wrote nothing to standard error, so the message ends right after the colon
    // and space.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            R"(ERROR zeduv_lib::shortcuts shortcut "hang" for MicroBreathEnded failed: exited with signal: 9 (SIGKILL): )",
            R"(INFO zeduv_lib::shortcuts ran shortcut "Lights Off" for MicroBreathEnded)"}));
}

}  // namespace
