// The seams between the core and the subsystems that replace their stand-ins: what is stored in
// the state store, and who reaches it.
#include "scheduler/scheduler.hpp"
#include "settings/app_host.hpp"
#include "state/state.hpp"

#include <gtest/gtest.h>

using namespace zeduv_lib;

namespace {

// The static makes one App per process, so whatever one test provides stays stored for later tests
// in that process.
platform::shell::App& headless_app() {
    static platform::shell::App app(platform::shell::AppConfig{.identifier = "com.zeduv.test.seams"});
    return app;
}

// Only reschedule records anything; the other overrides return neutral values so that the class
// can be instantiated.
struct CountingScheduler : scheduler::ReminderScheduler {
    int reschedules = 0;
    void release(scheduler::Reminder, std::optional<std::chrono::seconds>) override {}
    void hide(scheduler::Reminder) override {}
    std::uint32_t subscribe_snapshots(std::chrono::milliseconds,
                                      ipc::TypedChannel<scheduler::SchedulerSnapshot>) override {
        return 0;
    }
    void unsubscribe_snapshots(std::uint32_t) override {}
    void reschedule() override { ++reschedules; }
    std::expected<void, std::string> pause_for(std::chrono::nanoseconds) override { return {}; }
    bool toggle_pause() override { return false; }
    bool is_paused() override { return false; }
    void set_auto_paused(bool) override {}
    bool is_presenting() override { return false; }
    std::expected<std::string, scheduler::ReminderSchedulerError> present_now(
        scheduler::Reminder, std::optional<notifications::Notification>,
        std::optional<scheduler::ReminderMode>) override {
        return "";
    }
};

}  // namespace

// The host is built before any scheduler is stored, yet later calls reach it, so the host must
// look the object up when called rather than at construction.
TEST(Seams, ASavedChangeReachesTheSchedulerOnceItIsStored) {
    auto& app = headless_app();
    settings::AppSettingsHost host(app);
    host.reschedule();  // before the scheduler started: nothing to reschedule, and no fault

    auto scheduler = std::make_shared<CountingScheduler>();
    // As the scheduler's start stores it: as itself and as what a saved change reschedules.
    provide<scheduler::ReminderScheduler>(app, scheduler);
    // The store is keyed by interface type, so the same object is provided a second time under the
    // interface the host asks for.
    provide<settings::Rescheduler>(app, scheduler);
    host.reschedule();
    host.reschedule();
    // Three calls were made, but the first came before anything was stored, so only two are
    // counted.
    EXPECT_EQ(scheduler->reschedules, 2);
    EXPECT_EQ(try_stored<scheduler::ReminderScheduler>(app), scheduler);
}

// The type is local to this test, so nothing else can have stored it.
TEST(SeamsDeathTest, AMissingObjectIsAProgrammingFaultNamedInThePanic) {
    struct NeverStored {};
    // EXPECT_EXIT runs the statement in a child process and matches its stderr, so the test run
    // survives the exit with code 101. The .* allows for any qualification before the type name.
    EXPECT_EXIT((void)stored<NeverStored>(headless_app()), testing::ExitedWithCode(101),
                "state not managed: .*NeverStored");
}

// Both calls happen in the child process, so the parent's App keeps no scheduler from this test.
// That matters to the test above, which needs its first reschedule to find nothing stored.
TEST(SeamsDeathTest, AnInterfaceProvidedTwiceIsAProgrammingFault) {
    auto& app = headless_app();
    EXPECT_EXIT(
        {
            provide<scheduler::ReminderScheduler>(app, std::make_shared<CountingScheduler>());
            provide<scheduler::ReminderScheduler>(app, std::make_shared<CountingScheduler>());
        },
        testing::ExitedWithCode(101), "state already managed: .*ReminderScheduler");
}
