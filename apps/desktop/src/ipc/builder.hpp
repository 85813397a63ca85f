#pragma once
// The command table and the event registry of the application, built once at the start of `run`.

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"

#include <memory>

namespace zeduv_lib::ipc {

struct Table {
    CommandTable commands;
    EventRegistry events;
};

// The 38 commands and the 12 events, in their registration order.
std::shared_ptr<Table> builder();

// The settings commands (5, 6) and the library commands (14 to 24), registered in their own files.
void register_settings_commands(CommandTable& commands);
void register_library_commands(CommandTable& commands);

}  // namespace zeduv_lib::ipc
