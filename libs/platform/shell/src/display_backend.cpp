/*
 * Tests the three environment values in a fixed order, the user's GDK_BACKEND first, and returns
 * at the first match together with the reason to log.
 */
#include "display_backend.hpp"

#include <fmt/format.h>

#include <string_view>

namespace platform::shell::detail {

namespace {
bool set(const char* value) { return value != nullptr && *value != '\0'; }
}  // namespace

BackendChoice choose_backend(const char* gdk_backend, const char* wayland_display, const char* x_display) {
    if (set(gdk_backend)) return {std::nullopt, fmt::format("GDK_BACKEND={} set by the user", gdk_backend)};
    // Comes before the tests of a single display: with both set, the X-only test would choose the
    // same backend but report a plain X11 session.
    if (set(x_display) && set(wayland_display)) {
        return {"x11",
                "a Wayland session with an X display: through XWayland, where the windows keep their "
                "places and stay above others"};
    }
    if (set(x_display)) return {"x11", "an X11 session"};
    if (set(wayland_display)) return {std::nullopt, "a Wayland session without an X display"};
    return {std::nullopt, "no display named in the environment"};
}

}  // namespace platform::shell::detail
