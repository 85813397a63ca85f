/*
 * Fills one table with the commands pages can call, the events and the constants for their
 * bindings. Each module adds its own entries to the shared command table and event registry, and
 * the order of these calls becomes the order in the generated bindings. A command name registered
 * twice throws std::logic_error here, at start-up.
 */
#include "ipc/builder.hpp"

#include "custom_visualizations/custom_visualizations.hpp"
#include "data/library.hpp"
#include "display_info/display_info.hpp"
#include "distribution.hpp"
#include "mcp/mcp.hpp"
#include "notifications/notification.hpp"
#include "onboarding.hpp"
#include "page_state/page_state.hpp"
#include "platform/json/json.hpp"
#include "scheduler/scheduler.hpp"
#include "settings/app_host.hpp"
#include "settings/settings.hpp"
#include "shortcuts/shortcuts.hpp"
#include "statistics/statistics.hpp"
#include "system_monitor/system_monitor.hpp"
#include "updater/app_host.hpp"
#include "updater/updater.hpp"
#include "windows/prompt_commands.hpp"

namespace zeduv_lib::ipc {

namespace {
// Takes no parameters, so the update-server flag comes from the core; registered directly, the
// bool would be read as an argument from the page.
distribution::DistributionPlatform distribution_platform() {
    return distribution::get_distribution_platform(updater::AppUpdaterHost::has_update_server());
}
}  // namespace

std::shared_ptr<Table> builder() {
    // Handlers of task commands keep a pointer to their CommandTable, so the table is built in its
    // final place on the heap and must not be copied or moved afterwards.
    auto table = std::make_shared<Table>();
    CommandTable& c = table->commands;
    EventRegistry& e = table->events;

    c.on_main("close_prompt", args("window"), &close_prompt);
    c.on_main("snooze_prompt", args("delay_seconds"), &snooze_prompt);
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

    // Uses the command table's own type collection, from which the bindings take their
    // declarations.
    table->plugin_commands = mcp::page_commands(c.types());
    // What a fresh profile reads, for the pages' tests and stand-ins.
    table->constants.push_back({"defaultSettings", "Settings", platform::json::to_text(settings::Settings{})});

#ifdef ZEDUV_TEST_HOOKS
    // A separate table with its own run time pointer: a task command in it is rejected until
    // set_runtime is called on this table too.
    CommandTable& t = table->test_commands;
    scheduler::register_test_commands(t);
    data::register_test_commands(t);
    notifications::register_test_commands(t);
    custom_visualizations::register_test_commands(t);
    system_monitor::register_test_commands(t);
    mcp::register_test_commands(t);
    display_info::register_test_commands(t);
#endif
    return table;
}

}  // namespace zeduv_lib::ipc
