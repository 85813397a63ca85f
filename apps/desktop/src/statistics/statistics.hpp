#pragma once
// The session statistics as the rest of the core sees them: recording a finished session and the
// four read commands of the statistics screens. The state store holds them as
// `Service<SessionStatistics>`; `start` stores them. Until the statistics are built, `start`
// stores the stand-in of standin.hpp.

#include "statistics/records.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::statistics {

template <class T>
using Task = boost::asio::awaitable<std::expected<T, std::string>>;

// Every operation is a task on the run time; a failure is the error text the page receives.
class SessionStatistics {
public:
    virtual ~SessionStatistics() = default;
    virtual Task<BreathSessionStats> create(BreathSessionStatsCreatePayload entity) = 0;
    virtual Task<AggregationStats> aggregation(AggregationQuery query) = 0;
    virtual Task<StreaksAggregation> streaks(StreakQuery query) = 0;
    virtual Task<SessionsStreakCriteriaCompletionProgress> todays_progress() = 0;
    virtual Task<SessionInsights> insights(InsightsQuery query) = 0;
};

// Stores the statistics service (after the database is open and the settings are live).
void start(platform::shell::App& app);

// `breath_session_stats_create` and the four read commands.
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// Commands through which the system tests look inside (none yet); not in the pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::statistics
