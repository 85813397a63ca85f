// The pause a crashed run hands to the next one through the environment.
#include "crash_restart/crash_restart.hpp"

#include <gtest/gtest.h>

using namespace zeduv_lib::crash_restart;
using std::chrono::system_clock;

TEST(CrashRestart, ThePauseMakesTheRoundTripAndNothingElseReadsAsOne) {
    const auto until = system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123));
    const struct {
        std::optional<CarriedPause> pause;
        std::string text;
    } cases[] = {
        {std::nullopt, ""},
        {CarriedPause{}, "indefinite"},
        {CarriedPause{until}, "until:1765000000123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_pause(c.pause), c.text);
        EXPECT_EQ(decode_pause(c.text), c.pause) << c.text;
    }
    for (const char* bad : {"until:", "until:12x", "until:-", "paused", "indefinite "})
        EXPECT_EQ(decode_pause(bad), std::nullopt) << bad;
}
