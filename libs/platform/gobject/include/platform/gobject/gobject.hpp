#pragma once
// Small owners of GLib and GIO things, so that every reference is dropped, every GLib allocation freed
// and every signal handler and main-loop source removed exactly once, in destructors. Main thread
// only (the owners of plain allocations, `Error`, `Bytes` and `Chars`, on any thread).

#include <gio/gio.h>
#include <glib-object.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::gobject {

// One strong reference to a GObject.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static Ref adopt(T* object) {
        Ref r;
        r.object_ = object;
        return r;
    }
    // Adds a reference of its own.
    static Ref share(T* object) {
        if (object) g_object_ref(object);
        return adopt(object);
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }

    void reset() {
        if (object_) g_object_unref(std::exchange(object_, nullptr));
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// One connected signal handler. It holds a reference to the instance, so the disconnect never
// meets a finalised object, and disconnects and releases it when it goes.
class Connection {
public:
    Connection() = default;
    Connection(gpointer instance, const char* signal, GCallback callback, gpointer data)
        : instance_(G_OBJECT(g_object_ref(instance))), id_(g_signal_connect(instance, signal, callback, data)) {}
    Connection(Connection&& other) noexcept
        : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::exchange(other.instance_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect() {
        if (!instance_) return;
        if (id_) g_signal_handler_disconnect(instance_, id_);
        g_object_unref(std::exchange(instance_, nullptr));
        id_ = 0;
    }

private:
    GObject* instance_ = nullptr;
    gulong id_ = 0;
};

// The handlers one object connected; disconnected in reverse order of connection.
class Connections {
public:
    Connections() = default;
    Connections(Connections&&) noexcept = default;
    Connections& operator=(Connections&&) noexcept = default;
    ~Connections() { clear(); }

    template <class Callback>
    void add(gpointer instance, const char* signal, Callback callback, gpointer data) {
        list_.emplace_back(instance, signal, G_CALLBACK(callback), data);
    }
    void clear() {
        while (!list_.empty()) list_.pop_back();
    }

private:
    std::vector<Connection> list_;
};

// A main-loop source (timeout, idle, signal watch) removed when the owner goes.
class Source {
public:
    Source() = default;
    explicit Source(guint id) : id_(id) {}
    Source(Source&& other) noexcept { take(other); }
    Source& operator=(Source&& other) noexcept {
        if (this != &other) {
            remove();
            take(other);
        }
        return *this;
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() { remove(); }

    // Runs `fn` once, `delay` from now. The owner knows it ended before `fn` runs, so `fn` may arm
    // it again; removing the owner first means `fn` never runs.
    static Source once(std::chrono::milliseconds delay, std::function<void()> fn) {
        Source s;
        s.pending_ = new Pending{&s, std::move(fn)};
        s.id_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)),
                                   &Source::fire, s.pending_, &Source::drop);
        return s;
    }
    // Runs `fn` once, when the main loop is idle at `priority`; like `once`.
    static Source once_idle(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT_IDLE) {
        Source s;
        s.pending_ = new Pending{&s, std::move(fn)};
        s.id_ = g_idle_add_full(priority, &Source::fire, s.pending_, &Source::drop);
        return s;
    }

    void remove() {
        if (pending_) std::exchange(pending_, nullptr)->owner = nullptr;
        if (id_) g_source_remove(std::exchange(id_, 0));
    }
    // The source ended by itself (its callback returned G_SOURCE_REMOVE): forget it.
    void forget() {
        if (pending_) std::exchange(pending_, nullptr)->owner = nullptr;
        id_ = 0;
    }
    bool active() const { return id_ != 0; }

private:
    // What a one-shot source runs, and the owner to tell when it does (it follows the owner's moves).
    struct Pending {
        Source* owner;
        std::function<void()> fn;
    };
    static gboolean fire(gpointer data) {
        auto* p = static_cast<Pending*>(data);
        if (p->owner) p->owner->forget();
        p->fn();
        return G_SOURCE_REMOVE;
    }
    static void drop(gpointer data) { delete static_cast<Pending*>(data); }

    void take(Source& other) {
        id_ = std::exchange(other.id_, 0);
        pending_ = std::exchange(other.pending_, nullptr);
        if (pending_) pending_->owner = this;
    }

    guint id_ = 0;
    Pending* pending_ = nullptr;
};

namespace detail {
struct FreeError {
    void operator()(GError* error) const { g_error_free(error); }
};
struct FreeBytes {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct FreeChars {
    void operator()(gchar* text) const { g_free(text); }
};
struct FreeVariant {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
}  // namespace detail

// A GError the caller owns (filled in through `out_error`).
class Error {
public:
    // The place a GLib call writes its error into.
    GError** out() { return &error_; }
    ~Error() { reset(); }
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    void reset() {
        if (error_) detail::FreeError{}(std::exchange(error_, nullptr));
    }
    GError* get() const { return error_; }
    explicit operator bool() const { return error_ != nullptr; }
    // The error's message, or `fallback` when there is none.
    std::string message_or(std::string_view fallback) const {
        return error_ && error_->message ? std::string(error_->message) : std::string(fallback);
    }

private:
    GError* error_ = nullptr;
};

// A GBytes reference the caller owns.
using Bytes = std::unique_ptr<GBytes, detail::FreeBytes>;
// A string GLib allocated for the caller.
using Chars = std::unique_ptr<gchar, detail::FreeChars>;
// A GVariant reference the caller owns (a "transfer full" result, never a floating one).
using Variant = std::unique_ptr<GVariant, detail::FreeVariant>;

// A D-Bus connection the caller holds a reference to.
using Bus = Ref<GDBusConnection>;

// One signal subscription on a D-Bus connection: it holds the connection, and unsubscribes
// before letting it go.
class Subscription {
public:
    Subscription() = default;
    Subscription(GDBusConnection* bus, guint id) : bus_(Bus::share(bus)), id_(id) {}
    Subscription(Subscription&& other) noexcept : bus_(std::move(other.bus_)), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            bus_ = std::move(other.bus_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (id_ && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), id_);
        id_ = 0;
        bus_.reset();
    }

private:
    Bus bus_;
    guint id_ = 0;
};

// A cancellable that is cancelled when its owner lets it go: what it guards ends with the owner.
class Cancellable {
public:
    Cancellable() : object_(Ref<GCancellable>::adopt(g_cancellable_new())) {}
    Cancellable(Cancellable&&) noexcept = default;
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            object_ = std::move(other.object_);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    void cancel() {
        if (object_) g_cancellable_cancel(object_.get());
    }
    GCancellable* get() const { return object_.get(); }

private:
    Ref<GCancellable> object_;
};

}  // namespace platform::gobject
