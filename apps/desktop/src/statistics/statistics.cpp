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
namespace {
// The sessions the stand-in recorded; null once the statistics are built.
std::optional<std::vector<BreathSessionStatsCreatePayload>> test_statistics_records(platform::shell::App& app) {
    auto stand_in = std::dynamic_pointer_cast<StandInStatistics>(try_stored<SessionStatistics>(app));
    if (!stand_in) return std::nullopt;
    return stand_in->records();
}
}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    commands.on_main("test_statistics_records", ipc::args(), &test_statistics_records);
}
#endif

}  // namespace zeduv_lib::statistics
