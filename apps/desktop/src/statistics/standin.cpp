/*
 * Gives each statistics operation a coroutine that leaves its argument unread and finishes with
 * the shared error text, so callers handle it like any other failed task.
 */
#include "statistics/standin.hpp"

namespace zeduv_lib::statistics {

namespace {
const std::string kNotBuilt = "not available in this build";
}

// co_return makes the body a coroutine, so the error is the task's result.
Task<BreathSessionStats> StandInStatistics::create(BreathSessionStatsCreatePayload) { co_return std::unexpected(kNotBuilt); }
Task<AggregationStats> StandInStatistics::aggregation(AggregationQuery) { co_return std::unexpected(kNotBuilt); }
Task<StreaksAggregation> StandInStatistics::streaks(StreakQuery) { co_return std::unexpected(kNotBuilt); }
Task<SessionsStreakCriteriaCompletionProgress> StandInStatistics::todays_progress() {
    co_return std::unexpected(kNotBuilt);
}
Task<SessionInsights> StandInStatistics::insights(InsightsQuery) { co_return std::unexpected(kNotBuilt); }

}  // namespace zeduv_lib::statistics
