#include "scheduler/clock_watch.hpp"

#include <gio/gio.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gobject/gobject.hpp"
#include "platform/log/log.hpp"

namespace zeduv_lib::scheduler {

namespace {

namespace gobject = platform::gobject;

constexpr std::string_view kTarget = "zeduv_lib::scheduler::clock_watch";

}  // namespace

struct ClockWatch::Impl : std::enable_shared_from_this<Impl> {
    OnJump on_jump;
    boost::asio::posix::stream_descriptor clock_fd;
    std::mutex mutex;
    bool stopped = false;
    // The watch for wakes: the main thread's, asked for once. The subscription holds the bus.
    struct Sleep {
        gobject::Cancellable asking;  // the bus, then the name's owner, while asked for
        gobject::Subscription subscription;
    };
    std::unique_ptr<Sleep> sleep;

    Impl(boost::asio::any_io_executor executor, OnJump f) : on_jump(std::move(f)), clock_fd(executor) {}

    // Arms the timer at a moment far ahead on the wall clock; it fires early, with ECANCELED on
    // read, whenever the clock is set.
    bool arm() {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        itimerspec when{};
        when.it_value.tv_sec = now.tv_sec + 10L * 365 * 24 * 3600;
        return ::timerfd_settime(clock_fd.native_handle(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when,
                                 nullptr) == 0;
    }

    void start_clock() {
        const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd < 0) {
            platform::log::info(kTarget, "wall clock changes not watched: {}", std::strerror(errno));
            return;
        }
        clock_fd.assign(fd);
        if (!arm()) {
            platform::log::info(kTarget, "wall clock changes not watched: {}", std::strerror(errno));
            boost::system::error_code ignored;
            clock_fd.close(ignored);
            return;
        }
        wait_clock();
    }

    void wait_clock() {
        clock_fd.async_wait(boost::asio::posix::stream_descriptor::wait_read, [self = shared_from_this()](
                                                                                  const boost::system::error_code& ec) {
            if (ec) return;  // closed
            std::uint64_t expirations = 0;
            const bool set =
                ::read(self->clock_fd.native_handle(), &expirations, sizeof expirations) < 0 && errno == ECANCELED;
            if (!self->arm()) {
                platform::log::warn(kTarget, "wall clock changes no longer watched: {}", std::strerror(errno));
                return;
            }
            if (set) self->on_jump("the wall clock was set");
            self->wait_clock();
        });
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        gboolean going_to_sleep = TRUE;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
        g_variant_get(parameters, "(b)", &going_to_sleep);
        if (!going_to_sleep) static_cast<Impl*>(data)->on_jump("the system woke from sleep");
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        // `data` is a strong reference to the Impl, taken when the bus was asked for.
        auto* holder = static_cast<std::shared_ptr<Impl>*>(data);
        std::shared_ptr<Impl> self = std::move(*holder);
        delete holder;
        gobject::Error error;
        const auto bus = gobject::Bus::adopt(g_bus_get_finish(result, error.out()));
        if (!bus) {
            if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                platform::log::info(kTarget, "waking from sleep not watched: no system bus: {}",
                                    error.message_or("unknown error"));
            return;
        }
        std::lock_guard lock(self->mutex);
        if (self->stopped) return;
        // A shared bus connection ends the process when the bus goes away; this one must not.
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        self->sleep->subscription = gobject::Subscription(
            bus.get(),
            g_dbus_connection_signal_subscribe(bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                               "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, self.get(), nullptr));
        // GDBus delivers a signal of a named sender only once it has learnt who owns the name,
        // which it asks the bus after subscribing; until that answer a wake would be missed. The
        // bus answers a connection's calls in order, so once this one's answer is in, the
        // subscription hears.
        g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", g_variant_new("(s)", "org.freedesktop.login1"), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, self->sleep->asking.get(), &Impl::on_subscribed,
                               new std::shared_ptr<Impl>(self));
    }

    static void on_subscribed(GObject* bus, GAsyncResult* result, gpointer data) {
        // `data` is a strong reference to the Impl, taken when the call was made.
        std::unique_ptr<std::shared_ptr<Impl>> holder(static_cast<std::shared_ptr<Impl>*>(data));
        gobject::Error error;
        const gobject::Variant owner(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
        // No owner of the name yet (no logind) is no failure: its wakes are heard once it starts.
        const bool cancelled = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
        std::lock_guard lock((*holder)->mutex);
        if (cancelled || (*holder)->stopped) return;
        platform::log::info(kTarget, "watching for the system to wake from sleep");
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        boost::system::error_code ignored;
        clock_fd.close(ignored);
    }
};

ClockWatch::ClockWatch(boost::asio::any_io_executor executor, OnJump on_jump)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(on_jump))) {
    impl_->start_clock();
}

ClockWatch::~ClockWatch() {
    impl_->stop();
    // The watch for wakes is the main thread's (it would go with the process otherwise): what is
    // still asked is cancelled, the subscription ended and the bus let go, here.
    impl_->sleep.reset();
}

void ClockWatch::watch_sleep() {
    if (impl_->sleep) return;
    impl_->sleep = std::make_unique<Impl::Sleep>();
    g_bus_get(G_BUS_TYPE_SYSTEM, impl_->sleep->asking.get(), &Impl::on_bus, new std::shared_ptr<Impl>(impl_));
}

}  // namespace zeduv_lib::scheduler
