#include "shortcuts/shortcuts.hpp"

#include "ipc/command_table.hpp"
#include "shortcuts/standin.hpp"
#include "state.hpp"

namespace zeduv_lib::shortcuts {

void start(platform::shell::App& app) { provide<ShortcutsRunner>(app, std::make_shared<StandInShortcutsRunner>()); }

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry&) {
    commands.on_main("list_available_shortcuts", ipc::args(), &ShortcutsRunner::list_available);
}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::shortcuts
