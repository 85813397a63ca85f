// The display backend the program limits GTK to, from the environment it starts in.
#include "display_backend.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::shell::detail::choose_backend;

namespace {

// One environment and the choice expected from it. A null pointer stands for an unset variable, as
// distinct from an empty one; only holds no value where no backend is imposed.
struct Case {
    const char* gdk_backend;
    const char* wayland_display;
    const char* x_display;
    std::optional<std::string> only;
    std::string reason;
};

// An empty variable counts as unset: an empty GDK_BACKEND is no choice by the user, and an empty
// WAYLAND_DISPLAY beside :0 is an X11 session. A value the user did set is echoed whole in the
// reason, and only stays without a value even for x11.
TEST(DisplayBackend, ChoosesX11WhereAnXDisplayIsOfferedAndLetsTheUserDecide) {
    const Case cases[] = {
        // XWayland on a Wayland session: the X11 backend.
        {nullptr, "wayland-0", ":0", "x11",
         "a Wayland session with an X display: through XWayland, where the windows keep their places and stay above "
         "others"},
        {"", "wayland-0", ":1", "x11",
         "a Wayland session with an X display: through XWayland, where the windows keep their places and stay above "
         "others"},
        {nullptr, nullptr, ":0", "x11", "an X11 session"},
        {nullptr, "", ":0", "x11", "an X11 session"},
        // No X display: GTK takes Wayland.
        {nullptr, "wayland-0", nullptr, std::nullopt, "a Wayland session without an X display"},
        {nullptr, "wayland-0", "", std::nullopt, "a Wayland session without an X display"},
        // The user's GDK_BACKEND wins, whatever the session offers.
        {"wayland", "wayland-0", ":0", std::nullopt, "GDK_BACKEND=wayland set by the user"},
        {"x11", "wayland-0", ":0", std::nullopt, "GDK_BACKEND=x11 set by the user"},
        {"wayland,x11", nullptr, ":0", std::nullopt, "GDK_BACKEND=wayland,x11 set by the user"},
        {nullptr, nullptr, nullptr, std::nullopt, "no display named in the environment"},
    };
    for (const auto& c : cases) {
        // Names the failing row, with (unset) keeping a null apart from an empty value.
        SCOPED_TRACE(testing::Message() << "GDK_BACKEND=" << (c.gdk_backend ? c.gdk_backend : "(unset)")
                                        << " WAYLAND_DISPLAY=" << (c.wayland_display ? c.wayland_display : "(unset)")
                                        << " DISPLAY=" << (c.x_display ? c.x_display : "(unset)"));
        // The values go in as arguments, so the test leaves the process's own environment alone.
        const auto choice = choose_backend(c.gdk_backend, c.wayland_display, c.x_display);
        EXPECT_EQ(choice.only, c.only);
        // Compared word for word: a reworded reason has to change in the table too.
        EXPECT_EQ(choice.reason, c.reason);
    }
}

}  // namespace
