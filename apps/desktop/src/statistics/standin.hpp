#pragma once
// Stands in for the session statistics until they are built. It keeps the sessions the pages
// record, in memory (test builds show them to the system tests), and answers today's progress as
// three finished sessions a day; the other reads fail with "not available in this build".

#include "statistics/statistics.hpp"

#include <chrono>
#include <mutex>
#include <vector>

namespace zeduv_lib::statistics {

class StandInStatistics final : public SessionStatistics {
public:
    Task<BreathSessionStats> create(BreathSessionStatsCreatePayload entity) override;
    Task<AggregationStats> aggregation(AggregationQuery query) override;
    Task<StreaksAggregation> streaks(StreakQuery query) override;
    // {"MinSessionCount": {target 3, current: today's finished sessions, progress}}.
    Task<SessionsStreakCriteriaCompletionProgress> todays_progress() override;
    Task<SessionInsights> insights(InsightsQuery query) override;

    // The sessions recorded so far, oldest first.
    std::vector<BreathSessionStatsCreatePayload> records() const;

private:
    struct Recorded {
        BreathSessionStatsCreatePayload payload;
        std::chrono::system_clock::time_point received;
    };
    mutable std::mutex mutex_;
    std::vector<Recorded> records_;
};

}  // namespace zeduv_lib::statistics
