#pragma once
// The events between the core and the pages. An event is named after its payload type: the
// kebab-case form of the type's name (`SettingsChanged` → "settings-changed"). Each payload type
// says its name with `static constexpr std::string_view kTypeName`; a unit payload (one that
// travels as null) also has `static constexpr bool kUnit = true`, and one that the pages send
// has `static constexpr bool kSentByPages = true`. A payload that wraps an older event's payload
// keeps that event's name with `static constexpr std::string_view kEventName`.
//
// The registry of the events is built with the command table and mounted into the state store
// first thing at start-up; emitting or hearing an event that is not registered there is a
// programming fault that ends the process.

#include "platform/json/json.hpp"
#include "platform/json/reflect.hpp"
#include "platform/shell/app.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace zeduv_lib::ipc {

// "CustomVisualizationChanged" → "custom-visualization-changed".
std::string kebab_case(std::string_view type_name);

template <class E>
concept UnitEvent = requires {
    E::kUnit;
};

template <class E>
concept SentByPages = requires {
    E::kSentByPages;
};

// The name of the event whose payload type is E.
template <class E>
std::string event_name() {
    if constexpr (requires { E::kEventName; }) return std::string(E::kEventName);
    else return kebab_case(E::kTypeName);
}

struct EventEntry {
    std::string name;
    // Absent for a unit payload (null).
    std::optional<platform::json::DataType> payload;
    // The pages send it (their bindings can emit it); otherwise only the core does.
    bool sent_by_pages = false;
};

class EventRegistry {
public:
    // Adds the event of payload type E; a name that is already there is a programming fault
    // (std::logic_error).
    template <class E>
    void add(platform::json::TypeCollection& types) {
        std::optional<platform::json::DataType> payload;
        if constexpr (!UnitEvent<E>) payload = platform::json::reflect<E>(types);
        insert(std::type_index(typeid(E)), EventEntry{event_name<E>(), std::move(payload), SentByPages<E>});
    }

    // The registered name of the event of payload type `type`, or null.
    const std::string* name_of(std::type_index type) const;
    const std::vector<EventEntry>& entries() const { return entries_; }

private:
    void insert(std::type_index type, EventEntry entry);
    std::vector<EventEntry> entries_;
    std::map<std::type_index, std::size_t> by_type_;
};

namespace detail {
// The name of the event E in the mounted registry; ends the process when it is not there.
const std::string& mounted_name(platform::shell::App& app, std::type_index type, std::string_view type_name);
void log_unreadable_payload(std::string_view event, std::string_view reason);

}  // namespace detail

namespace detail {
template <class E>
platform::shell::Event event_of(platform::shell::App& app, const E& payload) {
    platform::shell::Event event{.name = mounted_name(app, typeid(E), E::kTypeName)};
    if constexpr (!UnitEvent<E>) {
        event.payload = platform::json::to_value(payload);
        event.page_text = platform::json::to_text(payload);
    }
    return event;
}
}  // namespace detail

// Sends the event to the core's listeners and every window. Any thread.
template <class E>
void emit(platform::shell::App& app, const E& payload) {
    app.emit(detail::event_of(app, payload));
}

// The same, telling `delivery` whether the page of its window took the event (see App::emit).
template <class E>
void emit(platform::shell::App& app, const E& payload, platform::shell::Delivery delivery) {
    auto event = detail::event_of(app, payload);
    event.delivery = std::move(delivery);
    app.emit(std::move(event));
}

// Sends the event to one window (and the core's listeners). Any thread.
template <class E>
void emit_to(platform::shell::App& app, std::string label, const E& payload) {
    auto event = detail::event_of(app, payload);
    event.to = std::move(label);
    app.emit(std::move(event));
}

// Hears the event from the core or any page; a payload that does not read as E is logged and
// dropped. The handler runs on the main thread.
template <class E>
platform::shell::ListenerId listen(platform::shell::App& app, std::function<void(E)> handler) {
    const std::string& name = detail::mounted_name(app, typeid(E), E::kTypeName);
    return app.listen(name, [handler = std::move(handler), name](const nlohmann::json& payload) {
        if constexpr (UnitEvent<E>) {
            if (!payload.is_null()) return detail::log_unreadable_payload(name, "expected null");
            handler(E{});
        } else {
            auto value = platform::json::from_value<E>(payload);
            if (!value) return detail::log_unreadable_payload(name, value.error().message());
            handler(std::move(*value));
        }
    });
}

// What work on other threads may do with the application: send events, nothing else. Cheap to
// copy; any thread. The application outlives every task that holds one.
class EventSink {
public:
    explicit EventSink(platform::shell::App& app) : app_(&app) {}

    template <class E>
    void emit(const E& payload) const {
        ipc::emit(*app_, payload);
    }
    template <class E>
    void emit_to(std::string label, const E& payload) const {
        ipc::emit_to(*app_, std::move(label), payload);
    }

private:
    platform::shell::App* app_;
};

}  // namespace zeduv_lib::ipc
