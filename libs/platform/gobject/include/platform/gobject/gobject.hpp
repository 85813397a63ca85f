#pragma once
// Small owners of GLib things, so that every reference is dropped, every GLib allocation freed
// and every signal handler and main-loop source removed exactly once, in destructors. Main thread
// only (the owners of plain allocations, `Error`, `Bytes` and `Chars`, on any thread).

#include <glib-object.h>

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
    Source(Source&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    Source& operator=(Source&& other) noexcept {
        if (this != &other) {
            remove();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() { remove(); }

    void remove() {
        if (id_) g_source_remove(std::exchange(id_, 0));
    }
    // The source ended by itself (its callback returned G_SOURCE_REMOVE): forget it.
    void forget() { id_ = 0; }
    bool active() const { return id_ != 0; }

private:
    guint id_ = 0;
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

}  // namespace platform::gobject
