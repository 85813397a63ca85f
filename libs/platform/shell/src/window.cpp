// Windows: a GTK toplevel holding one web view of the shared web process, its placement, the
// guards of its view (navigation, permissions, context menu, a web process that ended) and
// moving it by a drag region of its page.
#include "app_impl.hpp"
#include "platform/log/log.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::shell {

namespace {

using detail::assert_main_thread;
using detail::kTarget;

// The longest a window mapped transparent waits for its view to draw once its page painted.
constexpr std::chrono::milliseconds kRevealLimit{150};

// The configured size limits. A window that is not resizable keeps its configured size through
// equal limits (GTK would otherwise size it to its content); in full screen no limit holds, or the
// window manager would keep it at its size.
void apply_size_limits(GtkWindow* gw, const WindowConfig& wc, bool fullscreen) {
    std::optional<Size> min_size = wc.resizable ? wc.min_size : std::optional<Size>(wc.size);
    std::optional<Size> max_size = wc.resizable ? wc.max_size : std::optional<Size>(wc.size);
    if (fullscreen) min_size = max_size = std::nullopt;
    GdkGeometry geometry{};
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

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated by the program";
    }
    return "unknown";
}

// ---- signal handlers of one window -------------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window::Impl*>(data);
    w->app->close_requested(*w);
    return TRUE;  // the handler decided; a close that was not prevented destroys the window later
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<Window::Impl*>(data);
    // Only an X11 window is told where it is; elsewhere (Wayland) a top-level's origin always
    // reads 0,0, which is no place the window system reported.
    if (!w->reports_position) return FALSE;
    // The event's own coordinates are relative to the window manager's frame when the X server
    // sends it (0,0 for a frame without decorations); the frame's origin on the screen is the
    // window's place.
    int x = event->x, y = event->y;
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_get_root_origin(gdk, &x, &y);
    if (x != w->last_x || y != w->last_y) {
        w->last_x = x;
        w->last_y = y;
        // Only a window on screen is moved by its user. A hidden one is where the program put it,
        // or where the window manager took it while placing it (late, on a loaded machine).
        if (!w->on_screen) return FALSE;
        // Right after a showing the window manager is still placing the window: where it puts it
        // is its own choice, not the user's. The window settles once its place has held a while.
        if (!w->settled) {
            w->settle_later();
            return FALSE;
        }
        WindowEvent moved{WindowEvent::Kind::Moved, x, y};
        if (w->app->config.on_window_event) w->app->config.on_window_event(*w->app->owner, *w->owner, moved);
    }
    return FALSE;
}

// Whether the window manager has put the window on screen: from its map to its unmap.
gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window::Impl*>(data);
    w->on_screen = true;
    w->settled = false;
    w->settle_later();
    return FALSE;
}

gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window::Impl*>(data);
    w->on_screen = false;
    w->settled = false;
    w->settle_timer.remove();
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A committed load is a new page: its channels and listeners start afresh. Its web process is
    // up: from now on the page has the hold limit to take what waits for it.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    using namespace std::chrono;
    auto* w = static_cast<Window::Impl*>(data);
    w->new_page();
    w->page_committed = true;
    w->held.page_loading(steady_clock::now());
    w->schedule_held_expiry();
    if (!w->page_heard) {
        log::info(kTarget, "window {}: page loading {} ms after its view was made ({})", w->config.label,
                  duration_cast<milliseconds>(steady_clock::now() - w->view_made_at).count(), w->made_for);
    }
}

// All windows share one web process, so when it ends every window's page is gone: each view
// loads its page again. A process that keeps ending is reloaded after a growing wait.
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    using namespace std::chrono;
    auto* w = static_cast<Window::Impl*>(data);
    log::error(kTarget, "web process of window {} ended ({}); reloading its page", w->config.label,
               termination_reason(reason));
    w->new_page();
    if (w->app->config.on_page_crashed) w->app->config.on_page_crashed(*w->app->owner, *w->owner);
    const auto now = steady_clock::now();
    const bool again = w->last_crash != steady_clock::time_point{} && now - w->last_crash < minutes(1);
    w->reload_delay = again
                          ? std::min<milliseconds>(std::max<milliseconds>(w->reload_delay * 2, seconds(1)), minutes(1))
                          : milliseconds(0);
    w->last_crash = now;
    // Never from inside the signal: the view is still reporting the end of its process.
    w->reload_timer = gobject::Source::once(w->reload_delay, [w] { w->load_page(); });
}

// Pages stay on the app origin. An empty document in place of the page (about:blank) would
// drop the bridge, and a document made in place in a frame (about:srcdoc) would be a frame of
// the page's own origin; both are refused like any other address.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* w = static_cast<Window::Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A response the view cannot show would become a download.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A frame scheme's page never becomes a window's page.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            if (uri && w->app->on_frame_scheme(uri)) {
                log::warn(kTarget, "window {}: refused navigation to {}", w->config.label, uri);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            log::warn(kTarget, "window {}: refused a download of {}", w->config.label, uri ? uri : "");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view uri = raw ? raw : "";
    // A frame scheme's page is let through here and refused as a window's page when its response
    // arrives, where the main frame can be told from a sub-frame.
    if (w->app->on_app_origin(uri) || w->app->on_frame_scheme(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        log::warn(kTarget, "window {}: refused navigation to {}", w->config.label, uri);
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// Camera, microphone, location, notifications, pointer lock and the rest: never granted.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* w = static_cast<Window::Impl*>(data);
    log::warn(kTarget, "window {}: denied a permission request ({})", w->config.label, G_OBJECT_TYPE_NAME(request));
    webkit_permission_request_deny(request);
    return TRUE;
}

#ifdef NDEBUG
// Release builds show no context menu (it offers reload, back and inspect).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }
#endif

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window::Impl*>(data);
    return w->app->receive(*w, message, reply);
}

// The pointer, for drag regions: the page asks to move the window while its press is held;
// the move starts only once the pointer has gone a few pixels, so clicks and double clicks
// still reach the page.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& drag = static_cast<Window::Impl*>(data)->drag;
    if (event->type == GDK_BUTTON_PRESS) {
        drag = DragState{.pressed = true,
                         .button = event->button,
                         .time = event->time,
                         .x_root = event->x_root,
                         .y_root = event->y_root,
                         .x = event->x,
                         .y = event->y,
                         .armed = false};
    }
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& drag = static_cast<Window::Impl*>(data)->drag;
    if (event->button == drag.button) drag.pressed = drag.armed = false;
    return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    static_cast<Window::Impl*>(data)->maybe_start_drag(event->x, event->y);
    return FALSE;
}

}  // namespace

// ---- Window::Impl ------------------------------------------------------------------------------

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

// ---- App::Impl: windows ------------------------------------------------------------------------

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

// ---- Window ------------------------------------------------------------------------------------

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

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
    impl_->cancel_map();
    gtk_widget_hide(impl_->window);
    impl_->watch_alive();
    impl_->arm_release();
}
bool Window::is_visible() const {
    assert_main_thread();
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
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
void Window::request_close() {
    assert_main_thread();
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
    impl_->kept = keep;
    impl_->arm_release();
}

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
    const int scale = gtk_widget_get_scale_factor(impl_->window);
    // The program's own placement is not a move: the window reports none when it arrives there.
    impl_->last_x = x / scale;
    impl_->last_y = y / scale;
    gtk_window_move(GTK_WINDOW(impl_->window), x / scale, y / scale);
}

std::optional<Monitor> Window::current_monitor() const {
    assert_main_thread();
    GdkWindow* gdk = gtk_widget_get_window(impl_->window);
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
    set_outer_position(monitor->x + (monitor->width - size.width) / 2,
                       monitor->y + (monitor->height - size.height) / 2);
}

void Window::fit_to_work_area(bool centre) {
    assert_main_thread();
    GtkWindow* gw = GTK_WINDOW(impl_->window);
    GdkDisplay* display = gtk_widget_get_display(impl_->window);
    GdkWindow* gdk = gtk_widget_get_window(impl_->window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    // In the desktop's logical pixels, like the window's size and its limits.
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return;
    WindowConfig limits = impl_->config;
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
    return detail::list_monitors(gdk_display_get_default()).primary();
}

}  // namespace platform::shell
