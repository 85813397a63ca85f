#pragma once
// A page's streaming channel as a command argument, typed by the messages it carries.

#include <type_traits>

#include "platform/json/json.hpp"
#include "platform/shell/ipc.hpp"

namespace zeduv_lib::ipc {

// Sends messages of type T to the page that passed the channel. Cheap to copy; any thread.
template <class T>
struct TypedChannel {
    platform::shell::Channel channel;
    // Written as JSON text, members in declaration order. False when the page has reloaded or gone.
    bool send(const T& message) const { return channel.send_text(platform::json::to_text(message)); }
};

template <class T>
struct is_channel : std::false_type {};
template <class T>
struct is_channel<TypedChannel<T>> : std::true_type {
    using message = T;
};

}  // namespace zeduv_lib::ipc
