#pragma once
// The command table and the event registry of the application, built once at the start of `run`.

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"

#include <memory>

namespace zeduv_lib::ipc {

struct Table {
    CommandTable commands;
    EventRegistry events;
#ifdef ZEDUV_TEST_HOOKS
    // Commands through which the system tests look inside; not in the pages' bindings.
    CommandTable test_commands;
#endif
};

// Every command and every event, in their registration order.
std::shared_ptr<Table> builder();

}  // namespace zeduv_lib::ipc
