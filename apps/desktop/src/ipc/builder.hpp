#pragma once
// The command table and the event registry of the application, built once at the start of `run`.

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zeduv_lib::ipc {

// A value of the core that the pages start from, written into their bindings as a constant.
struct PageConstant {
    std::string name;
    // The bindings' name of its type.
    std::string type;
    std::string json;
};

struct Table {
    CommandTable commands;
    EventRegistry events;
    // Commands of the shell's plugins that the pages call ("plugin:<plugin>|<command>"), described
    // with the types of the command table; their handlers belong to the plugins.
    std::vector<Signature> plugin_commands;
    std::vector<PageConstant> constants;
#ifdef ZEDUV_TEST_HOOKS
    // Commands through which the system tests look inside; not in the pages' bindings.
    CommandTable test_commands;
#endif
};

// Every command and every event, in their registration order.
std::shared_ptr<Table> builder();

}  // namespace zeduv_lib::ipc
