#pragma once
// The runner of the user's shortcuts (the external `shortcuts` tool): it lists the shortcuts the
// tool offers and runs the configured ones when a reminder window shows or closes. The state
// store holds it as `Service<ShortcutsRunner>`; `start` stores it and starts its listeners.

#include "zeduv_data/settings/shortcuts.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <vector>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::shortcuts {

using zeduv_data::settings::Shortcut;

class ShortcutsRunner {
public:
    virtual ~ShortcutsRunner() = default;
    // `list_available_shortcuts`: the shortcuts the tool offers, or why it could not be asked.
    // The tool is waited for on the main loop, so a tool that never ends blocks no thread.
    virtual boost::asio::awaitable<std::expected<std::vector<Shortcut>, std::string>> list_available() = 0;
};

// Stores the runner and starts listening to "reminder-triggered" and "reminder-closed". Main
// thread, once.
void start(platform::shell::App& app);

// `list_available_shortcuts`.
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

}  // namespace zeduv_lib::shortcuts
