// The pause a crashed run hands to the next one through the environment, and the descriptors it
// does not hand on.
#include "crash_restart/crash_restart.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// Before the program starts itself again, every descriptor above the standard three is marked
// close-on-exec, by close_range or, where the kernel lacks it, by the list in /proc.
TEST(CrashRestart, DescriptorsAboveTheStandardThreeAreNotInherited) {
    const struct {
        const char* name;
        void (*mark)();
    } ways[] = {
        {"close_range", &close_on_exec_above_stderr},
        {"listed", [] { ASSERT_TRUE(close_on_exec_listed()); }},
    };
    const auto inherited = [](int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0; };
    for (const auto& way : ways) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int far = ::fcntl(fds[0], F_DUPFD, 700);  // far above the others
        ASSERT_GE(far, 700);
        bool standard[3];
        for (int fd = 0; fd < 3; ++fd) standard[fd] = inherited(fd);
        ASSERT_TRUE(inherited(fds[0]) && inherited(fds[1]) && inherited(far));
        way.mark();
        EXPECT_FALSE(inherited(fds[0])) << way.name;
        EXPECT_FALSE(inherited(fds[1])) << way.name;
        EXPECT_FALSE(inherited(far)) << way.name;
        for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(inherited(fd), standard[fd]) << way.name << ": " << fd;
        for (int fd : {fds[0], fds[1], far}) ::close(fd);
    }
}
