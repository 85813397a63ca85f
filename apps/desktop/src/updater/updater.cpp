#include "updater/updater.hpp"

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "state.hpp"
#include "updater/standin.hpp"

namespace zeduv_lib::updater {

void start(platform::shell::App& app) { provide<Updater>(app, std::make_shared<StandInUpdater>(app)); }

void quit(platform::shell::App& app) { service<Updater>(app)->quit(); }

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    using ipc::args;
    commands.on_main("updater_status", args(), &Updater::status);
    commands.as_task("updater_check", args(), &Updater::check,
                     " \"Check for updates\" in Settings. No popup: the user is looking at the card.");
    commands.as_task("updater_download", args(), &Updater::download);
    commands.as_task("updater_restart_to_update", args(), &Updater::restart_to_update,
                     " The one-click \"Restart to update\".");
    events.add<UpdateStatus>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::updater
