#pragma once
// Which of GTK's display backends the program uses, chosen before GTK starts. The windows need
// what only an X11 client gets: a place of their own, staying above other windows and showing
// without taking the keyboard. So where the session offers an X display (an X11 session, or a
// Wayland session with XWayland) GTK is limited to its X11 backend; a GDK_BACKEND the user set
// wins, and without an X display GTK takes Wayland, where the desktop places the windows.
// Never included by users of the library.

#include <optional>
#include <string>

namespace platform::shell::detail {

struct BackendChoice {
    // The backend GTK is limited to, or nothing: GTK picks (by GDK_BACKEND, else its own order).
    std::optional<std::string> only;
    // Why, as the start-up log says it.
    std::string reason;
};

// From the values of GDK_BACKEND, WAYLAND_DISPLAY and DISPLAY (null or empty: unset).
BackendChoice choose_backend(const char* gdk_backend, const char* wayland_display, const char* x_display);

}  // namespace platform::shell::detail
