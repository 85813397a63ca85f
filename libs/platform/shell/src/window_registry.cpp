// The windows of the application: made from their configuration, found by label or view, closed
// on request and destroyed at the end.
#include "platform/log/log.hpp"
#include "window_parts.hpp"

#include <gdk/gdkx.h>

namespace platform::shell {

namespace {

using detail::apply_size_limits;
using detail::assert_main_thread;
using detail::kTarget;
using detail::on_configure;
using detail::on_delete;
using detail::on_map_event;
using detail::on_unmap_event;

}  // namespace

void App::Impl::create_windows() {
    assert_main_thread();
    for (const auto& window_config : config.windows) {
        auto made = create_window(window_config);
        if (!made) log::error(kTarget, "window {}: {}", window_config.label, made.error());
        else if (views_at_start) (*made)->impl_->make_view("made at start");
    }
}

std::expected<Window*, std::string> App::Impl::create_window(const WindowConfig& wc) {
    assert_main_thread();
    if (!started) return std::unexpected(std::string("the application has not started"));
    if (find_window(wc.label)) return std::unexpected(fmt::format("a window labelled {} exists already", wc.label));

    auto impl = std::make_unique<Window::Impl>();
    auto* w = impl.get();
    w->app = this;
    w->config = wc;

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(w->window);
    gtk_window_set_title(gw, wc.title.c_str());
    gtk_window_set_default_size(gw, wc.size.width, wc.size.height);
    gtk_window_set_decorated(gw, wc.decorations);
    gtk_window_set_keep_above(gw, wc.always_on_top);
    gtk_window_set_accept_focus(gw, wc.focusable);
    apply_size_limits(gw, wc, false);
    if (wc.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
            gtk_widget_set_visual(w->window, visual);
        }
        gtk_widget_set_app_paintable(w->window, TRUE);
    }
    gtk_widget_realize(w->window);
    w->reports_position = GDK_IS_X11_DISPLAY(gtk_widget_get_display(w->window));

    w->signals.add(w->window, "delete-event", on_delete, w);
    w->signals.add(w->window, "configure-event", on_configure, w);
    w->signals.add(w->window, "map-event", on_map_event, w);
    w->signals.add(w->window, "unmap-event", on_unmap_event, w);

    w->new_page();
    auto window = std::unique_ptr<Window>(new Window(std::move(impl)));
    w->owner = window.get();
    windows.push_back(std::move(window));
    return w->owner;
}

void App::Impl::destroy_windows() {
    // What a window still waits for (a paint before it maps, the reports of what its page was
    // sent) is ended as it goes, and those callbacks look windows up by label. The windows leave
    // the list first, so that they find none rather than one half torn down.
    auto going = std::move(windows);
    windows.clear();
    for (auto& w : going) w->impl_->cancel_map();
    going.clear();
    destroy_context();
}

WebKitWebView* App::Impl::first_view() const {
    for (const auto& w : windows)
        if (w->impl_->view) return w->impl_->view;
    return nullptr;
}

void App::Impl::context_unused() {
    if (!first_view() && context) destroy_context();
}

std::string App::Impl::label_of(WebKitWebView* view) const {
    for (const auto& w : windows) {
        if (w->impl_->view == view) return w->label();
    }
    return "unknown";
}

Window* App::Impl::find_window(std::string_view label) {
    for (auto& w : windows) {
        if (w->label() == label) return w.get();
    }
    return nullptr;
}

void App::Impl::close_requested(Window::Impl& w) {
    WindowEvent event{WindowEvent::Kind::CloseRequested};
    if (config.on_window_event) config.on_window_event(*owner, *w.owner, event);
    if (event.close_prevented()) return;
    // Destroy outside the signal emission of the window being destroyed.
    post_to_main([this, label = w.config.label] {
        // Out of the list before it goes: what it still waits for looks windows up as it ends.
        std::unique_ptr<Window> going;
        for (auto& window : windows)
            if (!going && window->label() == label) going = std::move(window);
        std::erase(windows, nullptr);
    });
}

}  // namespace platform::shell
