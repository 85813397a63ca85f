#include "platform/shell/app.hpp"

#include "platform/async/runtime.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace platform::shell {

namespace {
std::atomic<std::thread::id> g_main_thread{};

struct Posted {
    std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
    auto* posted = static_cast<Posted*>(data);
    posted->fn();
    return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<Posted*>(data); }
}  // namespace

struct App::Impl {
    AppConfig config;
    GtkApplication* app = nullptr;
    App* owner = nullptr;
    guint sigint = 0, sigterm = 0;

    static void on_startup(GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Keep running without windows: the program lives in the tray.
        g_application_hold(G_APPLICATION(self->app));
        if (self->config.on_startup) self->config.on_startup(*self->owner);
    }
    static void on_activate(GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Activation is also how a second launch reaches this instance; it shows, focuses and
        // logs nothing, so only the first one counts.
        if (self->ready) return;
        self->ready = true;
        if (self->config.on_ready) self->config.on_ready(*self->owner);
    }
    static gboolean on_signal(gpointer data) {
        static_cast<Impl*>(data)->owner->quit();
        return G_SOURCE_CONTINUE;
    }
    bool ready = false;
};

App::App(AppConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    impl_->owner = this;
    g_main_thread = std::this_thread::get_id();
    impl_->app = gtk_application_new(impl_->config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(impl_->app, "startup", G_CALLBACK(Impl::on_startup), impl_.get());
    g_signal_connect(impl_->app, "activate", G_CALLBACK(Impl::on_activate), impl_.get());
    async::set_main_thread_poster([](std::function<void()> fn) {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
    });
}

App::~App() {
    async::set_main_thread_poster(nullptr);
    if (impl_->sigint) g_source_remove(impl_->sigint);
    if (impl_->sigterm) g_source_remove(impl_->sigterm);
    g_signal_handlers_disconnect_by_data(impl_->app, impl_.get());
    g_object_unref(impl_->app);
}

int App::run() {
    impl_->sigint = g_unix_signal_add(SIGINT, Impl::on_signal, impl_.get());
    impl_->sigterm = g_unix_signal_add(SIGTERM, Impl::on_signal, impl_.get());
    return g_application_run(G_APPLICATION(impl_->app), 0, nullptr);
}

void App::quit() {
    GApplication* app = G_APPLICATION(impl_->app);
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
