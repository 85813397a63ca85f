#pragma once
// The session statistics as the rest of the core sees them: recording a finished session and the
// four read commands of the statistics screens. The state store holds them as
// `Service<SessionStatistics>`; `start` stores the service over the session store of the shared
// database connection. The records are those of the data layer (zeduv_data::data::stats).

#include "ipc/command_table.hpp"
#include "zeduv_data/data/stats/insights.hpp"
#include "zeduv_data/data/stats/stats.hpp"
#include "zeduv_data/data/stats/stats_repository.hpp"
#include "zeduv_data/data/stats/streaks.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <string>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::statistics {

using zeduv_data::data::stats::aggregation::AggregationQuery;
using zeduv_data::data::stats::aggregation::AggregationStats;
using zeduv_data::data::stats::aggregation::SessionsStreakCriteriaCompletionProgress;
using zeduv_data::data::stats::aggregation::StreakQuery;
using zeduv_data::data::stats::aggregation::StreaksAggregation;
using zeduv_data::data::stats::insights::InsightsQuery;
using zeduv_data::data::stats::insights::SessionInsights;
using zeduv_data::data::stats::stats::BreathSessionStats;
using zeduv_data::data::stats::stats::BreathSessionStatsCreatePayload;

using ipc::FallibleTask;

// Every operation is a task on the run time; a failure is the error text the page receives.
class SessionStatistics {
public:
    virtual ~SessionStatistics() = default;
    virtual FallibleTask<BreathSessionStats> create(BreathSessionStatsCreatePayload entity) = 0;
    virtual FallibleTask<AggregationStats> aggregation(AggregationQuery query) = 0;
    virtual FallibleTask<StreaksAggregation> streaks(StreakQuery query) = 0;
    virtual FallibleTask<SessionsStreakCriteriaCompletionProgress> todays_progress() = 0;
    virtual FallibleTask<SessionInsights> insights(InsightsQuery query) = 0;
};

// Stores the statistics service, its refused records kept in `data_dir` (or, while that takes no
// file, in the user's runtime folder; see BreathSessionStatsRepository), and writes the ones a
// previous run kept. Needs the shared
// database connection and the settings view in the state store (the database open and migrated,
// the settings live).
void start(platform::shell::App& app, const std::filesystem::path& data_dir);

// Once the database takes writes again (it was opened again after a start on one in memory):
// writes the sessions kept meanwhile.
void write_kept(platform::shell::App& app);

// `breath_session_stats_create` and the four read commands.
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// `test_hold_statistics`: the four read commands answer that many milliseconds late from now on,
// so that a system test sees what the statistics screens show before their answers; not in the
// pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::statistics
