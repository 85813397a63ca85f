#include "scheduler/scheduler.hpp"

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "scheduler/standin.hpp"
#include "state.hpp"

namespace zeduv_lib::scheduler {

boost::asio::awaitable<std::expected<void, std::string>> start(platform::shell::App& app, settings::Settings) {
    provide<ReminderScheduler>(app, std::make_shared<StandInScheduler>(app));
    co_return std::expected<void, std::string>{};
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    using ipc::args;
    commands.on_main("scheduler_snapshot_subscribe", args("interval_ms", "on_snapshot"),
                     &ReminderScheduler::subscribe_snapshots,
                     " Stream metrona snapshots to `on_snapshot` every `interval_ms`.\n"
                     " Returns an id for `scheduler_snapshot_unsubscribe`.");
    commands.on_main("scheduler_snapshot_unsubscribe", args("id"), &ReminderScheduler::unsubscribe_snapshots);
    events.add<ReminderTriggered>(commands.types());
    events.add<ReminderClosed>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
namespace {
std::optional<std::vector<std::string>> test_scheduler_calls(platform::shell::App& app) {
    auto stand_in = std::dynamic_pointer_cast<StandInScheduler>(try_stored<ReminderScheduler>(app));
    if (!stand_in) return std::nullopt;
    return stand_in->calls();
}
}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    commands.on_main("test_scheduler_calls", ipc::args(), &test_scheduler_calls);
}
#endif

}  // namespace zeduv_lib::scheduler
