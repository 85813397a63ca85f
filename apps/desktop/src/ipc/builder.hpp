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

// Every command and every event, in their registration order.
std::shared_ptr<Table> builder();

// The settings commands and the library commands, registered in their own files.
void register_settings_commands(CommandTable& commands);
void register_library_commands(CommandTable& commands);

}  // namespace zeduv_lib::ipc
