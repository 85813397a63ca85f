#include "platform/gobject/gobject.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>

namespace {

using platform::gobject::Source;
using namespace std::chrono_literals;

// A GLib warning or critical (a source removed twice, say) ends the test program.
const bool kFatal = [] {
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    return true;
}();

// Runs the default main context until `done` holds, or two seconds pass.
template <class Done>
void run_until(Done done) {
    const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

// Lets the default main context run every source due within `ms` milliseconds.
void run_for(int ms) {
    bool over = false;
    const Source limit = Source::once(std::chrono::milliseconds(ms), [&] { over = true; });
    run_until([&] { return over; });
}

TEST(GObjectSource, AOneShotRunsOnceAndItsOwnerKnowsItEndedBeforeItRuns) {
    Source timer;
    int runs = 0;
    bool active_inside = true;
    timer = Source::once(5ms, [&] {
        ++runs;
        active_inside = timer.active();
    });
    EXPECT_TRUE(timer.active());
    run_until([&] { return runs > 0; });
    run_for(30);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(active_inside);
    EXPECT_FALSE(timer.active());
    // Removing an owner whose source ended by itself touches nothing (GLib would warn of an
    // unknown id, which is fatal here).
    timer.remove();
}

TEST(GObjectSource, AOneShotMayArmItsOwnerAgainFromInside) {
    Source timer;
    int runs = 0;
    std::function<void()> step = [&] {
        if (++runs < 3) timer = Source::once(1ms, step);
    };
    timer = Source::once(1ms, step);
    run_until([&] { return runs == 3; });
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(timer.active());
}

TEST(GObjectSource, AOneShotRemovedOrDroppedNeverRunsAndLetsGoOfWhatItHeld) {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        Source dropped = Source::once(1ms, [&ran, held] { ran = true; });
        Source removed = Source::once(1ms, [&ran, held] { ran = true; });
        removed.remove();
        EXPECT_FALSE(removed.active());
        held.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    run_for(20);
    EXPECT_FALSE(ran);
}

TEST(GObjectSource, AMovedOneShotTellsItsNewOwner) {
    Source first = Source::once(1ms, [] {});
    Source second = std::move(first);
    EXPECT_FALSE(first.active());  // NOLINT(bugprone-use-after-move): a moved owner holds nothing
    EXPECT_TRUE(second.active());
    Source third;
    bool active_inside = true;
    second = Source::once(1ms, [&] { active_inside = third.active(); });
    third = std::move(second);
    run_until([&] { return !third.active(); });
    EXPECT_FALSE(active_inside);
    EXPECT_FALSE(third.active());
    third.remove();
    // The first, moved on before it ran, was removed when `second` took another.
    run_for(20);
}

}  // namespace
