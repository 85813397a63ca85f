#pragma once
// Helpers of the statistics tests: session records built from short descriptions, instants and
// local dates from text, a fixed clock, zones by name, a settings view with a streak rule of the
// test's choosing, and a migrated database with the session store behind its mutex.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../library_support.hpp"
#include "platform/async/runtime.hpp"
#include "platform/calendar/zone.hpp"
#include "platform/json/json.hpp"
#include "zeduv_data/data/stats/aggregation.hpp"
#include "zeduv_data/data/stats/insights.hpp"
#include "zeduv_data/data/stats/stats.hpp"
#include "zeduv_data/data/stats/stats_repository.hpp"
#include "zeduv_data/data/stats/streaks.hpp"

namespace platform::calendar {
inline void PrintTo(const Instant& t, std::ostream* os) { *os << rfc3339(t); }
}  // namespace platform::calendar

namespace zeduv_data::data::stats::testing {

namespace cal = platform::calendar;
namespace pj = platform::json;
namespace stats_repository = zeduv_data::data::stats::stats_repository;
namespace aggregation = zeduv_data::data::stats::aggregation;
namespace insights = zeduv_data::data::stats::insights;
using namespace stats;
using aggregation::Clock;
using data::CommandResult;
using stats_repository::BreathSessionStatsRepository;
using stats_repository::SessionStatsStore;

inline Instant at(std::string_view rfc3339) {
    auto t = cal::parse_rfc3339(rfc3339);
    EXPECT_TRUE(t) << rfc3339;
    return t.value_or(Instant{});
}

// "2025-03-10" as a calendar date.
inline std::chrono::sys_days day(std::string_view ymd) { return at(std::string(ymd) + "T00:00:00Z").utc_date(); }

inline cal::Zone zone(std::string_view name) {
    auto z = cal::Zone::named(name);
    EXPECT_TRUE(z) << name;
    return z.value_or(cal::Zone::utc());
}

inline Clock clock_at(std::string_view rfc3339) {
    const Instant t = at(rfc3339);
    return [t] { return t; };
}

using Phase = BreathSessionSequencePhaseStats;
constexpr auto kCountdown = BreathPhaseType::Countdown;
constexpr auto kInhale = BreathPhaseType::Inhale;
constexpr auto kHoldIn = BreathPhaseType::HoldIn;
constexpr auto kExhale = BreathPhaseType::Exhale;
constexpr auto kHoldOut = BreathPhaseType::HoldOut;
constexpr auto kFinished = BreathSessionCompletionType::Finished;
constexpr auto kSkipped = BreathSessionCompletionType::Skipped;
constexpr auto kSnoozed = BreathSessionCompletionType::Snoozed;

// A session of one sequence.
inline BreathSessionStatsCreatePayload session(std::string_view started, BreathSessionCompletionType type = kFinished,
                                               std::vector<Phase> phases = {{kInhale, 4000, 1.0},
                                                                            {kExhale, 4000, 1.0}}) {
    return {at(started), std::nullopt, type, {{{std::move(phases)}}}};
}

// Summaries of payloads, and the store's view of them: newest first.
struct Records {
    std::vector<SessionSummary> summaries;
    std::vector<const SessionSummary*> refs;

    explicit Records(const std::vector<BreathSessionStatsCreatePayload>& payloads) {
        for (const auto& p : payloads) summaries.push_back(summarize(p.started_date, p.completion_type, p.sequences));
        for (const auto& s : summaries) refs.push_back(&s);
        std::stable_sort(refs.begin(), refs.end(), [](const SessionSummary* a, const SessionSummary* b) {
            return a->started_date > b->started_date;
        });
    }
    Sessions sessions() const { return refs; }
};

// A settings view whose streak rule the test sets.
class StreakSettings final : public settings::SettingsAccess {
public:
    aggregation::SessionStreakCriteria criteria;

    std::vector<std::int32_t> referenced_preset_ids() const override { return {}; }
    std::expected<bool, platform::sqlite::Error> repair_preset_references(PresetLookup&) override { return false; }
    std::optional<std::int32_t> selected_custom_visualization_id() const override { return std::nullopt; }
    aggregation::SessionStreakCriteria streak_criteria() const override {
        std::lock_guard lock(mutex_);
        return criteria;
    }

private:
    mutable std::mutex mutex_;
};

// A migrated database, its session store (a copy of which, sharing its summaries, sits behind
// the store's mutex), and a run time for the commands.
struct StatsDatabase {
    data::testing::TempDir dir;
    SharedConnection conn = open();
    BreathSessionStatsRepository repo{conn};
    SessionStatsStore store{repo};
    platform::async::Runtime runtime{2, 1};

    SharedConnection open() {
        auto shared = prepare_database(dir.path);
        if (!shared) throw std::runtime_error(shared.error());
        return std::move(*shared);
    }
    std::filesystem::path path() const { return dir.path / "zeduv.db"; }

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return runtime.block_on(std::move(task));
    }
    // Records every payload through the recording command.
    void record(const std::vector<BreathSessionStatsCreatePayload>& payloads) {
        for (const auto& p : payloads) {
            auto created = run(stats_repository::breath_session_stats_create(store, p));
            ASSERT_TRUE(created) << created.error();
        }
    }
    // SQL run by another connection, as an outside program would.
    void outside(std::string_view sql) {
        auto other = platform::sqlite::Connection::open(path());
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->set_busy_timeout(5000));
        auto done = other->execute_batch(sql);
        ASSERT_TRUE(done) << done.error().message;
    }
};

}  // namespace zeduv_data::data::stats::testing
