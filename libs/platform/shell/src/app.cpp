#include "platform/shell/app.hpp"

#include "internal.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cassert>
#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace platform::shell {

namespace {
constexpr std::string_view kTarget = "platform::shell";
constexpr const char* kHandlerName = "ipc";
constexpr std::string_view kPluginPrefix = "plugin:";

std::atomic<std::thread::id> g_main_thread{};

struct Posted {
    std::function<void()> fn;
};
gboolean run_posted(gpointer data) {
    static_cast<Posted*>(data)->fn();
    return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

// A fresh secret per run: 32 random bytes as hex.
std::string make_secret() {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        const unsigned byte = rd() & 0xFF;
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A string property of a JS object, or nothing when absent or of another type.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        out = text;
        g_free(text);
    }
    if (value) g_object_unref(value);
    return out;
}

void assert_main_thread() { assert(is_main_thread() && "shell objects are main-thread only"); }

}  // namespace

struct SignalConnections {
    std::vector<std::pair<gpointer, gulong>> list;
    void add(gpointer instance, gulong id) { list.emplace_back(instance, id); }
    void disconnect_all() {
        for (auto [instance, id] : list) g_signal_handler_disconnect(instance, id);
        list.clear();
    }
};

struct Window::Impl {
    App::Impl* app = nullptr;
    WindowConfig config;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    SignalConnections signals;
    std::shared_ptr<detail::PageState> page;
    // Events the current page listens to: event name → the page's listener ids.
    std::map<std::string, std::set<std::uint64_t>, std::less<>> page_listeners;
    int last_x = INT32_MIN, last_y = INT32_MIN;
    Window* owner = nullptr;

    void new_page() {
        if (page) page->alive = false;
        page = std::make_shared<detail::PageState>();
        page->label = config.label;
        page->view = view;
        page_listeners.clear();
    }
};

struct App::Impl {
    AppConfig config;
    GtkApplication* gtk_app = nullptr;
    App* owner = nullptr;
    guint sigint = 0, sigterm = 0;
    bool ready = false;
    std::string secret = make_secret();
    std::string origin;  // "<scheme>://localhost"
    WebKitWebContext* context = nullptr;
    WebKitSettings* settings = nullptr;
    SignalConnections context_signals;
    bool automation = false;
    // The WebDriver session being served (test builds); cleared by GObject when it goes.
    GObject* automation_session = nullptr;
    gulong automation_handler = 0;
    std::vector<std::unique_ptr<Window>> windows;

    std::mutex listeners_mutex;
    std::map<ListenerId, std::pair<std::string, std::shared_ptr<EventHandler>>> listeners;
    ListenerId next_listener = 1;

    // ---- application life ----------------------------------------------------------------
    static void on_startup(GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Keep running without windows: the program lives in the tray.
        g_application_hold(G_APPLICATION(self->gtk_app));
        if (self->config.on_startup) self->config.on_startup(*self->owner);
    }
    static void on_activate(GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Activation is also how a second launch reaches this instance; it shows, focuses and
        // logs nothing, so only the first one counts.
        if (self->ready) return;
        self->ready = true;
        self->create_windows();
        if (self->config.on_ready) self->config.on_ready(*self->owner);
    }
    static void on_shutdown(GApplication*, gpointer data) { static_cast<Impl*>(data)->destroy_windows(); }
    static gboolean on_signal(gpointer data) {
        static_cast<Impl*>(data)->owner->quit();
        return G_SOURCE_CONTINUE;
    }

    // ---- web context and app scheme ------------------------------------------------------
    void create_context() {
        context = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());

        settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef ZEDUV_TEST_HOOKS
        // Test builds let WebDriver drive the real windows when the inspector server is set.
        if (std::getenv("WEBKIT_INSPECTOR_SERVER")) {
            automation = true;
            webkit_web_context_set_automation_allowed(context, TRUE);
            context_signals.add(context, g_signal_connect(context, "automation-started",
                                                          G_CALLBACK(on_automation_started), this));
        }
#endif
    }

#ifdef ZEDUV_TEST_HOOKS
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->config.name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        self->forget_automation_session();
        self->automation_session = G_OBJECT(session);
        g_object_add_weak_pointer(self->automation_session, reinterpret_cast<gpointer*>(&self->automation_session));
        self->automation_handler =
            g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
    }
    void forget_automation_session() {
        if (!automation_session) return;
        g_signal_handler_disconnect(automation_session, automation_handler);
        g_object_remove_weak_pointer(automation_session, reinterpret_cast<gpointer*>(&automation_session));
        automation_session = nullptr;
    }
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        return self->windows.empty() ? nullptr : self->windows.front()->impl_->view;
    }
#endif

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
        const bool local = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
        const std::string path = uri ? g_uri_get_path(uri) : "";
        if (uri) g_uri_unref(uri);
        if (!local) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto served = serve_asset(self->config.assets, path);
        if (!served) {
            log::error(kTarget, "app scheme: {}", served.error());
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        if (served->key != "/" + std::string(path.starts_with('/') ? path.substr(1) : path)) {
            log::debug(kTarget, "{} not found; fallback to {}", path, served->key);
        }
        auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
        GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                    [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                    bytes);
        const auto length = static_cast<gint64>(g_bytes_get_size(gbytes));
        GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
        g_bytes_unref(gbytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
        g_object_unref(stream);
        webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", self->origin.c_str());
        soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
    }

    // ---- windows -------------------------------------------------------------------------
    void create_windows() {
        assert_main_thread();
        if (!context) create_context();
        for (const auto& window_config : config.windows) create_window(window_config);
    }

    Window* create_window(const WindowConfig& wc) {
        auto impl = std::make_unique<Window::Impl>();
        auto* w = impl.get();
        w->app = this;
        w->config = wc;

        w->content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kHandlerName, nullptr);
        const std::string source = detail::bridge_script(secret, wc.label, "linux", kHandlerName, config.scheme);
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w->content, script);
        webkit_user_script_unref(script);

        // Every view after the first shares the first one's web process.
        WebKitWebView* first = windows.empty() ? nullptr : windows.front()->impl_->view;
        GObject* view = first ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "user-content-manager",
                                             w->content, "settings", settings, "is-controlled-by-automation",
                                             automation, nullptr))
                              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             w->content, "settings", settings, "is-controlled-by-automation",
                                             automation, nullptr));
        w->view = WEBKIT_WEB_VIEW(view);

        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gw = GTK_WINDOW(w->window);
        gtk_window_set_title(gw, wc.title.c_str());
        gtk_window_set_default_size(gw, wc.size.width, wc.size.height);
        // A window that is not resizable keeps its configured size through equal size limits: GTK
        // would otherwise size it to its content.
        std::optional<Size> min_size = wc.resizable ? wc.min_size : std::optional<Size>(wc.size);
        std::optional<Size> max_size = wc.resizable ? wc.max_size : std::optional<Size>(wc.size);
        gtk_window_set_decorated(gw, wc.decorations);
        gtk_window_set_keep_above(gw, wc.always_on_top);
        gtk_window_set_accept_focus(gw, wc.focusable);
        if (min_size || max_size) {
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
        if (wc.transparent) {
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
                gtk_widget_set_visual(w->window, visual);
            }
            gtk_widget_set_app_paintable(w->window, TRUE);
            const GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(w->view, &clear);
        }
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        gtk_widget_show(GTK_WIDGET(w->view));
        gtk_widget_realize(w->window);

        w->signals.add(w->window, g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w));
        w->signals.add(w->window, g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w));
        w->signals.add(w->view, g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w));
        w->signals.add(w->view, g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w));
        w->signals.add(w->view, g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_terminated), w));
        const std::string detailed = std::string("script-message-with-reply-received::") + kHandlerName;
        w->signals.add(w->content, g_signal_connect(w->content, detailed.c_str(), G_CALLBACK(on_message), w));

        w->new_page();
        auto window = std::unique_ptr<Window>(new Window(std::move(impl)));
        w->owner = window.get();
        windows.push_back(std::move(window));

        const std::string uri = origin + "/" + (wc.url.starts_with('/') ? wc.url.substr(1) : wc.url);
        webkit_web_view_load_uri(w->view, uri.c_str());
        return w->owner;
    }

    void destroy_windows() {
#ifdef ZEDUV_TEST_HOOKS
        forget_automation_session();
#endif
        windows.clear();
        context_signals.disconnect_all();
        if (settings) g_object_unref(settings);
        settings = nullptr;
        if (context) g_object_unref(context);
        context = nullptr;
    }

    Window* find_window(std::string_view label) {
        for (auto& w : windows) {
            if (w->label() == label) return w.get();
        }
        return nullptr;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window::Impl*>(data);
        w->app->close_requested(*w);
        return TRUE;  // the handler decided; a close that was not prevented destroys the window below
    }

    void close_requested(Window::Impl& w) {
        WindowEvent event{WindowEvent::Kind::CloseRequested};
        if (config.on_window_event) config.on_window_event(*owner, *w.owner, event);
        if (event.close_prevented()) return;
        // Destroy outside the signal emission of the window being destroyed.
        post_to_main([this, label = w.config.label] {
            std::erase_if(windows, [&](const auto& window) { return window->label() == label; });
        });
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
        auto* w = static_cast<Window::Impl*>(data);
        // The event's own coordinates are relative to the window manager's frame when the X
        // server sends it (0,0 for a frame without decorations); the frame's origin on the screen
        // is the window's place.
        int x = event->x, y = event->y;
        if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_get_root_origin(gdk, &x, &y);
        if (x != w->last_x || y != w->last_y) {
            w->last_x = x;
            w->last_y = y;
            WindowEvent moved{WindowEvent::Kind::Moved, x, y};
            if (w->app->config.on_window_event) w->app->config.on_window_event(*w->app->owner, *w->owner, moved);
        }
        return FALSE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // A committed load is a new page: its channels and listeners start afresh.
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window::Impl*>(data)->new_page();
    }

    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* w = static_cast<Window::Impl*>(data);
        log::error(kTarget, "web process of window {} ended (reason {})", w->config.label, static_cast<int>(reason));
        w->new_page();
    }

    bool on_app_origin(std::string_view uri) const {
        return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() &&
                                 (uri[origin.size()] == '/' || uri[origin.size()] == '?' || uri[origin.size()] == '#'));
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* w = static_cast<Window::Impl*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string_view uri = raw ? raw : "";
        // Pages stay on the app origin; frames may also hold documents made in place.
        if (w->app->on_app_origin(uri) || uri == "about:blank" || uri == "about:srcdoc") {
            webkit_policy_decision_use(decision);
        } else {
            log::warn(kTarget, "window {}: refused navigation to {}", w->config.label, uri);
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    // ---- page → core -----------------------------------------------------------------------
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* w = static_cast<Window::Impl*>(data);
        return w->app->receive(*w, message, reply);
    }

    gboolean receive(Window::Impl& w, JSCValue* message, WebKitScriptMessageReply* reply) {
        const char* uri = webkit_web_view_get_uri(w.view);
        const auto secret_given = jsc_value_is_object(message) ? string_property(message, "secret") : std::nullopt;
        if (!secret_given || !equal_constant_time(*secret_given, secret) || !uri || !on_app_origin(uri)) {
            // Not from the bridge of an app page: no answer beyond WebKit's own empty one.
            log::warn(kTarget, "bridge: refused a message without the page secret in window {}", w.config.label);
            return FALSE;
        }
        auto pending = std::make_shared<detail::PendingReply>();
        pending->reply = webkit_script_message_reply_ref(reply);
        pending->context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message)));
        Invoke call;
        call.window = w.config.label;
        call.page = w.page;
        const auto command = string_property(message, "cmd");
        pending->command = command.value_or("");
        call.command = pending->command;
        call.responder = Responder(pending);
        if (!command) {
            call.responder.reject("invalid IPC message: the command name is missing");
            return TRUE;
        }
        const auto args = string_property(message, "args");
        if (args) {
            call.args = nlohmann::json::parse(*args, nullptr, false);
            if (call.args.is_discarded()) {
                call.responder.reject(fmt::format("invalid args payload for command `{}`: not JSON", call.command));
                return TRUE;
            }
        } else {
            call.args = nlohmann::json::object();
        }
        dispatch(w, call);
        return TRUE;
    }

    void dispatch(Window::Impl& w, Invoke& call) {
        try {
            if (std::string_view(call.command).starts_with(kPluginPrefix)) {
                if (auto allowed = check_command(config.grants, w.config.label, call.command); !allowed) {
                    call.responder.reject(allowed.error());
                    return;
                }
                if (!plugin_command(w, call)) call.responder.reject(fmt::format("Command {} not found", call.command));
                return;
            }
            if (!config.on_command || !config.on_command(*owner, call)) {
                call.responder.reject(fmt::format("Command {} not found", call.command));
            }
        } catch (const std::exception& e) {
            log::error(kTarget, "command {} failed: {}", call.command, e.what());
            call.responder.reject(e.what());
        }
    }

    // The shell's own services for the pages; false when the command is not one of them.
    bool plugin_command(Window::Impl& w, Invoke& call) {
        const std::string_view name = std::string_view(call.command).substr(kPluginPrefix.size());
        if (name == "app|name") return call.responder.resolve(config.name), true;
        if (name == "app|version") return call.responder.resolve(config.version), true;
        if (name == "app|identifier") return call.responder.resolve(config.identifier), true;
        if (name == "os|platform" || name == "os|os_type") return call.responder.resolve("linux"), true;
        if (name == "os|family") return call.responder.resolve("unix"), true;
        if (name == "os|arch") return call.responder.resolve("x86_64"), true;
        if (name == "os|exe_extension") return call.responder.resolve(""), true;
        if (name == "event|listen") {
            auto event = call.arg<std::string>("event");
            auto handler = event ? call.arg<std::uint32_t>("handler") : std::expected<std::uint32_t, std::string>();
            if (!event) return call.responder.reject(event.error()), true;
            if (!handler) return call.responder.reject(handler.error()), true;
            w.page_listeners[*event].insert(*handler);
            return call.responder.resolve(*handler), true;
        }
        if (name == "event|unlisten") {
            auto event = call.arg<std::string>("event");
            auto id = event ? call.arg<std::uint32_t>("eventId") : std::expected<std::uint32_t, std::string>();
            if (!event) return call.responder.reject(event.error()), true;
            if (!id) return call.responder.reject(id.error()), true;
            if (auto it = w.page_listeners.find(*event); it != w.page_listeners.end()) {
                it->second.erase(*id);
                if (it->second.empty()) w.page_listeners.erase(it);
            }
            return call.responder.resolve(nullptr), true;
        }
        if (name == "event|emit" || name == "event|emit_to") {
            std::optional<std::string> target;
            if (name == "event|emit_to") {
                auto t = call.arg<std::string>("target");
                if (!t) return call.responder.reject(t.error()), true;
                target = *t;
            }
            auto event = call.arg<std::string>("event");
            if (!event) return call.responder.reject(event.error()), true;
            nlohmann::json payload = call.args.is_object() ? call.args.value("payload", nlohmann::json()) : nullptr;
            deliver_event(target, *event, std::move(payload));
            return call.responder.resolve(nullptr), true;
        }
        if (name == "log|log") {
            auto level = call.arg<std::uint32_t>("level");
            auto message = level ? call.arg<std::string>("message") : std::expected<std::string, std::string>();
            if (!level) return call.responder.reject(level.error()), true;
            if (!message) return call.responder.reject(message.error()), true;
            std::string target = "webview";
            if (auto it = call.args.find("location"); it != call.args.end() && it->is_string()) {
                target += "::" + it->get<std::string>();
            }
            // Page levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
            static constexpr log::Level kLevels[] = {log::Level::Trace, log::Level::Trace, log::Level::Debug,
                                                     log::Level::Info, log::Level::Warn, log::Level::Error};
            log::write(kLevels[std::min<std::uint32_t>(*level, 5)], target, *message);
            return call.responder.resolve(nullptr), true;
        }
        if (name == "opener|open_url") {
            // Opens the address with the desktop's default handler, for the allowed schemes only.
            auto url = call.arg<std::string>("url");
            if (!url) return call.responder.reject(url.error()), true;
            if (auto allowed = check_open_url(config.grants, *url); !allowed) {
                return call.responder.reject(allowed.error()), true;
            }
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
                std::string text = error ? error->message : "failed to open url";
                if (error) g_error_free(error);
                return call.responder.reject(std::move(text)), true;
            }
            return call.responder.resolve(nullptr), true;
        }
        Window& window = *w.owner;
        if (name == "window|close") return window.request_close(), call.responder.resolve(nullptr), true;
        if (name == "window|maximize") return window.maximize(), call.responder.resolve(nullptr), true;
        if (name == "window|unmaximize") return window.unmaximize(), call.responder.resolve(nullptr), true;
        if (name == "window|toggle_maximize" || name == "window|internal_toggle_maximize") {
            if (window.is_maximized()) window.unmaximize();
            else window.maximize();
            return call.responder.resolve(nullptr), true;
        }
        if (name == "window|is_visible") return call.responder.resolve(window.is_visible()), true;
        if (name == "window|is_maximized") return call.responder.resolve(window.is_maximized()), true;
        if (name == "window|title") return call.responder.resolve(w.config.title), true;
        return false;
    }

    // ---- core → page -----------------------------------------------------------------------
    // Runs the core's listeners, then sends the event to the pages that listen (one page when
    // `target` is set). Main thread.
    void deliver_event(const std::optional<std::string>& target, const std::string& event, nlohmann::json payload) {
        assert_main_thread();
        std::vector<std::shared_ptr<EventHandler>> handlers;
        {
            std::lock_guard lock(listeners_mutex);
            for (auto& [id, entry] : listeners) {
                if (entry.first == event) handlers.push_back(entry.second);
            }
        }
        for (auto& handler : handlers) {
            try {
                (*handler)(payload);
            } catch (const std::exception& e) {
                log::error(kTarget, "listener of {} failed: {}", event, e.what());
            }
        }
        std::string data;
        for (auto& window : windows) {
            auto& w = *window->impl_;
            if (target && w.config.label != *target) continue;
            if (!w.page_listeners.contains(event)) continue;
            if (data.empty()) data = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            detail::call_page(w.view, "event", 0, 0, event, data, nullptr);
        }
    }
};

namespace detail {

void call_page(WebKitWebView* view, const char* kind, std::uint32_t id, std::uint64_t index, const std::string& name,
               const std::string& data, std::function<void(bool)> done) {
    static constexpr std::string_view kBody =
        "return typeof __ZEDUV_IPC_DISPATCH__ === 'function' && "
        "__ZEDUV_IPC_DISPATCH__(kind, id, index, name, data) === true;";
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "kind", "s", kind);
    g_variant_dict_insert(&dict, "id", "d", static_cast<double>(id));
    g_variant_dict_insert(&dict, "index", "d", static_cast<double>(index));
    g_variant_dict_insert(&dict, "name", "s", name.c_str());
    g_variant_dict_insert(&dict, "data", "s", data.c_str());
    GVariant* arguments = g_variant_dict_end(&dict);
    auto* callback = done ? new std::function<void(bool)>(std::move(done)) : nullptr;
    webkit_web_view_call_async_javascript_function(
        view, kBody.data(), static_cast<gssize>(kBody.size()), arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user_data) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            const bool accepted = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            if (auto* cb = static_cast<std::function<void(bool)>*>(user_data)) {
                (*cb)(accepted);
                delete cb;
            }
        },
        callback);
}

}  // namespace detail

// ---- Window ----------------------------------------------------------------------------------

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
    impl_->signals.disconnect_all();
    impl_->page->alive = false;
    gtk_widget_destroy(impl_->window);
    g_object_unref(impl_->content);
}

const std::string& Window::label() const { return impl_->config.label; }
void Window::show() {
    assert_main_thread();
    gtk_widget_show(impl_->window);
}
void Window::hide() {
    assert_main_thread();
    gtk_widget_hide(impl_->window);
}
bool Window::is_visible() const {
    assert_main_thread();
    return gtk_widget_get_visible(impl_->window);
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
void Window::request_close() {
    assert_main_thread();
    impl_->app->close_requested(*impl_);
}

namespace {
Monitor monitor_of(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}
}  // namespace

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
    gtk_window_move(GTK_WINDOW(impl_->window), x / scale, y / scale);
    // A place the program chose is not a move: the window manager's confirmation of it is not
    // reported as one.
    impl_->last_x = x / scale;
    impl_->last_y = y / scale;
}

std::optional<Monitor> Window::current_monitor() const {
    assert_main_thread();
    GdkWindow* gdk = gtk_widget_get_window(impl_->window);
    if (!gdk) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return std::nullopt;
    return monitor_of(monitor);
}

void Window::center() {
    assert_main_thread();
    auto monitor = current_monitor();
    if (!monitor) {
        GdkMonitor* primary = gdk_display_get_primary_monitor(gdk_display_get_default());
        if (!primary) return;
        monitor = monitor_of(primary);
    }
    const Size size = outer_size();
    set_outer_position(monitor->x + (monitor->width - size.width) / 2, monitor->y + (monitor->height - size.height) / 2);
}

void Window::set_always_on_top(bool on) {
    assert_main_thread();
    gtk_window_set_keep_above(GTK_WINDOW(impl_->window), on);
}

void Window::set_focusable(bool focusable) {
    assert_main_thread();
    gtk_window_set_accept_focus(GTK_WINDOW(impl_->window), focusable);
}

void Window::focus() {
    assert_main_thread();
    // Focusing never shows a hidden window.
    if (gtk_widget_get_visible(impl_->window)) gtk_window_present(GTK_WINDOW(impl_->window));
}

// ---- App -------------------------------------------------------------------------------------

App::App(AppConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    impl_->owner = this;
    impl_->origin = impl_->config.scheme + "://localhost";
    g_main_thread = std::this_thread::get_id();
    // WebKit's watcher of the system's free memory wakes the program every second, more than half
    // of what the hidden windows cost while idle; the pages are small enough to do without it.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    impl_->gtk_app = gtk_application_new(impl_->config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(impl_->gtk_app, "startup", G_CALLBACK(Impl::on_startup), impl_.get());
    g_signal_connect(impl_->gtk_app, "activate", G_CALLBACK(Impl::on_activate), impl_.get());
    g_signal_connect(impl_->gtk_app, "shutdown", G_CALLBACK(Impl::on_shutdown), impl_.get());
    async::set_main_thread_poster([](std::function<void()> fn) {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
    });
}

App::~App() {
    impl_->destroy_windows();
    async::set_main_thread_poster(nullptr);
    if (impl_->sigint) g_source_remove(impl_->sigint);
    if (impl_->sigterm) g_source_remove(impl_->sigterm);
    g_signal_handlers_disconnect_by_data(impl_->gtk_app, impl_.get());
    g_object_unref(impl_->gtk_app);
}

int App::run() {
    impl_->sigint = g_unix_signal_add(SIGINT, Impl::on_signal, impl_.get());
    impl_->sigterm = g_unix_signal_add(SIGTERM, Impl::on_signal, impl_.get());
    return g_application_run(G_APPLICATION(impl_->gtk_app), 0, nullptr);
}

void App::quit() {
    GApplication* app = G_APPLICATION(impl_->gtk_app);
    g_object_ref(app);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            g_application_quit(G_APPLICATION(data));
            return G_SOURCE_REMOVE;
        },
        app, g_object_unref);
}

const std::string& App::identifier() const { return impl_->config.identifier; }
const AppConfig& App::config() const { return impl_->config; }

std::vector<Monitor> App::monitors() const {
    assert_main_thread();
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(m));
    }
    return out;
}

std::optional<Monitor> App::primary_monitor() const {
    assert_main_thread();
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!primary) return std::nullopt;
    return monitor_of(primary);
}

Window* App::window(std::string_view label) {
    assert_main_thread();
    return impl_->find_window(label);
}

std::vector<Window*> App::windows() {
    assert_main_thread();
    std::vector<Window*> out;
    for (auto& w : impl_->windows) out.push_back(w.get());
    return out;
}

void App::emit(std::string event, nlohmann::json payload) {
    post_to_main([impl = impl_.get(), event = std::move(event), payload = std::move(payload)]() mutable {
        impl->deliver_event(std::nullopt, event, std::move(payload));
    });
}

void App::emit_to(std::string label, std::string event, nlohmann::json payload) {
    post_to_main([impl = impl_.get(), label = std::move(label), event = std::move(event),
                  payload = std::move(payload)]() mutable {
        impl->deliver_event(label, event, std::move(payload));
    });
}

ListenerId App::listen(std::string event, EventHandler handler) {
    std::lock_guard lock(impl_->listeners_mutex);
    const ListenerId id = impl_->next_listener++;
    impl_->listeners.emplace(id, std::pair{std::move(event), std::make_shared<EventHandler>(std::move(handler))});
    return id;
}

void App::unlisten(ListenerId id) {
    std::lock_guard lock(impl_->listeners_mutex);
    impl_->listeners.erase(id);
}

void post_to_main(std::function<void()> fn) { async::post_to_main(std::move(fn)); }

std::optional<std::filesystem::path> data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> resolve_data_dir(const std::string& identifier) {
    auto home = data_home();
    if (!home) return std::nullopt;
    return *home / identifier;
}

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

}  // namespace platform::shell
