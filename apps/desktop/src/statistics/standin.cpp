#include "statistics/standin.hpp"

#include <algorithm>
#include <ctime>

namespace zeduv_lib::statistics {

namespace {
const std::string kNotBuilt = "not available in this build";
constexpr std::uint32_t kDailySessions = 3;

// The local calendar day of a moment, as year * 10000 + month * 100 + day.
int local_day(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}
}  // namespace

Task<BreathSessionStats> StandInStatistics::create(BreathSessionStatsCreatePayload entity) {
    std::lock_guard lock(mutex_);
    records_.push_back({entity, std::chrono::system_clock::now()});
    co_return BreathSessionStats{.id = static_cast<std::int32_t>(records_.size()),
                                 .started_date = entity.started_date,
                                 .completed_date = entity.completed_date,
                                 .completion_type = entity.completion_type,
                                 .sequences = entity.sequences};
}

Task<AggregationStats> StandInStatistics::aggregation(AggregationQuery) { co_return std::unexpected(kNotBuilt); }
Task<StreaksAggregation> StandInStatistics::streaks(StreakQuery) { co_return std::unexpected(kNotBuilt); }
Task<SessionInsights> StandInStatistics::insights(InsightsQuery) { co_return std::unexpected(kNotBuilt); }

Task<SessionsStreakCriteriaCompletionProgress> StandInStatistics::todays_progress() {
    std::lock_guard lock(mutex_);
    const int today = local_day(std::chrono::system_clock::now());
    const auto current = static_cast<std::uint32_t>(std::count_if(records_.begin(), records_.end(), [&](const Recorded& r) {
        return local_day(r.received) == today && r.payload.completion_type == BreathSessionCompletionType::Finished;
    }));
    co_return SessionsStreakCriteriaCompletionProgress{MinSessionCountProgress{
        .target = kDailySessions,
        .current = current,
        .progress = std::min(100.0, current * 100.0 / kDailySessions),
    }};
}

std::vector<BreathSessionStatsCreatePayload> StandInStatistics::records() const {
    std::lock_guard lock(mutex_);
    std::vector<BreathSessionStatsCreatePayload> out;
    for (const auto& r : records_) out.push_back(r.payload);
    return out;
}

}  // namespace zeduv_lib::statistics
