/*
 * Names events after their payload types and finds those names again at run time. Registration
 * fills two structures in step, a list of entries and a map from type to list position, and
 * name_of follows the map into the list. mounted_name does the same through the registry in the
 * state store, so the registry must be mounted before anything sends or hears an event.
 */
#include "ipc/events.hpp"

#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"

namespace zeduv_lib::ipc {

namespace {
constexpr std::string_view kTarget = "zeduv_lib::ipc";
}

std::string kebab_case(std::string_view type_name) {
    std::string out;
    for (char c : type_name) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            // The first character never gets a dash, while each later capital does, so a run is
            // split: "ABc" becomes "a-bc".
            if (!out.empty()) out.push_back('-');
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void EventRegistry::insert(std::type_index type, EventEntry entry) {
    for (const auto& e : entries_) {
        if (e.name == entry.name) throw std::logic_error(fmt::format("event {} is registered twice", entry.name));
    }
    // The size before the push is the index the new entry will have: with two entries held, the
    // third maps to 2.
    by_type_.emplace(type, entries_.size());
    entries_.push_back(std::move(entry));
}

const std::string* EventRegistry::name_of(std::type_index type) const {
    auto it = by_type_.find(type);
    return it == by_type_.end() ? nullptr : &entries_[it->second].name;
}

namespace detail {

void log_unreadable_payload(std::string_view event, std::string_view reason) {
    platform::log::warn(kTarget, "dropped a {} event whose payload does not read: {}", event, reason);
}

const std::string& mounted_name(platform::shell::App& app, std::type_index type, std::string_view type_name) {
    const EventRegistry* registry = app.try_state<EventRegistry>();
    const std::string* name = registry ? registry->name_of(type) : nullptr;
    if (!name) platform::log::fatal(fmt::format("event {} is not registered", type_name));
    return *name;
}

}  // namespace detail

}  // namespace zeduv_lib::ipc
