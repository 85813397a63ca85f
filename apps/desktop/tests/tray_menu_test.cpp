// The tray menu's state: the auto-pause status line at its place, the toggle's text, the icon,
// and what each menu item does, against a menu of our own that keeps its items as texts.
#include <gtest/gtest.h>

#include "tray/controller.hpp"
#include "zeduv_test/log_capture.hpp"

#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace tray = zeduv_lib::tray;
using zeduv_test::LogCapture;

// Keeps the menu as a plain list and does not guard against misuse: a second insert would leave
// two status lines, and a removal with none shown would erase "Pause Reminders". A wrong call
// therefore shows up when the items are compared.
class FakeMenu : public tray::TraySurface {
public:
    std::vector<std::string> items{"Breathe Now",          "Settings",         "---", "Pause Reminders",
                                   "Pause for 30 Minutes", "Pause for 1 Hour", "---", "Quit Zeduv"};
    std::string status_text;
    // Changed only by a successful insert or a removal; it tells the setters where the items
    // stand.
    bool status_in_menu = false;
    std::vector<bool> icons;  // every icon change, true for the paused image
    bool fail_next_insert = false;

    // The status line goes in at index 3, just above the toggle, and moves the toggle to index 4
    // while it is shown.
    void set_pause_text(std::string_view text) override { items[status_in_menu ? 4 : 3] = text; }
    void set_auto_status_text(std::string_view text) override {
        // Kept even when the line is not in the menu, because a later insert builds its item from
        // this text.
        status_text = text;
        if (status_in_menu) items[tray::kAutoStatusPosition] = "[disabled] " + status_text;
    }
    std::expected<void, std::string> insert_auto_status(int position) override {
        // The exchange clears the flag as it reads it, so exactly one insert fails. It returns
        // before anything is touched, leaving the items and the flag as they were.
        if (std::exchange(fail_next_insert, false)) return std::unexpected(std::string("no room"));
        items.insert(items.begin() + position, "[disabled] " + status_text);
        status_in_menu = true;
        return {};
    }
    std::expected<void, std::string> remove_auto_status() override {
        // Erases whatever stands at that position, so it must be called only while the status line
        // is shown.
        items.erase(items.begin() + tray::kAutoStatusPosition);
        status_in_menu = false;
        return {};
    }
    void show_icon(bool paused) override { icons.push_back(paused); }
};

// The main thread's queue: the controller posts, the test runs what was posted.
struct MainQueue {
    std::deque<std::function<void()>> work;
    tray::MainPoster poster() {
        // The function holds the queue's address, so the queue must stay where it is for as long
        // as a controller can post.
        return [this](std::function<void()> fn) { work.push_back(std::move(fn)); };
    }
    void drain() {
        while (!work.empty()) {
            // Taken out and popped before it runs, so the work may itself post more; that is then
            // run in the same drain.
            auto fn = std::move(work.front());
            work.pop_front();
            fn();
        }
    }
};

// The order of the members matters: the controller is built last, from the menu, the queue and the
// flag above it. Its callback holds the fixture's address, so a fixture must not be copied or
// moved.
struct Fixture {
    std::shared_ptr<FakeMenu> menu = std::make_shared<FakeMenu>();
    MainQueue main;
    bool paused = false;
    tray::MenuController controller{menu, [this] { return paused; }, main.poster()};
};

// The same texts a new menu starts with, so comparing with this list proves that nothing was left
// behind.
const std::vector<std::string> kPlain{"Breathe Now",          "Settings",         "---", "Pause Reminders",
                                      "Pause for 30 Minutes", "Pause for 1 Hour", "---", "Quit Zeduv"};

// The expected menu with the line between the separator at index 2 and the toggle, which moves
// from 3 to 4.
std::vector<std::string> with_status(std::string text) {
    auto items = kPlain;
    items.insert(items.begin() + 3, "[disabled] " + text);
    return items;
}

TEST(TrayMenu, AutoPauseStatusLineIsInsertedOnceRelabelledAndRemoved) {
    Fixture f;
    // The steps share one menu and build on each other: the first inserts, the next four only
    // relabel, and the last comes after a removal and inserts again. A reason without a text of
    // its own, or none at all, gives "Auto-paused".
    const struct {
        bool engaged;
        std::optional<std::string> reason;
        std::vector<std::string> menu;
    } steps[] = {
        {true, "game", with_status("Game running")},
        {true, "camera", with_status("Camera in use")},
        {true, "microphone", with_status("Mic in use")},
        {true, "meeting", with_status("Auto-paused")},
        {true, std::nullopt, with_status("Auto-paused")},
        {false, std::nullopt, kPlain},
        // Clearing when it is not shown changes nothing in the menu.
        {false, "game", kPlain},
        {true, "game", with_status("Game running")},
    };
    for (const auto& s : steps) {
        // Set before the call because the icon is chosen from the callback's answer, not from the
        // engaged argument.
        f.paused = s.engaged;
        const auto before = f.menu->items;
        f.controller.set_auto_paused(s.engaged, s.reason);
        EXPECT_EQ(f.menu->items, before) << "the menu changes on the main thread only";
        f.main.drain();
        EXPECT_EQ(f.menu->items, s.menu) << s.engaged << " " << s.reason.value_or("none");
        ASSERT_FALSE(f.menu->icons.empty());
        EXPECT_EQ(f.menu->icons.back(), s.engaged) << "the icon follows is_paused";
    }
}

TEST(TrayMenu, ToggleTextAndIconFollowDifferentThings) {
    Fixture f;
    // Auto-paused: the icon is paused while the toggle still offers to pause.
    f.paused = true;
    f.controller.set_auto_paused(true, "game");
    f.main.drain();
    // Index 4, as the status line now stands at 3.
    EXPECT_EQ(f.menu->items[4], "Pause Reminders");
    EXPECT_EQ(f.menu->icons.back(), true);
    // A manual pause changes the toggle's text, while the icon was already the paused one.
    f.controller.set_paused(true);
    f.main.drain();
    EXPECT_EQ(f.menu->items[4], "Resume Reminders");
    f.controller.set_paused(false);
    f.main.drain();
    EXPECT_EQ(f.menu->items[4], "Pause Reminders");
    EXPECT_EQ(f.menu->icons.back(), true) << "still auto-paused";
    // Both the callback's answer and the status line have to change here: the first brings back
    // the normal icon, the second is removed by the call below.
    f.paused = false;
    f.controller.set_auto_paused(false, std::nullopt);
    f.main.drain();
    EXPECT_EQ(f.menu->items, kPlain);
    EXPECT_EQ(f.menu->icons.back(), false);
}

TEST(TrayMenu, FailedInsertIsLoggedAndTriedAgain) {
    Fixture f;
    LogCapture log;
    f.menu->fail_next_insert = true;
    // The failure arises while the queue is drained. The controller must not count the line as
    // shown after it, or the next call would only relabel a line that is not there.
    f.controller.set_auto_paused(true, "game");
    f.main.drain();
    EXPECT_EQ(f.menu->items, kPlain);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARN zeduv_lib::tray tray: failed to show auto-pause status: no room"});
    // A further call is what tries again, and the line then carries the new reason, not the one
    // that failed.
    f.controller.set_auto_paused(true, "camera");
    f.main.drain();
    EXPECT_EQ(f.menu->items, with_status("Camera in use"));
}

TEST(TrayMenu, ConcurrentCallersNeverInsertTwiceOrRemoveWhatIsAbsent) {
    Fixture f;
    std::mutex m;
    std::vector<std::function<void()>> posted;
    // A second controller on the same menu, since the fixture's queue has no lock and two threads
    // post here.
    tray::MenuController controller{f.menu, [] { return false; },
                                    [&](std::function<void()> fn) {
                                        std::lock_guard lock(m);
                                        posted.push_back(std::move(fn));
                                    }};
    // With offsets 0 and 1 one thread begins by engaging and the other by clearing, so their 200
    // calls each keep crossing.
    auto hammer = [&](int offset) {
        for (int i = 0; i < 200; ++i) controller.set_auto_paused((i + offset) % 2 == 0, "game");
    };
    std::thread a(hammer, 0), b(hammer, 1);
    a.join();
    b.join();
    // Whatever order the threads ran in, this last call settles the state as not shown. Both have
    // been joined, so the posted work can be read without the lock.
    controller.set_auto_paused(false, std::nullopt);
    // The main thread runs the changes in the order they were decided.
    for (auto& fn : posted) fn();
    // One insert too many would leave a status line, and one removal too many would have taken out
    // a regular item.
    EXPECT_EQ(f.menu->items, kPlain);
}

class FakeActions : public tray::TrayActions {
public:
    std::vector<std::string> calls;
    bool paused = false;
    void breathe_now() override { calls.push_back("breathe_now"); }
    void open_settings() override { calls.push_back("open_settings"); }
    void pause_for(std::chrono::seconds d) override {
        // Recorded in seconds, so the 30 minute item shows up as 1800 and the 60 minute one as
        // 3600.
        calls.push_back("pause_for " + std::to_string(d.count()));
        paused = true;
    }
    bool toggle_pause() override {
        calls.push_back("toggle_pause");
        // Flips the flag and returns the new state, which decides the toggle's text and which
        // message is logged.
        return paused = !paused;
    }
    void quit() override { calls.push_back("quit"); }
};

TEST(TrayMenu, MenuItemsDoWhatTheySay) {
    const struct {
        std::string_view id;
        std::vector<std::string> calls;
        // Items that do not pause leave the toggle's first text, which also covers the status line
        // itself and an unknown id: no action, no log line.
        std::string toggle;
        std::vector<std::string> logged;
    } cases[] = {
        {"pause_30", {"pause_for 1800"}, "Resume Reminders", {}},
        {"pause_60", {"pause_for 3600"}, "Resume Reminders", {}},
        {"toggle_pause",
         {"toggle_pause"},
         "Resume Reminders",
         {"INFO zeduv_lib::tray tray: reminders paused manually"}},
        {"show_prompt", {"breathe_now"}, "Pause Reminders", {"INFO zeduv_lib::tray tray: breathe now requested"}},
        {"settings", {"open_settings"}, "Pause Reminders", {}},
        {"quit", {"quit"}, "Pause Reminders", {}},
        {"auto_status", {}, "Pause Reminders", {}},
        {"unknown", {}, "Pause Reminders", {}},
    };
    // New objects for each case, so a pause from one item cannot change the text expected for the
    // next.
    for (const auto& c : cases) {
        Fixture f;
        FakeActions actions;
        LogCapture log;
        tray::handle_menu_event(c.id, actions, f.controller);
        // The action has been called by now, but the toggle's text changes only when the posted
        // work runs.
        f.main.drain();
        EXPECT_EQ(actions.calls, c.calls) << c.id;
        // No status line is shown in these cases, so the toggle is at index 3.
        EXPECT_EQ(f.menu->items[3], c.toggle) << c.id;
        EXPECT_EQ(log.lines(), c.logged) << c.id;
    }
    // The toggle's text follows the scheduler's answer both ways.
    Fixture f;
    FakeActions actions;
    LogCapture log;
    tray::handle_menu_event("toggle_pause", actions, f.controller);
    // Both changes are queued before the drain and run in order: the flag goes to paused and back,
    // and the last text stands.
    tray::handle_menu_event("toggle_pause", actions, f.controller);
    f.main.drain();
    EXPECT_EQ(f.menu->items[3], "Pause Reminders");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO zeduv_lib::tray tray: reminders paused manually",
                                                     "INFO zeduv_lib::tray tray: reminders resumed manually"}));
}

}  // namespace
