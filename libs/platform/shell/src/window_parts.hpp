#pragma once
// Shared by the window files of the shell (the handlers of a window's signals, its size limits);
// never included by users of the library.

#include "app_impl.hpp"

namespace platform::shell::detail {

// The handlers of the signals of a window and of its view (window_signals.cpp); `data` is the
// window's `Window::Impl`.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data);
gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer data);
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
#ifdef NDEBUG
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
#endif
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data);
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data);
gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data);

// The configured size limits. A window that is not resizable keeps its configured size through
// equal limits (GTK would otherwise size it to its content); in full screen no limit holds, or the
// window manager would keep it at its size.
void apply_size_limits(GtkWindow* gw, const WindowConfig& wc, bool fullscreen);

}  // namespace platform::shell::detail
