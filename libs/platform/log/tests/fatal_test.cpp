#include "platform/log/fatal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

// Before the logger exists its records go to standard error, where the death test reads them.
TEST(FatalDeathTest, LogsThePanicUnderItsTargetAndExitsWith101) {
    EXPECT_EXIT(
        {
            platform::log::set_panic_target("app");
            platform::log::fatal("failed to open database: disk full");
        },
        testing::ExitedWithCode(101),
        "\\[ERROR\\]\\[app\\] panic: failed to open database: disk full\nfailed to open database: disk full\n");
    // From another thread, while the main thread still runs.
    EXPECT_EXIT(
        {
            std::thread([] { platform::log::fatal("worker fault"); }).join();
            for (;;) std::this_thread::yield();
        },
        testing::ExitedWithCode(101), "panic: worker fault");
}

TEST(FatalDeathTest, AnUncaughtExceptionIsLoggedAsAPanic) {
    EXPECT_DEATH(
        {
            platform::log::set_panic_target("app");
            platform::log::install_panic_hook();
            std::thread([] { throw std::runtime_error("state not managed"); }).join();
        },
        R"(\[ERROR\]\[app\] panic: state not managed)");
}
