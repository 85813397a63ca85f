#pragma once
// A command table and event registry as the program starts from and the pages' bindings are made
// from.

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"

#include "platform/json/reflect.hpp"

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
    // Types the pages read beyond those of the commands and events (the windows' labels).
    platform::json::TypeCollection page_types;
    // The label of every window, in the order of the window table.
    std::vector<std::string> window_labels;
#ifdef ZEDUV_TEST_HOOKS
    // Commands through which the system tests look inside; not in the pages' bindings.
    CommandTable test_commands;
#endif
};

}  // namespace zeduv_lib::ipc
