/*
 * Assembles the one table that describes everything the pages can call or listen to. Two commands
 * of the scheduler and two small local ones are registered directly; the other subsystems add
 * their own commands and events through the same two references. Once they have, the table gets
 * the plugin's page commands, the window labels and the default settings. Builds with test hooks
 * also fill a separate command table.
 */
#include "commands.hpp"

#include "custom_visualizations/custom_visualizations.hpp"
#include "data/library.hpp"
#include "display_info/display_info.hpp"
#include "distribution.hpp"
#include "mcp/mcp.hpp"
#include "notifications/notification.hpp"
#include "onboarding.hpp"
#include "page_state/page_state.hpp"
#include "platform/json/json.hpp"
#include "scheduler/prompt_commands.hpp"
#include "scheduler/scheduler.hpp"
#include "settings/app_host.hpp"
#include "settings/settings.hpp"
#include "shortcuts/shortcuts.hpp"
#include "statistics/statistics.hpp"
#include "system_monitor/system_monitor.hpp"
#include "updater/app_host.hpp"
#include "updater/updater.hpp"
#include "windows/app_window.hpp"

namespace zeduv_lib {

namespace {
// Saving a file to the Downloads folder exists only in development builds.
std::expected<std::string, std::string> dev_save_to_downloads(std::string, std::string) {
    // Fails whatever it is given, so the command stays in the table and a caller gets an error
    // text.
    return std::unexpected("only available in dev builds");
}

// The answer depends on whether the updater's host reports an update server, asked anew at each
// call.
distribution::DistributionPlatform distribution_platform() {
    return distribution::get_distribution_platform(updater::AppUpdaterHost::has_update_server());
}
}  // namespace

std::shared_ptr<ipc::Table> build_commands() {
    using ipc::args;
    auto table = std::make_shared<ipc::Table>();
    // Both references point into the table that is returned, so what the modules register needs no
    // copying at the end.
    ipc::CommandTable& c = table->commands;
    ipc::EventRegistry& e = table->events;

    // The names in args stand for the handler's parameters in order, so the two must be changed
    // together.
    c.on_main("close_prompt", args("window"), &scheduler::close_prompt);
    c.on_main("snooze_prompt", args("delay_seconds"), &scheduler::snooze_prompt);
    scheduler::register_commands(c, e);
    notifications::register_commands(c, e);
    settings::register_commands(c, e);
    c.on_main("dev_save_to_downloads", args("file_name", "data_base64"), &dev_save_to_downloads,
              " Dev builds only: writes a base64 file to the system Downloads folder, for\n"
              " the visualization preview's snapshot button. Returns the saved path.");
    c.on_main("get_distribution_platform", args(), &distribution_platform);
    updater::register_commands(c, e);
    onboarding::register_commands(c, e);
    shortcuts::register_commands(c, e);
    data::register_commands(c, e);
    custom_visualizations::register_commands(c, e);
    statistics::register_commands(c, e);
    page_state::register_commands(c, e);

    // Takes the type registry of the ordinary commands, so this comes after the registrations that
    // use it.
    table->plugin_commands = mcp::page_commands(c.types());
    // The labels of the windows, for the page root.
    platform::json::reflect<windows::WindowLabel>(table->page_types);
    // Labels follow the order of the window table's rows.
    for (const auto& row : windows::kWindows) table->window_labels.emplace_back(row.label);
    // What a fresh profile reads, for the pages' tests and stand-ins.
    table->constants.push_back({"defaultSettings", "Settings", platform::json::to_text(settings::Settings{})});

#ifdef ZEDUV_TEST_HOOKS
    // Test commands go into their own table, which leaves the ordinary one with the same commands
    // whether or not the hooks are compiled in.
    ipc::CommandTable& t = table->test_commands;
    scheduler::register_test_commands(t);
    data::register_test_commands(t);
    notifications::register_test_commands(t);
    custom_visualizations::register_test_commands(t);
    system_monitor::register_test_commands(t);
    mcp::register_test_commands(t);
    display_info::register_test_commands(t);
    statistics::register_test_commands(t);
#endif
    return table;
}

}  // namespace zeduv_lib
