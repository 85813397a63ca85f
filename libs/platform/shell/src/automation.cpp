// Test builds only: WebDriver automation of the real windows, when the inspector server is set.
#ifdef ZEDUV_TEST_HOOKS

#include "app_impl.hpp"

namespace platform::shell {

void App::Impl::Automation::forget() {
    if (!session) return;
    g_signal_handler_disconnect(session, handler);
    g_object_remove_weak_pointer(session, reinterpret_cast<gpointer*>(&session));
    session = nullptr;
    handler = 0;
}

namespace {

// A session asks for a view to drive: the first window's.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<App::Impl*>(data)->first_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<App::Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config.name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    auto& state = self->automation_session;
    state.forget();
    state.session = G_OBJECT(session);
    g_object_add_weak_pointer(state.session, reinterpret_cast<gpointer*>(&state.session));
    // The session is not ours to keep; its handler goes with it or when the next one starts.
    state.handler = g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

}  // namespace

void App::Impl::enable_automation() {
    automation = true;
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    context_signals.add(context.get(), "automation-started", on_automation_started, this);
}

void App::Impl::forget_automation() { automation_session.forget(); }

}  // namespace platform::shell

#endif
