// Application life: the GtkApplication (one primary instance per identifier), its start-up,
// activation and shutdown, SIGINT/SIGTERM, the work other threads post to the main loop, and
// the public face of App.
#include "app_impl.hpp"
#include "display_backend.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <atomic>
#include <cassert>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>
#include <unordered_set>

namespace platform::shell {

namespace {

std::atomic<std::thread::id> g_main_thread{};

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

// The work queued for the main loop. While no App exists, work runs at once on the caller's
// thread; while one exists, it is queued as idle sources; once its loop has ended, nothing more
// is taken and what was still queued is dropped unrun.
class MainQueue {
public:
    enum class State { NoLoop, Open, Closed };

    bool post(std::function<void()> fn) {
        std::unique_lock lock(mutex_);
        if (state_ == State::NoLoop) {
            lock.unlock();
            fn();
            return true;
        }
        if (state_ == State::Closed) {
            lock.unlock();
            return false;  // `fn` goes here, outside the lock
        }
        auto* task = new Task{this, std::move(fn), 0};
        // The lock is held until the id is known: the task may run on the main thread at once.
        task->id = g_idle_add_full(G_PRIORITY_DEFAULT, run, task, drop);
        queued_.insert(task->id);
        return true;
    }

    void open() {
        std::lock_guard lock(mutex_);
        state_ = State::Open;
    }

    // Ends taking work and drops what is queued. Main thread.
    void close(State next) {
        std::unordered_set<guint> queued;
        {
            std::lock_guard lock(mutex_);
            state_ = next;
            queued.swap(queued_);
        }
        for (guint id : queued) g_source_remove(id);
    }

private:
    struct Task {
        MainQueue* queue;
        std::function<void()> fn;
        guint id;
    };
    static gboolean run(gpointer data) {
        auto* task = static_cast<Task*>(data);
        {
            std::lock_guard lock(task->queue->mutex_);
            task->queue->queued_.erase(task->id);
        }
        task->fn();
        return G_SOURCE_REMOVE;
    }
    static void drop(gpointer data) { delete static_cast<Task*>(data); }

    std::mutex mutex_;
    State state_ = State::NoLoop;
    std::unordered_set<guint> queued_;
};

MainQueue& main_queue() {
    static MainQueue queue;
    return queue;
}

}  // namespace

void detail::assert_main_thread() { assert(is_main_thread() && "shell objects are main-thread only"); }

// ---- application life ------------------------------------------------------------------------

App::Impl::Impl() : secret(make_secret()) {}

App::Impl::~Impl() = default;

void App::Impl::on_startup(GApplication*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->started = true;
    // Keep running without windows: the program lives in the tray.
    g_application_hold(G_APPLICATION(self->gtk_app.get()));
    if (self->config.on_startup) self->config.on_startup(*self->owner);
    self->log_backend();
    self->choose_page_origin();
    for (auto& plugin : self->plugins) {
        if (!plugin.setup) continue;
        if (auto done = plugin.setup(*self->owner); !done)
            log::fatal(fmt::format("Failed to setup app: error encountered during setup hook: {}", done.error()));
    }
}

void App::Impl::log_backend() const {
    GdkDisplay* display = gdk_display_get_default();
    const std::string_view name = display == nullptr                ? "none"
                                  : GDK_IS_X11_DISPLAY(display)     ? "x11"
                                  : GDK_IS_WAYLAND_DISPLAY(display) ? "wayland"
                                                                    : G_OBJECT_TYPE_NAME(display);
    log::info(detail::kTarget, "display backend {} ({})", name, backend_reason);
    // A Wayland client can neither place its windows nor keep them above others, and is never
    // told where they are.
    if (name == "wayland")
        log::info(detail::kTarget,
                  "on wayland the desktop decides where the windows go and whether they stay above others");
}

void App::Impl::on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Activation is also how a later launch reaches this instance: the program says what that does.
    if (self->ready) {
        if (self->config.on_launched_again) self->config.on_launched_again(*self->owner);
        return;
    }
    self->ready = true;
    self->create_windows();
    if (self->config.on_ready) self->config.on_ready(*self->owner);
}

void App::Impl::on_shutdown(GApplication*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (auto& plugin : self->plugins)
        if (plugin.on_exit) plugin.on_exit(*self->owner);
    self->destroy_windows();
}

// ---- App -------------------------------------------------------------------------------------

App::App(AppConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    impl_->owner = this;
    impl_->scheme_origin = impl_->config.scheme + "://localhost";
    impl_->page_origin = impl_->scheme_origin;
    g_main_thread = std::this_thread::get_id();
    // WebKit's watcher of the system's free memory wakes the program every second, more than half
    // of what the hidden windows cost while idle; the pages are small enough to do without it.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    // With the dma-buf renderer the web process sets up its GL path for every page at load, hidden
    // or not (about 28 MB written memory for the four windows). Without it, frames reach the
    // program through shared memory and WebGL keeps working in the breathing window.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // GDK sets up OpenGL when it opens the display (loading the GL driver, tens of megabytes of
    // it), though no window of the program draws with it: the web views draw in their own process.
    g_setenv("GDK_GL", "disable", FALSE);
    // Limited by the program itself, not through GDK_BACKEND, which the programs it starts (a
    // browser for a link) would inherit.
    const auto backend =
        detail::choose_backend(std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
    if (backend.only) gdk_set_allowed_backends(backend.only->c_str());
    impl_->backend_reason = backend.reason;
#ifdef ZEDUV_TEST_HOOKS
    // Test builds: WebDriver needs every page from the start; release waits can be shortened.
    if (const char* on = std::getenv("ZEDUV_TEST_VIEWS_AT_START"); on && std::string_view(on) == "1")
        impl_->views_at_start = true;
    if (const char* ms = std::getenv("ZEDUV_TEST_VIEW_RELEASE_MS"); ms && *ms)
        impl_->release_override = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
#endif
    impl_->gtk_app = gobject::Ref<GtkApplication>::adopt(
        gtk_application_new(impl_->config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GtkApplication* gtk_app = impl_->gtk_app.get();
    impl_->app_signals.add(gtk_app, "startup", Impl::on_startup, impl_.get());
    impl_->app_signals.add(gtk_app, "activate", Impl::on_activate, impl_.get());
    impl_->app_signals.add(gtk_app, "shutdown", Impl::on_shutdown, impl_.get());
    main_queue().open();
    async::set_main_thread_poster([](std::function<void()> fn) { main_queue().post(std::move(fn)); });
}

App::~App() {
    impl_->destroy_windows();
    async::set_main_thread_poster(nullptr);
    // Work queued for a loop that no longer runs is dropped; later work runs at once again.
    main_queue().close(MainQueue::State::NoLoop);
    impl_->sigint.remove();
    impl_->sigterm.remove();
    impl_->app_signals.clear();
    impl_->gtk_app.reset();
}

void App::add_plugin(Plugin plugin) { impl_->plugins.push_back(std::move(plugin)); }

int App::run() {
    auto on_signal = [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->owner->quit();
        return G_SOURCE_CONTINUE;
    };
    impl_->sigint = gobject::Source(g_unix_signal_add(SIGINT, on_signal, impl_.get()));
    impl_->sigterm = gobject::Source(g_unix_signal_add(SIGTERM, on_signal, impl_.get()));
    const int status = g_application_run(G_APPLICATION(impl_->gtk_app.get()), 0, nullptr);
    main_queue().close(MainQueue::State::Closed);
    if (restart_target()) impl_->release_name();
    return status;
}

void App::Impl::release_name() {
    // The bus name is what makes this the primary instance; the program started in its place must
    // find it free, so it is given up before this process is replaced.
    // Once the loop has ended GLib has usually unregistered the application already, which gives
    // the name up; then there is nothing left to do.
    GApplication* app = G_APPLICATION(gtk_app.get());
    if (!g_application_get_is_registered(app)) return;
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    if (!bus) return;
    gobject::Error error;
    const gobject::Variant reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", config.identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
    if (error) log::warn(detail::kTarget, "could not release the application name: {}", error.message_or(""));
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void App::restart(std::filesystem::path executable) {
    {
        std::lock_guard lock(impl_->restart_mutex);
        impl_->restart_target = std::move(executable);
    }
    quit();
}

std::optional<std::filesystem::path> App::restart_target() const {
    std::lock_guard lock(impl_->restart_mutex);
    return impl_->restart_target;
}

void App::quit() {
    if (impl_->config.on_quit) impl_->config.on_quit();
    // The source holds the application until it has run.
    using Held = gobject::Ref<GApplication>;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            g_application_quit(static_cast<Held*>(data)->get());
            return G_SOURCE_REMOVE;
        },
        new Held(Held::share(G_APPLICATION(impl_->gtk_app.get()))),
        [](gpointer data) { delete static_cast<Held*>(data); });
}

const std::string& App::identifier() const { return impl_->config.identifier; }
const AppConfig& App::config() const { return impl_->config; }

Window* App::window(std::string_view label) {
    detail::assert_main_thread();
    return impl_->find_window(label);
}

std::vector<Window*> App::windows() {
    detail::assert_main_thread();
    std::vector<Window*> out;
    for (auto& w : impl_->windows) out.push_back(w.get());
    return out;
}

std::expected<Window*, std::string> App::create_window(const WindowConfig& config) {
    detail::assert_main_thread();
    auto made = impl_->create_window(config);
    if (made) (*made)->warm();
    return made;
}

void App::create_window(WindowConfig config, std::function<void(std::expected<Window*, std::string>)> done) {
    auto shared_done = std::make_shared<decltype(done)>(std::move(done));
    const bool taken = try_post_to_main([impl = impl_.get(), config = std::move(config), shared_done] {
        auto result = impl->create_window(config);
        if (result) (*result)->warm();
        if (*shared_done) (*shared_done)(std::move(result));
    });
    if (!taken && *shared_done) (*shared_done)(std::unexpected(std::string("the main loop has ended")));
}

void App::emit(Event event) {
    // Held apart from the work, so that an event the loop does not take still reports.
    auto delivery = event.delivery ? std::make_shared<Delivery>(std::move(*event.delivery)) : nullptr;
    event.delivery.reset();
    const bool taken = try_post_to_main([impl = impl_.get(), event = std::move(event), delivery]() mutable {
        std::optional<Delivery> told;
        if (delivery) told = std::move(*delivery);
        impl->deliver_event(event.to, event.name, std::move(event.payload), std::move(event.page_text),
                            std::move(told));
    });
    if (!taken && delivery && delivery->report) delivery->report(false);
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

bool try_post_to_main(std::function<void()> fn) { return main_queue().post(std::move(fn)); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

}  // namespace platform::shell
