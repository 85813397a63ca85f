#include "statistics/statistics.hpp"

#include "ipc/command_table.hpp"
#include "state.hpp"
#include "statistics/standin.hpp"

namespace zeduv_lib::statistics {

void start(platform::shell::App& app) { provide<SessionStatistics>(app, std::make_shared<StandInStatistics>()); }

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry&) {
    using ipc::args;
    commands.as_task("breath_session_stats_create", args("entity"), &SessionStatistics::create,
                     " Sessions are only ever recorded from the frontend; reads go through the\n"
                     " aggregation and insights commands.");
    commands.as_task("get_stats_aggregation", args("query"), &SessionStatistics::aggregation);
    commands.as_task("get_streaks_aggregation", args("query"), &SessionStatistics::streaks);
    commands.as_task("get_todays_streak_completion_progress", args(), &SessionStatistics::todays_progress);
    commands.as_task("get_stats_insights", args("query"), &SessionStatistics::insights);
}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::statistics
