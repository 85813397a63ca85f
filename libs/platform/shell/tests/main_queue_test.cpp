// Work posted to the main loop, without a display: the App is built but its loop is driven by
// hand, one iteration at a time.
#include "platform/shell/app.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace platform::shell;

namespace {

// Turns the default main context without blocking until nothing is ready, so it returns at once
// when nothing was posted. Work that posts more work is covered too, as the check is repeated
// after every turn.
void run_pending() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Counts how often the work ran and whether what it owned was released.
struct Probe {
    int ran = 0;
    // Observes the int without keeping it alive, so it expires when the last copy of the task is
    // destroyed.
    std::weak_ptr<int> owned;
    std::function<void()> task() {
        // Once this function returns, only the closure owns the int. The closure also points at
        // the Probe, which must therefore outlive the task.
        auto held = std::make_shared<int>(0);
        owned = held;
        return [this, held] { ++ran; };
    }
};

}  // namespace

TEST(MainQueue, RunsInOrderWhileTheLoopLivesAndDropsWhatIsLeftWhenItEnds) {
    Probe before;
    EXPECT_TRUE(try_post_to_main(before.task()));
    EXPECT_EQ(before.ran, 1) << "without an application, work runs at once";

    std::vector<int> order;
    // Declared outside the block so it outlives the App and can still be inspected after the App
    // is gone.
    Probe left;
    {
        App app({.identifier = "com.zeduv.main-queue-test"});
        std::thread poster([&] {
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(try_post_to_main([&order, i] { order.push_back(i); }));
        });
        // After the join all three posts have been made, so an empty `order` means they are
        // waiting, not that they are late.
        poster.join();
        EXPECT_TRUE(order.empty()) << "queued for the loop, not run on the posting thread";
        run_pending();
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

        EXPECT_TRUE(try_post_to_main(left.task()));
        EXPECT_FALSE(left.owned.expired());
    }
    EXPECT_EQ(left.ran, 0);
    EXPECT_TRUE(left.owned.expired()) << "work the loop never ran is released, not kept for ever";
    // Turning the context once more shows that the ended App left nothing behind in it that would
    // still run the work.
    run_pending();
    EXPECT_EQ(left.ran, 0);
}

TEST(MainQueue, CreatingAWindowReportsItsResultBack) {
    App app({.identifier = "com.zeduv.main-queue-test"});
    std::optional<std::expected<Window*, std::string>> result;
    std::thread([&] {
        app.create_window(WindowConfig{.label = "visualization_preview"},
                          [&](std::expected<Window*, std::string> r) { result = std::move(r); });
    }).join();
    // Tests the optional, meaning whether the callback has run at all, not whether the window was
    // created.
    EXPECT_FALSE(result) << "answered on the main thread";
    run_pending();
    ASSERT_TRUE(result);
    // Not run, so not started: nothing is created, and the caller learns why.
    EXPECT_EQ(*result, std::unexpected(std::string("the application has not started")));
}

TEST(MainQueue, EventsReachTheCoresListenersInOrderAndADeliveryToNoPageReportsItOnce) {
    App app({.identifier = "com.zeduv.main-queue-test"});
    std::vector<nlohmann::json> heard;
    app.listen("ping", [&](const nlohmann::json& payload) {
        EXPECT_TRUE(is_main_thread());
        heard.push_back(payload);
    });
    // A list rather than a flag, so that a second report would be noticed.
    std::vector<bool> reports;
    std::thread([&] {
        app.emit({.name = "ping", .payload = 1});
        app.emit({.name = "other", .payload = 9});
        app.emit({.name = "ping",
                  .payload = {{"b", 1}, {"a", 2}},
                  .page_text = R"({"b":1,"a":2})",
                  .to = "settings",
                  .delivery = Delivery{"settings", [&](bool delivered) { reports.push_back(delivered); }}});
    }).join();
    EXPECT_TRUE(heard.empty()) << "delivered on the main thread, not the sending one";
    run_pending();
    // Three events were sent but "other" has no listener here, so two payloads arrive. The second
    // is heard although it is addressed to a window, and it compares equal because json objects
    // ignore key order.
    EXPECT_EQ(heard, (std::vector<nlohmann::json>{1, {{"a", 2}, {"b", 1}}}));
    EXPECT_EQ(reports, std::vector<bool>{false}) << "no such window: not delivered, said once";
}
