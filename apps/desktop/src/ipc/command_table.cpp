/*
 * Turns argument names into the keys pages send, and stores and finds command handlers by exact
 * name.
 */
#include "ipc/command_table.hpp"

#include <cctype>

namespace zeduv_lib::ipc {

std::string camel_case(std::string_view snake) {
    std::string out;
    bool upper = false;
    for (char c : snake) {
        if (c == '_') {
            // A leading underscore is dropped without raising the next letter: "_delay_seconds"
            // gives "delaySeconds".
            upper = !out.empty();
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

namespace detail {
std::string missing_state_text(std::string_view command, const char* mangled_type) {
    return fmt::format("state not managed for command `{}`: {}", command, zeduv_lib::detail::type_name(mangled_type));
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
    // A task command moves the call into its coroutine, so the caller must not rely on its
    // contents afterwards.
    it->second(app, call);
    return true;
}

}  // namespace zeduv_lib::ipc
