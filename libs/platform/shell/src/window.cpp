// Windows as their users see them: shown, hidden, placed on a monitor, sized and focused; and
// the desktop's monitors.
#include "window_parts.hpp"

#include <algorithm>

namespace platform::shell {

namespace detail {

// The configured size limits. A window that is not resizable keeps its configured size through
// equal limits (GTK would otherwise size it to its content); in full screen no limit holds, or the
// window manager would keep it at its size.
void apply_size_limits(GtkWindow* gw, const WindowConfig& wc, bool fullscreen) {
    std::optional<Size> min_size = wc.resizable ? wc.min_size : std::optional<Size>(wc.size);
    std::optional<Size> max_size = wc.resizable ? wc.max_size : std::optional<Size>(wc.size);
    if (fullscreen) min_size = max_size = std::nullopt;
    GdkGeometry geometry{};
    // GTK reads a limit only when its bit is set here, so the zeroed fields of an unset limit do
    // no harm. The call replaces the hints given before, so a mask of 0 lifts the earlier limits;
    // full screen relies on that.
    int mask = 0;
    if (min_size) {
        geometry.min_width = min_size->width;
        geometry.min_height = min_size->height;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (max_size) {
        geometry.max_width = max_size->width;
        geometry.max_height = max_size->height;
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(gw, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

}  // namespace detail

namespace {

using detail::apply_size_limits;
using detail::assert_main_thread;

}  // namespace

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the class, because unique_ptr needs the complete Impl to destroy
// it.
Window::~Window() = default;

// No thread check: this touches no GTK state. App::Impl finds windows by this label, and
// create_window() refuses a duplicate, so a label names one window at a time.
const std::string& Window::label() const { return impl_->config.label; }
void Window::show() {
    assert_main_thread();
    impl_->show_when_painted(false);
}
void Window::show_without_focus() {
    assert_main_thread();
    impl_->show_when_painted(true);
}
void Window::hide() {
    assert_main_thread();
    // A show still waiting for its page is called off first, or it could map the window after this
    // hide.
    impl_->cancel_map();
    // Visibility is read before gtk_widget_hide(), after which it would be false. Hiding an
    // already hidden window, or one without a view, therefore asks for no collection.
    if (impl_->view && gtk_widget_get_visible(impl_->window)) impl_->app->collect_soon();
    gtk_widget_hide(impl_->window);
    impl_->watch_alive();
    impl_->arm_release();
}
bool Window::is_visible() const {
    assert_main_thread();
    // A window whose show still waits counts as visible, although GTK has not shown it yet.
    return impl_->map_pending || gtk_widget_get_visible(impl_->window);
}
void Window::maximize() {
    assert_main_thread();
    gtk_window_maximize(GTK_WINDOW(impl_->window));
}
void Window::unmaximize() {
    assert_main_thread();
    gtk_window_unmaximize(GTK_WINDOW(impl_->window));
}
bool Window::is_maximized() const {
    assert_main_thread();
    return gtk_window_is_maximized(GTK_WINDOW(impl_->window));
}
bool Window::is_minimized() const {
    assert_main_thread();
    GdkWindow* gdk = gtk_widget_get_window(impl_->window);
    // The state lives on the GDK window; before one exists the answer is false.
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
void Window::request_close() {
    assert_main_thread();
    // Takes the same path as the window manager's delete event: the program's handler may prevent
    // the close, and otherwise the destruction is posted to the main loop, not done within this
    // call.
    impl_->app->close_requested(*impl_);
}
void Window::reload() {
    assert_main_thread();
    impl_->load_page();
}
void Window::warm() {
    assert_main_thread();
    impl_->make_view("warmed");
    impl_->arm_release();
}
bool Window::has_view() const {
    assert_main_thread();
    return impl_->view != nullptr;
}
void Window::keep_view(bool keep) {
    assert_main_thread();
    // Stored before arm_release(), so that call already runs with the new choice.
    impl_->kept = keep;
    impl_->arm_release();
}

// In device pixels: 800x600 logical at scale 2 gives 1600x1200. A mapped window is measured with
// the window manager's frame; otherwise there is no frame to measure, and GTK's size without it is
// used.
Size Window::outer_size() const {
    assert_main_thread();
    GtkWindow* gw = GTK_WINDOW(impl_->window);
    const int scale = gtk_widget_get_scale_factor(impl_->window);
    GdkWindow* gdk = gtk_widget_get_window(impl_->window);
    if (gdk && gtk_widget_get_mapped(impl_->window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return Size{frame.width * scale, frame.height * scale};
    }
    int w = 0, h = 0;
    gtk_window_get_size(gw, &w, &h);
    return Size{w * scale, h * scale};
}

void Window::set_outer_position(int x, int y) {
    assert_main_thread();
    // Callers pass device pixels, while GTK and last_x and last_y use logical ones, the unit
    // on_configure() compares in. The division drops the remainder: 101 at scale 2 becomes 50,
    // which is 100 on the screen.
    const int scale = gtk_widget_get_scale_factor(impl_->window);
    // The program's own placement is not a move: the window reports none when it arrives there.
    impl_->last_x = x / scale;
    impl_->last_y = y / scale;
    gtk_window_move(GTK_WINDOW(impl_->window), x / scale, y / scale);
}

std::optional<Monitor> Window::current_monitor() const {
    assert_main_thread();
    GdkWindow* gdk = gtk_widget_get_window(impl_->window);
    // Without a GDK window there is no frame to look up; center() then falls back to the primary
    // monitor.
    if (!gdk) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gtk_widget_get_scale_factor(impl_->window);
    return detail::monitor_at(detail::list_monitors(gdk_window_get_display(gdk)).monitors, frame.x * scale,
                              frame.y * scale, frame.width * scale, frame.height * scale);
}

void Window::center() {
    assert_main_thread();
    auto monitor = current_monitor();
    if (!monitor) monitor = detail::list_monitors(gdk_display_get_default()).primary();
    if (!monitor) return;
    const Size size = outer_size();
    // The monitor's origin is added because monitors share one coordinate space: an 800 wide
    // window on a 1920 wide monitor starting at 1920 goes to 1920 + 560 = 2480. A window larger
    // than the monitor overhangs it equally on both sides.
    set_outer_position(monitor->x + (monitor->width - size.width) / 2,
                       monitor->y + (monitor->height - size.height) / 2);
}

// Shrinks the window to its monitor's work area and never enlarges it. It is moved only when it
// shrank or `centre` is set, so a window that fits can stay where it is.
void Window::fit_to_work_area(bool centre) {
    assert_main_thread();
    GtkWindow* gw = GTK_WINDOW(impl_->window);
    GdkDisplay* display = gtk_widget_get_display(impl_->window);
    GdkWindow* gdk = gtk_widget_get_window(impl_->window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    // Some displays name no primary monitor, so the first one listed is the last resort.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    // In the desktop's logical pixels, like the window's size and its limits.
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return;
    // A copy, so the configured minimum itself stays as it was.
    WindowConfig limits = impl_->config;
    // A minimum larger than the area would block the shrinking below: a minimum height of 900 in
    // an area 800 high becomes 800.
    if (limits.min_size)
        limits.min_size =
            Size{std::min(limits.min_size->width, area.width), std::min(limits.min_size->height, area.height)};
    if (limits.resizable) apply_size_limits(gw, limits, false);
    // A hidden window answers with the size it will ask for when shown.
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    const int fit_width = std::min(width, area.width), fit_height = std::min(height, area.height);
    const bool shrunk = fit_width != width || fit_height != height;
    if (shrunk) gtk_window_resize(gw, fit_width, fit_height);
    if (!centre && !shrunk) return;
    const int scale = gtk_widget_get_scale_factor(impl_->window);
    // Uses the fitted size, since a resize may not have taken effect yet. An area at 0,40 of
    // 1920x1040 and a fitted 1200x1040 give 360,40; at scale 2 that is passed as 720,80, because
    // set_outer_position() divides by the scale again.
    set_outer_position((area.x + (area.width - fit_width) / 2) * scale,
                       (area.y + (area.height - fit_height) / 2) * scale);
}

void Window::set_always_on_top(bool on) {
    assert_main_thread();
    gtk_window_set_keep_above(GTK_WINDOW(impl_->window), on);
}

void Window::set_fullscreen(bool on) {
    assert_main_thread();
    GtkWindow* gw = GTK_WINDOW(impl_->window);
    impl_->fullscreen_wanted = on;
    // Limits change before the state does: they are gone by the time full screen is asked for, and
    // back in force before the window is asked to leave it.
    apply_size_limits(gw, impl_->config, on);
    if (on) gtk_window_fullscreen(gw);
    else gtk_window_unfullscreen(gw);
}

void Window::set_focusable(bool focusable) {
    assert_main_thread();
    gtk_window_set_accept_focus(GTK_WINDOW(impl_->window), focusable);
}

void Window::focus() {
    assert_main_thread();
    // Focusing never shows a hidden window; one waiting for its page takes the focus when it maps.
    if (impl_->map_pending) impl_->map_present = true;
    else if (gtk_widget_get_visible(impl_->window)) gtk_window_present(GTK_WINDOW(impl_->window));
}

// ---- App: monitors -----------------------------------------------------------------------------

std::vector<Monitor> App::monitors() const {
    assert_main_thread();
    return detail::list_monitors(gdk_display_get_default()).monitors;
}

std::optional<Monitor> App::primary_monitor() const {
    assert_main_thread();
    // May be empty, so callers must check, as center() does.
    return detail::list_monitors(gdk_display_get_default()).primary();
}

}  // namespace platform::shell
