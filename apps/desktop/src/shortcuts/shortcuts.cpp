#include "shortcuts/shortcuts.hpp"

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "platform/shell/on_main.hpp"
#include "scheduler/reminder.hpp"
#include "settings/app_host.hpp"
#include "shortcuts/runner.hpp"
#include "state/state.hpp"

namespace zeduv_lib::shortcuts {

namespace {

using platform::shell::App;
using Listing = std::expected<std::vector<Shortcut>, std::string>;

class ToolShortcutsRunner final : public ShortcutsRunner {
public:
    boost::asio::awaitable<Listing> list_available() override {
        // The tool is started on the main thread and answers there once it has ended.
        auto listing = platform::shell::on_main<Listing>(
            [](platform::shell::MainAnswer<Listing> answer) { list_available_shortcuts(answer); });
        auto listed = co_await std::move(listing);
        if (!listed) co_return std::unexpected(std::string("the program is quitting"));
        co_return std::move(*listed);
    }
};

// Runs the shortcuts of one moment with the list bound in the live settings at its start.
void run_moment(App& app, bool triggered, scheduler::Reminder reminder) {
    run_shortcuts_for_current_settings(settings::AppSettingsHost(app).live(), moment_of(triggered, reminder));
}

}  // namespace

void start(App& app) {
    provide<ShortcutsRunner>(app, std::make_shared<ToolShortcutsRunner>());
    ipc::listen<scheduler::ReminderTriggered>(
        app, [&app](scheduler::ReminderTriggered e) { run_moment(app, true, e.reminder); });
    ipc::listen<scheduler::ReminderClosed>(app,
                                           [&app](scheduler::ReminderClosed e) { run_moment(app, false, e.reminder); });
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry&) {
    commands.as_task("list_available_shortcuts", ipc::args(), &ShortcutsRunner::list_available);
}

}  // namespace zeduv_lib::shortcuts
