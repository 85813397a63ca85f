/*
 * Turns a forced or desktop-chosen theme into GTK's dark preference. set() stores the choice and
 * shows it at once; the first call without a theme also opens a session bus connection, subscribes
 * to the portal's change signal and asks for the current scheme. A GLib watch on the bus socket
 * brings in replies and signals for on_read and on_message. Both end in desktop_scheme(), which
 * updates the display unless a theme is forced. The C callbacks get the shared Impl as a raw
 * pointer.
 */
#include "settings/theme.hpp"

#include <dbus/dbus.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cassert>
#include <cstring>

#include "platform/gobject/gobject.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"

namespace zeduv_lib::settings {

namespace {
constexpr std::string_view kThemeTarget = "zeduv_lib::settings::theme";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The colour scheme in a variant, however deeply the portal wrapped it: 1 prefers dark, 2 prefers
// light, 0 has no preference.
std::optional<std::uint32_t> read_scheme(DBusMessageIter* iter) {
    // Each pass peels one variant, so at most three layers around the number are read. For a
    // variant holding a variant holding 1, two passes recurse and the third returns 1. A different
    // type, or an iterator with nothing left, gives no value.
    for (int depth = 0; depth < 4; ++depth) {
        const int type = dbus_message_iter_get_arg_type(iter);
        if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(iter, &value);
            return value;
        }
        if (type != DBUS_TYPE_VARIANT) return std::nullopt;
        DBusMessageIter inner;
        dbus_message_iter_recurse(iter, &inner);
        *iter = inner;
    }
    return std::nullopt;
}
}  // namespace

struct ThemeController::Impl {
    std::optional<Theme> forced{Theme::Dark};
    bool desktop_dark = false;
    bool following = false;  // the portal connection is up
    DBusConnection* bus = nullptr;
    platform::gobject::Source watch;
    platform::gobject::Source idle;

    ~Impl() {
        // Nothing reads the connection once it closes.
        idle.remove();
        watch.remove();
        // The filter is found by the same function and data pointer it was added with. The
        // connection is private, so it has to be closed before its last reference goes.
        if (bus) {
            dbus_connection_remove_filter(bus, &Impl::on_message, this);
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }

    void show() const {
        const bool dark = forced ? *forced == Theme::Dark : desktop_dark;
        if (auto* settings = gtk_settings_get_default())
            g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
        platform::log::debug(kThemeTarget, "theme {} ({})", dark ? "dark" : "light", forced ? "set" : "desktop");
    }

    void desktop_scheme(std::uint32_t scheme) {
        // Both 0 and 2 count as light. The value is stored even while a theme is forced, so
        // releasing that theme shows the latest known desktop scheme.
        desktop_dark = scheme == 1;
        if (!forced) show();
    }

    // Connects to the session bus once, listens for changes of the colour scheme and asks for its
    // current value; the answers arrive through the main loop.
    void follow_desktop() {
        if (following) return;
        // Set before connecting, so later calls do not repeat a failed attempt; desktop_dark then
        // stays false and the desktop choice shows as light.
        following = true;
        DBusError error;
        dbus_error_init(&error);
        bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        if (!bus) {
            platform::log::warn(kThemeTarget, "cannot follow the desktop's colour scheme: {}",
                                error.message ? error.message : "no session bus");
            dbus_error_free(&error);
            return;
        }
        // libdbus ends the process when a bus connection drops unless this is turned off.
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        dbus_connection_add_filter(bus, &Impl::on_message, this, nullptr);
        // With no error argument this does not wait for the bus. The match goes out before the
        // Read call, so a change made between the two is still signalled.
        dbus_bus_add_match(bus,
                           "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                           "path='/org/freedesktop/portal/desktop',arg0='org.freedesktop.appearance',"
                           "arg1='color-scheme'",
                           nullptr);
        DBusMessage* call = dbus_message_new_method_call(kPortalName, kPortalPath, kSettingsInterface, "Read");
        const char* ns = kAppearance;
        const char* key = kColorScheme;
        dbus_message_append_args(call, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
        DBusPendingCall* pending = nullptr;
        // pending stays null when the connection is already closed. Otherwise the connection keeps
        // its own reference until the reply, so ours can go once the callback is set.
        if (dbus_connection_send_with_reply(bus, call, &pending, 5000) && pending) {
            dbus_pending_call_set_notify(pending, &Impl::on_read, this, nullptr);
            dbus_pending_call_unref(pending);
        }
        dbus_message_unref(call);
        dbus_connection_flush(bus);
        int fd = -1;
        if (dbus_connection_get_unix_fd(bus, &fd))
            watch = platform::gobject::Source(
                g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &Impl::on_readable, this));
        // Messages read while connecting wait in the queue without making the socket readable.
        idle = platform::gobject::Source::once_idle([this] { dispatch(); }, G_PRIORITY_DEFAULT_IDLE);
    }

    void dispatch() {
        // Each call handles one message. The queue is drained because messages already taken off
        // the socket do not wake the watch again.
        while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
        }
    }

    static gboolean on_readable(gint, GIOCondition condition, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const bool open = dbus_connection_read_write(self->bus, 0);
        self->dispatch();
        if (!open || !dbus_connection_get_is_connected(self->bus) || (condition & (G_IO_HUP | G_IO_ERR))) {
            // Returning G_SOURCE_REMOVE makes GLib destroy the source, so the handle lets go of it
            // first and does not remove it a second time.
            self->watch.forget();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    static void on_read(DBusPendingCall* pending, void* data) {
        auto* self = static_cast<Impl*>(data);
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        if (!reply) return;
        if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
            platform::log::debug(kThemeTarget, "no colour scheme from the desktop: {}",
                                 dbus_message_get_error_name(reply));
        } else {
            DBusMessageIter iter;
            if (dbus_message_iter_init(reply, &iter))
                if (auto scheme = read_scheme(&iter)) self->desktop_scheme(*scheme);
        }
        dbus_message_unref(reply);
    }

    static DBusHandlerResult on_message(DBusConnection*, DBusMessage* message, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!dbus_message_is_signal(message, kSettingsInterface, "SettingChanged"))
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        DBusMessageIter iter;
        if (!dbus_message_iter_init(message, &iter)) return DBUS_HANDLER_RESULT_HANDLED;
        const char* ns = nullptr;
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return DBUS_HANDLER_RESULT_HANDLED;
        dbus_message_iter_get_basic(&iter, &ns);
        if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING)
            return DBUS_HANDLER_RESULT_HANDLED;
        dbus_message_iter_get_basic(&iter, &key);
        // The last test also moves the iterator from the key to the value, so read_scheme starts
        // at the third argument. ns and key point into the message and are not freed.
        if (std::strcmp(ns, kAppearance) != 0 || std::strcmp(key, kColorScheme) != 0 || !dbus_message_iter_next(&iter))
            return DBUS_HANDLER_RESULT_HANDLED;
        if (auto scheme = read_scheme(&iter)) self->desktop_scheme(*scheme);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
};

ThemeController::ThemeController() : impl_(std::make_unique<Impl>()) {}
ThemeController::~ThemeController() = default;

void ThemeController::set(std::optional<Theme> theme) {
    assert(platform::shell::is_main_thread());
    impl_->forced = theme;
    // On the first call the portal has not answered yet, so show() picks light; an answer of 1
    // later sets desktop_dark and switches to dark.
    if (!theme) impl_->follow_desktop();
    impl_->show();
}

}  // namespace zeduv_lib::settings
