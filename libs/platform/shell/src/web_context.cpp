// The one web context of the process: its settings, the app scheme that answers from the
// embedded assets, refusal of downloads, and (debug builds only) pages from the UI's
// development server.
#include "app_impl.hpp"
#include "platform/lazy/pages.hpp"
#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/scheme.hpp"
#include "platform/webkit/loader.hpp"

#include <libsoup/soup.h>

#include <malloc.h>
#include <cstdlib>

namespace platform::shell {

namespace {

using detail::kTarget;

// What a page allocates while it shows (a session's 30 frames a second, above all) outlives the
// engine's quick collections of new objects in part, and the rest of the script heap is collected
// in full only when the page has allocated about as much again as it holds. A hidden page hardly
// allocates: the web process would keep the garbage of every session its windows showed, some
// 5-15 MB a session, for as long as their views live. Buffers this large count towards the
// engine's next collection at once and make it a full one; never written, they cost no memory,
// and a machine that cannot reserve them just keeps its garbage a while longer.
constexpr const char* kCollectScript =
    "for (let i = 0; i < 8; i++) { try { new ArrayBuffer(256 << 20); } catch { return; } }";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<App::Impl*>(data);
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri) g_uri_unref(uri);
    Response answer = answer_app_request(self->config.assets, self->scheme_origin, host, path);
#ifdef ZEDUV_TEST_HOOKS
    // Test builds can say which window fetched which file, to check what each page loads lazily.
    if (const char* on = std::getenv("ZEDUV_TEST_LOG_ASSETS"); on && std::string_view(on) == "1") {
        log::info(kTarget, "test: served {} to {}", path,
                  self->label_of(webkit_uri_scheme_request_get_web_view(request)));
    }
#endif

    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    const gobject::Bytes bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    const auto stream = gobject::Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response =
        gobject::Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A request on a frame scheme, answered by its handler exactly as it answers.
struct FrameScheme {
    App::Impl* app;
    const SchemeHandler* handler;
};

void on_frame_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const FrameScheme*>(data);
    SchemeRequest in;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    in.method = method ? method : "GET";
    in.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) in.headers.emplace_back(name, value);
    }
    if (const auto body = gobject::Ref<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request))) {
        std::uint8_t chunk[4096];
        gsize read = 0;
        while (g_input_stream_read_all(body.get(), chunk, sizeof chunk, &read, nullptr, nullptr) && read > 0) {
            in.body.insert(in.body.end(), chunk, chunk + read);
            if (read < sizeof chunk) break;
        }
    }
    Response answer = (*scheme->handler)(in);

    auto* bytes_owner = new std::vector<std::uint8_t>(std::move(answer.body));
    const gobject::Bytes bytes(g_bytes_new_with_free_func(
        bytes_owner->data(), bytes_owner->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
        bytes_owner));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    const auto stream = gobject::Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response =
        gobject::Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), answer.reason.c_str());
    if (auto type = answer.header("Content-Type"); !type.empty())
        webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Pages never save files: every download is cancelled as it starts.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    log::warn(kTarget, "refused a download of {}", uri ? uri : "an unknown address");
    webkit_download_cancel(download);
}

#ifndef NDEBUG
// Debug builds may load the pages from the UI's development server (with live reload) instead
// of the embedded assets: ZEDUV_DEV_SERVER_URL names it, for example "http://localhost:1420".
// Returns its origin, or nothing when unset or not an http(s) address.
std::optional<std::string> dev_server_origin() {
    const char* value = std::getenv("ZEDUV_DEV_SERVER_URL");
    if (!value || !*value) return std::nullopt;
    GUri* uri = g_uri_parse(value, G_URI_FLAGS_NONE, nullptr);
    std::optional<std::string> origin;
    if (uri && g_uri_get_host(uri) &&
        (g_strcmp0(g_uri_get_scheme(uri), "http") == 0 || g_strcmp0(g_uri_get_scheme(uri), "https") == 0)) {
        origin = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
        if (g_uri_get_port(uri) > 0) origin = *origin + ":" + std::to_string(g_uri_get_port(uri));
    } else {
        log::warn(kTarget, "ZEDUV_DEV_SERVER_URL is not an http address: {}", value);
    }
    if (uri) g_uri_unref(uri);
    return origin;
}
#endif

}  // namespace

void App::Impl::choose_page_origin() {
#ifndef NDEBUG
    if (auto dev = dev_server_origin()) {
        page_origin = *dev;
        log::info(kTarget, "loading the pages from the development server {}", page_origin);
    }
#endif
}

void App::Impl::create_context() {
    // A view made again before the release after the last one: nothing to hand back.
    heap_trim.remove();
    // WebKit is opened with the first view, not at start: an idle program carries none of it.
    if (auto opened = platform::webkit::load(); !opened)
        log::fatal(fmt::format("cannot show a window: {}", opened.error()));
    context = gobject::Ref<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    WebKitWebContext* ctx = context.get();
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(ctx, config.scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());
    // The frame schemes: secure (an app page may frame them) but not CORS-enabled, so nothing on
    // them can read the app's resources or be read by the app page.
    for (const auto& [name, handler] : config.frame_schemes) {
        auto* scheme = new FrameScheme{this, &handler};
        webkit_web_context_register_uri_scheme(ctx, name.c_str(), on_frame_scheme_request, scheme,
                                               [](gpointer p) { delete static_cast<FrameScheme*>(p); });
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    }
    context_signals.add(ctx, "download-started", on_download_started, this);

    settings = gobject::Ref<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
#ifdef ZEDUV_TEST_HOOKS
    // Test builds let WebDriver drive the real windows when the inspector server is set.
    if (std::getenv("WEBKIT_INSPECTOR_SERVER")) enable_automation();
    // Test builds can run the pages as on a machine without WebGL, to check their fallbacks.
    if (const char* off = std::getenv("ZEDUV_TEST_WEBGL_OFF"); off && std::string_view(off) == "1")
        webkit_settings_set_enable_webgl(settings.get(), FALSE);
#endif
}

void App::Impl::destroy_context() {
#ifdef ZEDUV_TEST_HOOKS
    forget_automation();
#endif
    context_signals.clear();
    page_collect.remove();
    settings.reset();
    context.reset();
    // The views' tear-down frees many megabytes in small blocks that malloc keeps for reuse; an
    // idle program will not reuse them for hours. Once WebKit has finished letting go (its
    // process ends within seconds), the free pages go back to the system, and so do the clean
    // pages of every library of the process and of the program itself (WebKit's and the GL
    // driver's, which the views touched, the most): they stay loaded, and what is used again is
    // mapped again from the page cache. On the main thread, as the drop requires.
    heap_trim = gobject::Source(g_timeout_add_seconds(
        10,
        [](gpointer data) -> gboolean {
            static_cast<App::Impl*>(data)->heap_trim.forget();
            ::malloc_trim(0);
            const std::size_t dropped = platform::lazy::drop_all_clean_library_pages();
            log::info(kTarget, "released the web views' memory ({} MiB of library pages)", dropped >> 20);
            return G_SOURCE_REMOVE;
        },
        this));
}

void App::Impl::collect_soon() {
    if (!context || page_collect.active()) return;
    // Once the hide is done, and not while another window shows or waits to (the breathing window
    // a card hides for): the collection would hold up its page. A window asked to show meanwhile
    // cancels it (see show_when_painted).
    page_collect = gobject::Source::once(std::chrono::milliseconds{0}, [this] {
        for (const auto& w : windows)
            if (w->is_visible()) return;
        WebKitWebView* view = first_view();
        if (!view) return;
        webkit_web_view_call_async_javascript_function(
            view, kCollectScript, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                gobject::Error error;
                const auto value = gobject::Ref<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, error.out()));
                if (error)
                    log::warn(kTarget, "the pages' garbage was not collected: {}", error.message_or("no reason given"));
            },
            nullptr);
    });
}

bool App::Impl::on_frame_scheme(std::string_view uri) const {
    for (const auto& [name, handler] : config.frame_schemes)
        if (uri.size() > name.size() && uri.starts_with(name) && uri[name.size()] == ':') return true;
    return false;
}

bool App::Impl::on_app_origin(std::string_view uri) const {
    const std::string_view origin = page_origin;
    return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() &&
                             (uri[origin.size()] == '/' || uri[origin.size()] == '?' || uri[origin.size()] == '#'));
}

}  // namespace platform::shell
