// The handlers of the signals of a window and of its view: its close, placement and mapping, its
// page's loads, the guards of its view (navigation, permissions, context menu, a web process that
// ended), the bridge's messages and the pointer for drag regions.
#include "platform/log/log.hpp"
#include "window_parts.hpp"

#include <algorithm>

namespace platform::shell::detail {

namespace {

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated by the program";
    }
    return "unknown";
}

}  // namespace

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

}  // namespace platform::shell::detail
