#include "ipc/command_table.hpp"
#include "ipc/events.hpp"

#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace zeduv_lib::ipc {

namespace {
constexpr std::string_view kTarget = "zeduv_lib::ipc";
}

std::string camel_case(std::string_view snake) {
    std::string out;
    bool upper = false;
    for (char c : snake) {
        if (c == '_') {
            upper = !out.empty();
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

std::string kebab_case(std::string_view type_name) {
    std::string out;
    for (char c : type_name) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!out.empty()) out.push_back('-');
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace detail {
std::string missing_state_text(std::string_view command, std::string_view type) {
    return fmt::format("state not managed for command `{}`: {}", command, type);
}
}  // namespace detail

void CommandTable::add(std::string name, Handler handler) {
    if (!handlers_.emplace(name, std::move(handler)).second) {
        throw std::logic_error(fmt::format("command {} is registered twice", name));
    }
}

bool CommandTable::handle(App& app, Invoke& call) const {
    auto it = handlers_.find(call.command);
    if (it == handlers_.end()) return false;
    it->second(app, call);
    return true;
}

// ---- events ------------------------------------------------------------------------------------

void EventRegistry::insert(std::type_index type, EventEntry entry) {
    for (const auto& e : entries_) {
        if (e.name == entry.name) throw std::logic_error(fmt::format("event {} is registered twice", entry.name));
    }
    by_type_.emplace(type, entries_.size());
    entries_.push_back(std::move(entry));
}

const std::string* EventRegistry::name_of(std::type_index type) const {
    auto it = by_type_.find(type);
    return it == by_type_.end() ? nullptr : &entries_[it->second].name;
}

void log_unreadable_payload(std::string_view event, std::string_view reason) {
    platform::log::warn(kTarget, "dropped a {} event whose payload does not read: {}", event, reason);
}

namespace detail {
const std::string& mounted_name(platform::shell::App& app, std::type_index type, std::string_view type_name) {
    const EventRegistry* registry = app.try_state<EventRegistry>();
    const std::string* name = registry ? registry->name_of(type) : nullptr;
    if (!name) platform::log::fatal(fmt::format("event {} is not registered", type_name));
    return *name;
}
}  // namespace detail

}  // namespace zeduv_lib::ipc
