#include "shortcuts/shortcuts.hpp"

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "platform/async/oneshot.hpp"
#include "scheduler/reminder.hpp"
#include "settings/app_host.hpp"
#include "shortcuts/runner.hpp"
#include "state.hpp"

namespace zeduv_lib::shortcuts {

namespace {

using platform::shell::App;
using Listing = std::expected<std::vector<Shortcut>, std::string>;

class ToolShortcutsRunner final : public ShortcutsRunner {
public:
    boost::asio::awaitable<Listing> list_available() override {
        auto [sender, receiver] = platform::async::oneshot<Listing>();
        auto answer = std::make_shared<platform::async::OneShotSender<Listing>>(std::move(sender));
        const bool taken = platform::shell::try_post_to_main(
            [answer] { list_available_shortcuts([answer](Listing listed) { answer->send(std::move(listed)); }); });
        answer.reset();
        auto listed = co_await receiver.recv();
        if (!taken || !listed) co_return std::unexpected(std::string("the program is quitting"));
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
