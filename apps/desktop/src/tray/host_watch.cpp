/*
 * Tracks whether a panel can show the tray icon and reports when none can. The bus name watch
 * drives it: when the watcher's name gains an owner, the code subscribes to the host signal and
 * then reads the host property without blocking; when the name is lost, both are dropped and no
 * host is recorded. The signal and the answer feed one state, which logs only on a change.
 * Callbacks receive a raw State pointer, so a pending read has to be cancelled before that State
 * goes away.
 */
#include "tray/host_watch.hpp"

#include "platform/gobject/gobject.hpp"
#include "platform/log/log.hpp"
#include "tray/controller.hpp"

#include <gio/gio.h>

#include <optional>
#include <utility>

namespace zeduv_lib::tray {

namespace {

namespace gobject = platform::gobject;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

}  // namespace

struct HostWatch::State {
    enum class Seen { Unknown, Host, NoHost };

    guint name_watch = 0;
    gobject::Bus bus;  // while the watcher's name is owned
    gobject::Subscription host_signal;
    std::optional<gobject::Cancellable> asking;  // the pending property read
    Seen seen = Seen::Unknown;
    std::function<void()> missing;  // run once, the first time no host is seen

    // Logs a change of what the desktop offers: a warning when the icon cannot be shown, a line
    // when it can again after one was missing.
    void set(Seen now, const char* why) {
        // Going from Unknown to Host logs nothing, Host to NoHost gives the warning, and NoHost
        // back to Host gives the info line.
        if (now == seen) return;
        const Seen before = seen;
        seen = now;
        if (now == Seen::NoHost) {
            platform::log::warn(kTarget,
                                "no StatusNotifier host on the session bus ({}): the tray icon is not shown until "
                                "a panel that shows StatusNotifier items runs; on GNOME, install and enable "
                                "gnome-shell-extension-appindicator",
                                why);
            // The callback is emptied before it is called, so a later loss of the host only logs.
            if (auto tell = std::exchange(missing, nullptr)) tell();
        } else if (before == Seen::NoHost) {
            platform::log::info(kTarget, "a StatusNotifier host appeared: the tray icon is shown");
        }
    }

    void cancel_question() { asking.reset(); }

    void forget_bus() {
        cancel_question();
        host_signal.reset();
        bus.reset();
    }

    // Whether the watcher has a host: its property, read without blocking. A watcher that cannot
    // say is taken to have one.
    void ask_for_host() {
        // At most one read counts at a time, so an older answer cannot overwrite a newer one.
        cancel_question();
        asking.emplace();
        g_dbus_connection_call(bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, asking->get(), on_answer, this);
    }

    static void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
        gobject::Error error;
        const gobject::Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return;  // the watch stopped or asked again: `data` may be gone
        auto* self = static_cast<State*>(data);
        self->asking.reset();
        // Stays true on an error or on a value that is not a boolean, so only an explicit false
        // leads to NoHost.
        bool host = true;
        if (reply) {
            GVariant* inner = nullptr;
            g_variant_get(reply.get(), "(v)", &inner);
            const gobject::Variant value(inner);
            if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value.get());
        }
        self->set(host ? Seen::Host : Seen::NoHost, "a StatusNotifier watcher runs, but no panel registered with it");
    }

    static void on_host_registered(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                   gpointer data) {
        auto* self = static_cast<State*>(data);
        // Without this, a false answer to a read sent before the panel registered could undo the
        // Host set next.
        self->cancel_question();
        self->set(Seen::Host, "");
    }

    static void on_appeared(GDBusConnection* connection, const char*, const char* owner, gpointer data) {
        auto* self = static_cast<State*>(data);
        self->forget_bus();
        self->bus = gobject::Bus::share(connection);
        // Subscribed before asking, so a panel that registers between the two steps is still
        // noticed. Matching on owner limits the signal to the watcher that appeared.
        self->host_signal = gobject::Subscription(
            connection, g_dbus_connection_signal_subscribe(
                            connection, owner, kWatcherInterface, "StatusNotifierHostRegistered", kWatcherPath, nullptr,
                            G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, self, nullptr));
        self->ask_for_host();
    }

    // GIO also calls this when the name has no owner at the start or the session bus cannot be
    // reached, so the first NoHost can come from here.
    static void on_vanished(GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<State*>(data);
        self->forget_bus();
        self->set(Seen::NoHost, "no StatusNotifier watcher");
    }
};

HostWatch::HostWatch(std::function<void()> missing) : state_(std::make_unique<State>()) {
    state_->missing = std::move(missing);
    state_->name_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &State::on_appeared, &State::on_vanished, state_.get(), nullptr);
}

bool HostWatch::no_host() const { return state_->seen == State::Seen::NoHost; }

HostWatch::~HostWatch() {
    // The name watch ends first, so no new read or subscription starts. Then forget_bus cancels
    // the pending read, whose late on_answer returns on the cancelled error without touching
    // State.
    g_bus_unwatch_name(state_->name_watch);
    state_->forget_bus();
}

}  // namespace zeduv_lib::tray
