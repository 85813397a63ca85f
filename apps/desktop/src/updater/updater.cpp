#include "updater/updater.hpp"

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "platform/async/runtime.hpp"
#include "state/state.hpp"
#include "updater/app_host.hpp"

#include <cstdlib>

namespace zeduv_lib::updater {

namespace {

namespace asio = boost::asio;
using ipc::State;

UpdateStatus updater_status(State<Updater> updater) { return updater->status(); }

// Both are declared to the pages as answering nothing or an error text; the outcome itself
// reaches them as "update-status".
asio::awaitable<std::expected<void, std::string>> updater_check(State<Updater> updater) {
    co_await updater->check(false);
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> updater_download(State<Updater> updater) {
    co_await updater->download(false);
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> updater_restart_to_update(State<Updater> updater) {
    co_return co_await updater->install(true);
}

}  // namespace

void start(platform::shell::App& app) {
    auto& runtime = *stored<std::shared_ptr<platform::async::Runtime>>(app);
    auto first_check = Updater::kFirstCheck;
#ifdef ZEDUV_TEST_HOOKS
    // Test builds: a system test that drives the updater by hand keeps the loop out of its way.
    if (const char* seconds = std::getenv("ZEDUV_TEST_UPDATE_FIRST_CHECK_SECONDS"); seconds && *seconds)
        first_check = std::chrono::seconds(std::atol(seconds));
#endif
    app.manage(Updater(std::make_shared<AppUpdaterHost>(app, runtime), first_check));
    // A build without an update server never checks by itself; its updates come with the system.
    if (!AppUpdaterHost::has_update_server()) return;
    runtime.spawn([](Updater updater) -> asio::awaitable<void> { co_await updater.run(); }(stored<Updater>(app)),
                  "updater loop");
}

void quit(platform::shell::App& app) {
    if (auto* updater = app.try_state<Updater>()) updater->quit();
    else app.quit();
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    using ipc::args;
    commands.on_main("updater_status", args(), &updater_status);
    commands.as_task("updater_check", args(), &updater_check,
                     " \"Check for updates\" in Settings. No popup: the user is looking at the card.");
    commands.as_task("updater_download", args(), &updater_download);
    commands.as_task("updater_restart_to_update", args(), &updater_restart_to_update,
                     " The one-click \"Restart to update\".");
    events.add<UpdateStatus>(commands.types());
}

}  // namespace zeduv_lib::updater
