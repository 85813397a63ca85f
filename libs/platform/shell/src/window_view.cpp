// The life of a window's view: made and released on demand, its page loaded, the window shown
// once the page painted, parked while hidden, watched for a page that hangs, and moved by a drag
// region of its page.
#include "platform/log/log.hpp"
#include "window_parts.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdlib>

namespace platform::shell {

namespace {

using detail::assert_main_thread;
using detail::kTarget;
using detail::on_button_press;
using detail::on_button_release;
#ifdef NDEBUG
using detail::on_context_menu;
#endif
using detail::on_decide_policy;
using detail::on_load_changed;
using detail::on_message;
using detail::on_motion;
using detail::on_permission_request;
using detail::on_terminated;

// The longest a window mapped transparent waits for its view to draw once its page painted.
constexpr std::chrono::milliseconds kRevealLimit{150};

}  // namespace

Window::Impl::~Impl() {
    signals.clear();
    view_signals.clear();
    refusal_report.remove();
    reload_timer.remove();
    release_timer.remove();
    held_expiry.remove();
    map_limit.remove();
    hang_watch.remove();
    alive_check.remove();
    settle_timer.remove();
    held.clear();
    if (page) page->alive = false;
    if (window) gtk_widget_destroy(window);
    if (parking) gtk_widget_destroy(parking);
}

void Window::Impl::new_page() {
    const bool gone = page && page->alive;
    if (page) page->alive = false;
    auto made = std::make_shared<detail::WebPage>();
    made->label = config.label;
    made->view = view;
    made->alive = view != nullptr;
    page = std::move(made);
    page_listeners.clear();
    // What the page owed goes with it.
    page_committed = false;
    owed.clear();
    hang_watch.remove();
    if (gone && app->config.on_page_gone) app->config.on_page_gone(*app->owner, config.label);
}

void Window::Impl::load_page() {
    if (!view) return make_view("reloaded");
    held.page_not_loaded();
    std::string path = config.url.starts_with('/') ? config.url.substr(1) : config.url;
#ifdef ZEDUV_TEST_HOOKS
    // Test builds can give one window a page that never starts, to check what happens then.
    if (const char* dead = std::getenv("ZEDUV_TEST_DEAD_PAGE"); dead && config.label == dead)
        path = "no-such-page.html";
#endif
    const std::string uri = app->page_origin + "/" + path;
    webkit_web_view_load_uri(view, uri.c_str());
}

void Window::Impl::make_view(std::string_view why) {
    using namespace std::chrono;
    assert_main_thread();
    if (view) return;
    if (!app->context) app->create_context();

    content = gobject::Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), detail::kHandlerName,
                                                                           nullptr);
    const std::string source =
        detail::bridge_script(app->secret, config.label, "linux", detail::kHandlerName, app->page_origin);
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
#ifdef ZEDUV_TEST_HOOKS
    // Test builds can keep the pages' WebGL drawings from giving way on a slow machine, so that
    // their tests see them drawn where there is no graphics processor.
    if (const char* keep = std::getenv("ZEDUV_TEST_KEEP_DRAWINGS"); keep && std::string_view(keep) == "1") {
        WebKitUserScript* kept =
            webkit_user_script_new("globalThis.__ZEDUV_KEEP_DRAWINGS__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), kept);
        webkit_user_script_unref(kept);
    }
#endif

    // Every view shares the web process of a live one; the first makes it.
    WebKitWebView* related = app->first_view();
    GObject* made = related
                        ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                content.get(), "settings", app->settings.get(),
                                                "is-controlled-by-automation", app->automation, nullptr))
                        : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->context.get(),
                                                "user-content-manager", content.get(), "settings", app->settings.get(),
                                                "is-controlled-by-automation", app->automation, nullptr));
    view = WEBKIT_WEB_VIEW(made);
    if (config.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    view_signals.add(view, "load-changed", on_load_changed, this);
    view_signals.add(view, "decide-policy", on_decide_policy, this);
    view_signals.add(view, "web-process-terminated", on_terminated, this);
    view_signals.add(view, "permission-request", on_permission_request, this);
#ifdef NDEBUG
    view_signals.add(view, "context-menu", on_context_menu, this);
#endif
    view_signals.add(view, "button-press-event", on_button_press, this);
    view_signals.add(view, "button-release-event", on_button_release, this);
    view_signals.add(view, "motion-notify-event", on_motion, this);
    const std::string detailed = std::string("script-message-with-reply-received::") + detail::kHandlerName;
    view_signals.add(content.get(), detailed.c_str(), on_message, this);

    view_made_at = steady_clock::now();
    made_for = why;
    page_heard = false;
    held.page_not_loaded();
    log::info(kTarget, "window {}: view made ({})", config.label, why);
    new_page();
    load_page();
}

void Window::Impl::release_view(std::string_view why) {
    assert_main_thread();
    release_timer.remove();
    if (!view) return;
    cancel_map();
    view_signals.clear();
    reload_timer.remove();
    held_expiry.remove();
    held.clear();
    WebKitWebView* gone = std::exchange(view, nullptr);
    new_page();
    drag = DragState{};
    gtk_widget_destroy(GTK_WIDGET(gone));
    content.reset();
    log::info(kTarget, "window {}: view released ({})", config.label, why);
    app->context_unused();
}

void Window::Impl::arm_release() {
    release_timer.remove();
    std::optional<std::chrono::milliseconds> after =
        app->release_override ? app->release_override : config.release_after;
    if (!view || kept || !after || app->views_at_start || map_pending || gtk_widget_get_visible(window)) return;
    release_timer = gobject::Source::once(*after, [this] { release_view("hidden"); });
}

void Window::Impl::show_when_painted(bool without_focus) {
    using namespace std::chrono;
    make_view("shown");
    release_timer.remove();
    app->page_collect.remove();
    // On screen already: nothing to wait for.
    if (gtk_widget_get_visible(window)) return;
    if (map_pending) return;
    map_without_focus = without_focus;
    map_pending = true;
    show_asked = steady_clock::now();
    watch_alive();
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(window)) && gdk_screen_is_composited(gtk_widget_get_screen(window))) {
        // A compositing manager shows nothing of a fully transparent window (the window's
        // _NET_WM_WINDOW_OPACITY): it maps now and its page paints in place, and it turns opaque
        // once the page has painted. Moving the view into the window at that moment instead would
        // make the web engine set up its drawing surface again, showing an empty frame meanwhile.
        // (A Wayland compositor is not told a toplevel's opacity: there the view moves in.)
        map_transparent = true;
        gtk_widget_set_opacity(window, 0.0);
        show_window();
    } else {
        gtk_widget_set_opacity(window, 1.0);
        park_view();
    }
    const std::uint64_t id = ++paint_request;
    // Queued behind what the core sends along with the show (the reminder the window is shown
    // for, emitted by the same work right after it), so the page has taken that in before it
    // paints: hence twice through the queue. A page that is still starting gets the request with
    // what was held for it, in order; one that never starts is given up on with its events.
    post_to_main([app = app, label = config.label, id] {
        post_to_main([app, label, id] {
            Window* target = app->find_window(label);
            if (!target || target->impl_->paint_request != id || !target->impl_->map_pending) return;
            app->deliver_event(label, std::string(detail::kPaintRequest), nlohmann::json{{"id", id}}, {},
                               Delivery{label, [app, label, id](bool delivered) {
                                            Window* w = app->find_window(label);
                                            if (!w || w->impl_->paint_request != id || !w->impl_->map_pending) return;
                                            Window::Impl* impl = w->impl_.get();
                                            if (!delivered) {
                                                // After what giving up on the page does (a reminder
                                                // closes its window), so that nothing maps empty.
                                                post_to_main([app, label, id] {
                                                    Window* later = app->find_window(label);
                                                    if (later && later->impl_->paint_request == id)
                                                        later->impl_->map_now("its page did not start");
                                                });
                                                return;
                                            }
                                            impl->map_limit = gobject::Source::once(kPaintLimit, [impl, id] {
                                                impl->paint_overdue = id;
                                                impl->map_now("its page reported no painted frame in time");
                                            });
                                        }});
        });
    });
}

void Window::Impl::painted(std::uint64_t id) {
    using namespace std::chrono;
    if (map_pending && id == paint_request) return map_now("its page painted");
    // A page that painted after its window was shown without it (a slow start on a busy machine,
    // not a page that never paints): said with the time, so the two can be told apart.
    if (id != 0 && id == paint_overdue && id == paint_request) {
        paint_overdue = 0;
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - show_asked).count();
        log::info(kTarget, "window {}: its page painted {} ms after it was asked, after the window was shown",
                  config.label, waited);
    }
}

void Window::Impl::map_now(std::string_view why) {
    using namespace std::chrono;
    if (!map_pending) return;
    map_pending = false;
    map_limit.remove();
    if (std::exchange(map_transparent, false)) {
        reveal_when_drawn();
    } else {
        unpark_view();
        show_window();
    }
    GtkWindow* gw = GTK_WINDOW(window);
    if (map_present) gtk_window_present(gw);
    map_present = false;
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - show_asked).count();
    if (why == "its page painted") {
        log::info(kTarget, "window {}: shown {} ms after it was asked ({})", config.label, waited, why);
    } else {
        log::warn(kTarget, "window {}: shown {} ms after it was asked ({})", config.label, waited, why);
    }
}

void Window::Impl::show_window() {
    GtkWindow* gw = GTK_WINDOW(window);
    // A window shown full screen maps at the size full screen gives it: mapped at its own size, it
    // would show a frame at that size (its page laid out for the whole screen) and then uncovered
    // strips while the window manager makes it full screen.
    if (fullscreen_wanted) {
        const auto [width, height] = shown_size();
        gtk_window_resize(gw, width, height);
    }
    if (map_without_focus) {
        // Read when the window maps: the window manager is told not to focus it.
        const gboolean focus_on_map = gtk_window_get_focus_on_map(gw);
        gtk_window_set_focus_on_map(gw, FALSE);
        gtk_widget_show(window);
        gtk_window_set_focus_on_map(gw, focus_on_map);
    } else {
        gtk_widget_show(window);
    }
}

void Window::Impl::reveal_when_drawn() {
    cancel_reveal();
    if (!view) return reveal();
    // The view draws what the web process last handed over; the window's pixels are written once
    // that paint ends, so the reveal waits for an idle moment after the draw.
    reveal_draw = gobject::Connection(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                          auto* self = static_cast<Window::Impl*>(data);
                                          if (!self->reveal_idle.active())
                                              self->reveal_idle =
                                                  gobject::Source::once_idle([self] { self->reveal(); });
                                          return FALSE;
                                      }),
                                      this);
    // A page that draws nothing more is shown all the same.
    reveal_limit = gobject::Source::once(kRevealLimit, [this] { reveal(); });
}

void Window::Impl::reveal() {
    cancel_reveal();
    gtk_widget_set_opacity(window, 1.0);
}

void Window::Impl::cancel_reveal() {
    reveal_draw = gobject::Connection();
    reveal_idle.remove();
    reveal_limit.remove();
}

void Window::Impl::cancel_map() {
    map_pending = false;
    map_present = false;
    map_limit.remove();
    // A window mapped transparent stays so until it is hidden: made opaque now, it could show
    // for a frame before it goes. Every show sets its opacity again.
    map_transparent = false;
    cancel_reveal();
    unpark_view();
}

std::function<void(bool)> Window::Impl::owe(std::function<void(bool)> report) {
    // Under WebDriver (test builds) WebKit's automation holds the program's calls to a page back
    // for seconds while it runs its own on a loaded machine: no page is taken for hung there.
    if (app->automation) return report;
    const std::uint64_t number = ++last_owed;
    owed.emplace(number, std::chrono::steady_clock::now());
    if (!hang_watch.active()) watch_hang();
    return [app = app, label = config.label, number, report = std::move(report)](bool answered) {
        if (Window* w = app->find_window(label)) w->impl_->paid(number);
        if (report) report(answered);
    };
}

void Window::Impl::paid(std::uint64_t number) {
    const bool oldest = !owed.empty() && owed.begin()->first == number;
    owed.erase(number);
    if (oldest) watch_hang();
}

void Window::Impl::watch_hang() {
    using namespace std::chrono;
    hang_watch.remove();
    if (owed.empty()) return;
    // Numbers grow with time: the first owed is the oldest.
    const auto wait = ceil<milliseconds>(owed.begin()->second + kAnswerLimit - steady_clock::now());
    hang_watch = gobject::Source::once(wait, [this] {
        if (owed.empty()) return;
        if (steady_clock::now() - owed.begin()->second < kAnswerLimit) return watch_hang();
        // A web process that hangs holds whatever its pages show (a reminder the user cannot
        // end, one that never maps): it is ended, and what follows is what follows a crash.
        log::error(kTarget, "window {}: its page did not answer for {} s; ending its web process", config.label,
                   kAnswerLimit.count());
        owed.clear();
        if (view) webkit_web_view_terminate_web_process(view);
    });
}

void Window::Impl::watch_alive() {
    if (app->automation || (!map_pending && !gtk_widget_get_visible(window))) return alive_check.remove();
    if (alive_check.active()) return;
    alive_check = gobject::Source(g_timeout_add_seconds(
        static_cast<guint>(kAnswerLimit.count() / 2),
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Window::Impl*>(data);
            if (!w->map_pending && !gtk_widget_get_visible(w->window)) {
                w->alive_check.forget();
                return G_SOURCE_REMOVE;
            }
            // Through the window's own page, or while that one is still on its way, through any
            // other running page: all share the one web process. While a fresh process starts,
            // no page runs, and the wait for a page to start holds instead.
            Window::Impl* through = w->view && w->page_committed ? w : nullptr;
            for (const auto& other : w->app->windows) {
                if (through) break;
                if (other->impl_->view && other->impl_->page_committed) through = other->impl_.get();
            }
            if (through && through->owed.empty())
                detail::call_page(through->view, "alive", 0, 0, {}, "null", through->owe(nullptr));
            return G_SOURCE_CONTINUE;
        },
        this));
}

std::pair<int, int> Window::Impl::shown_size() const {
    std::optional<Monitor> monitor;
    if (fullscreen_wanted) {
        monitor = owner->current_monitor();
        if (!monitor) monitor = detail::list_monitors(gdk_display_get_default()).primary();
    }
    int width = 0, height = 0;
    if (monitor) {
        const int scale = gtk_widget_get_scale_factor(window);
        width = monitor->width / scale;
        height = monitor->height / scale;
    } else {
        gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    }
    return {std::max(width, 1), std::max(height, 1)};
}

void Window::Impl::park_view() {
    if (!view || gtk_widget_get_parent(GTK_WIDGET(view)) != window) return;
    if (!parking) parking = gtk_offscreen_window_new();
    // The size the window will have on screen, so that the page lays out as it will show.
    const auto [width, height] = shown_size();
    gtk_window_resize(GTK_WINDOW(parking), width, height);
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    // Held while it has no parent.
    const auto held = gobject::Ref<WebKitWebView>::share(view);
    gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(parking), GTK_WIDGET(view));
    gtk_widget_show(parking);
}

void Window::Impl::unpark_view() {
    if (!view || !parking || gtk_widget_get_parent(GTK_WIDGET(view)) != parking) return;
    const auto held = gobject::Ref<WebKitWebView>::share(view);
    gtk_container_remove(GTK_CONTAINER(parking), GTK_WIDGET(view));
    gtk_widget_set_size_request(GTK_WIDGET(view), -1, -1);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_hide(parking);
}

void Window::Impl::settle_later() {
    if (!reports_position) return;
    settle_timer = gobject::Source::once(kSettleAfter, [this] {
        settled = true;
        const int scale = gtk_widget_get_scale_factor(window);
        log::info(kTarget, "window {}: settled at {},{}", config.label, last_x * scale, last_y * scale);
    });
}

void Window::Impl::maybe_start_drag(double x, double y) {
    if (!drag.pressed || !drag.armed) return;
    if (!gtk_drag_check_threshold(GTK_WIDGET(view), static_cast<int>(drag.x), static_cast<int>(drag.y),
                                  static_cast<int>(x), static_cast<int>(y))) {
        return;
    }
    drag.armed = false;
    // The user takes the window: from here on where it goes is theirs, even right after it showed.
    if (on_screen && !settled) {
        settle_timer.remove();
        settled = true;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<gint>(drag.button), static_cast<gint>(drag.x_root),
                               static_cast<gint>(drag.y_root), drag.time);
}

}  // namespace platform::shell
