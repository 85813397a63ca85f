#pragma once
// The state store as the program uses it. Long-lived objects are stored once, by start-up, and
// live as long as the application. An interface (a class with virtual functions) is stored as a
// `Service<I>`, provided once by start-up before anything reads it; anything else is stored as
// itself. A missing object, or an interface provided twice, is a programming fault: the process
// ends naming the type.

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/shell/app.hpp"
#include "state/service.hpp"

namespace zeduv_lib {

// How a type is held in the state store.
template <class T>
inline constexpr bool kIsService = std::is_polymorphic_v<T>;

namespace detail {
// Ends the process: "state not managed: {type}".
[[noreturn]] void missing_state(const char* mangled_type);
// Ends the process: "state already managed: {type}".
[[noreturn]] void state_already_managed(const char* mangled_type);
// The readable name of a type.
std::string type_name(const char* mangled_type);
}  // namespace detail

// The stored object of type T (the current implementation for an interface), or null.
template <class T>
std::shared_ptr<T> try_stored(platform::shell::App& app) {
    if constexpr (kIsService<T>) {
        auto* service = app.try_state<Service<T>>();
        return service ? service->get() : nullptr;
    } else {
        T* object = app.try_state<T>();
        // The store owns the object for the life of the application.
        return object ? std::shared_ptr<T>(std::shared_ptr<T>(), object) : nullptr;
    }
}

// The stored object of type T (not an interface: see `service`); a missing one ends the process.
template <class T>
T& stored(platform::shell::App& app) {
    static_assert(!kIsService<T>, "an interface is reached through service<I>()");
    T* object = app.try_state<T>();
    if (!object) detail::missing_state(typeid(T).name());
    return *object;
}

// The current implementation of interface I; a missing one ends the process.
template <class I>
std::shared_ptr<I> service(platform::shell::App& app) {
    static_assert(kIsService<I>);
    auto impl = try_stored<I>(app);
    if (!impl) detail::missing_state(typeid(I).name());
    return impl;
}

// Stores `impl` as the implementation of interface I; an interface is provided once.
template <class I>
void provide(platform::shell::App& app, std::shared_ptr<I> impl) {
    static_assert(kIsService<I>);
    if (!app.manage(Service<I>(std::move(impl)))) detail::state_already_managed(typeid(I).name());
}

}  // namespace zeduv_lib
