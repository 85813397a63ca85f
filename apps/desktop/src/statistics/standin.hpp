#pragma once
// Stands in for the session statistics until they are built: every command fails with
// "not available in this build".

#include "statistics/statistics.hpp"

namespace zeduv_lib::statistics {

class StandInStatistics final : public SessionStatistics {
public:
    Task<BreathSessionStats> create(BreathSessionStatsCreatePayload entity) override;
    Task<AggregationStats> aggregation(AggregationQuery query) override;
    Task<StreaksAggregation> streaks(StreakQuery query) override;
    Task<SessionsStreakCriteriaCompletionProgress> todays_progress() override;
    Task<SessionInsights> insights(InsightsQuery query) override;
};

}  // namespace zeduv_lib::statistics
