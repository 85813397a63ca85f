// The statistics screen's queries over 100,000 recorded sessions (made with a recursive CTE, one
// every 15 minutes back from now: about 2.9 years), with sequences of 2 and of 40 phases: Today,
// the chart and the details of the four ranges, the weekly streak under both kinds of rest days
// and today's progress; then recording one session into that table, the first statistics screen
// after start-up, also the first ever after an update from a version that kept no summaries, and
// what that update's start-up spends once on summarising every session.

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "platform/async/runtime.hpp"
#include "platform/calendar/zone.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "zeduv_data/data/stats/insights.hpp"
#include "zeduv_data/data/stats/streaks.hpp"
#include "zeduv_test/files.hpp"

namespace fs = std::filesystem;
namespace cal = platform::calendar;
namespace rec = zeduv_data::data::stats::stats;
using namespace zeduv_data::data;
using namespace zeduv_data::data::stats;
using namespace zeduv_data::data::stats::aggregation;
using namespace std::chrono;

namespace {

const bool kQuietLog = [] {
    platform::log::init(platform::log::Config{.level = platform::log::Level::Error, .to_stdout = false});
    return true;
}();

void check(bool ok, std::string_view what) {
    if (!ok) {
        fprintf(stderr, "benchmark failed: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}

constexpr int kSessions = 100'000;
const Instant kNow = Instant(sys_days(2025y / March / 10) + 12h);

class Settings final : public zeduv_data::settings::SettingsAccess {
public:
    SessionStreakCriteria criteria;
    std::vector<std::int32_t> referenced_preset_ids() const override { return {}; }
    std::expected<bool, platform::sqlite::Error> repair_preset_references(PresetLookup&) override { return false; }
    std::optional<std::int32_t> selected_custom_visualization_id() const override { return std::nullopt; }
    SessionStreakCriteria streak_criteria() const override { return criteria; }
};

// One sequence: an inhale and an exhale, or a countdown and 13 rounds of inhale, exhale and
// hold-out (40 phases), the last exhale half done.
std::string sequences(int phases) {
    std::string out = R"([{"phases":[)";
    auto phase = [&](std::string_view type, int ms, std::string_view rate) {
        if (out.back() != '[') out += ',';
        out += fmt::format(R"({{"phase_type":"{}","duration_ms":{},"completion_rate":{}}})", type, ms, rate);
    };
    if (phases == 2) {
        phase("inhale", 4000, "1.0");
        phase("exhale", 6000, "0.75");
    } else {
        phase("countdown", 3000, "1.0");
        for (int round = 0; round < 13; ++round) {
            phase("inhale", 4000, "1.0");
            phase("exhale", 6000, round == 12 ? "0.5" : "1.0");
            phase("hold-out", 2000, "1.0");
        }
    }
    return out + "]}]";
}

struct Sessions {
    zeduv_test::TempDir dir{"zeduv-stats-bench"};
    std::optional<SharedConnection> conn;
    std::optional<stats_repository::SessionStatsStore> store;
    Settings settings;
    cal::Zone zone = *cal::Zone::named("Europe/Helsinki");
    Clock clock = [] { return kNow; };
    platform::async::Runtime runtime{2, 1};

    explicit Sessions(int phases) {
        auto prepared = prepare_database(dir.path);
        check(prepared.has_value(), "database");
        conn.emplace(std::move(*prepared));
        const auto now = kNow.seconds().time_since_epoch().count();
        check(conn->lock()
                  ->execute(
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)\n"
                      "INSERT INTO breath_session_stats (started_date, completed_date, completion_type, sequences)\n"
                      "SELECT strftime('%Y-%m-%d %H:%M:%S', ?2 - i * 900, 'unixepoch') || '+00:00',\n"
                      "       strftime('%Y-%m-%d %H:%M:%S', ?2 - i * 900 + 75, 'unixepoch') || '.250+00:00',\n"
                      "       CASE i % 7 WHEN 0 THEN 'skipped' WHEN 1 THEN 'snoozed' ELSE 'finished' END, ?3\n"
                      "FROM n",
                      std::int64_t{kSessions}, std::int64_t{now}, sequences(phases))
                  .has_value(),
              "sessions");
        store.emplace(stats_repository::BreathSessionStatsRepository(*conn));
        settings.criteria = {StreakMinCompletion::MinSessionCount{3}, DynamicSkipDays{2}};
        check(read().has_value(), "first read");
    }
    ~Sessions() { runtime.shutdown(); }

    CommandResult<AggregationStats> read() {
        return runtime.block_on(get_stats_aggregation(*store, {AggregationPeriod::Day, std::nullopt}, zone));
    }

    // From local midnight `days_back` days ago to 23:59:59.999 local time today.
    std::optional<AggregationDateFilter> range(int days_back) {
        const sys_days today = zone.local_date(kNow);
        return AggregationDateFilter{local_day_bounds(today - days(days_back), zone).start,
                                     Instant::from(local_day_bounds(today, zone).end.seconds() - 1ms)};
    }
    std::optional<AggregationDateFilter> year_back() {
        const year_month_day today(zone.local_date(kNow));
        const sys_days first = sys_days(today - years(1)) + days(1);
        return AggregationDateFilter{local_day_bounds(first, zone).start, range(0)->to};
    }
};

Sessions& sessions(int phases) {
    static Sessions two(2);
    static Sessions forty(40);
    return phases == 2 ? two : forty;
}

template <class T>
void expect(benchmark::State& state, const CommandResult<T>& answer) {
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
}

enum Range { kToday, kWeek, kMonth, kYear, kAll };
std::optional<AggregationDateFilter> filter(Sessions& s, int range) {
    switch (range) {
        case kToday: return s.range(0);
        case kWeek: return s.range(6);
        case kMonth: return s.range(29);
        case kYear: return s.year_back();
        default: return std::nullopt;
    }
}

void chart(benchmark::State& state) {
    Sessions& s = sessions(static_cast<int>(state.range(0)));
    const auto r = static_cast<int>(state.range(1));
    const AggregationQuery query{r >= kYear ? AggregationPeriod::Month : AggregationPeriod::Day, filter(s, r)};
    for (auto _ : state) expect(state, s.runtime.block_on(get_stats_aggregation(*s.store, query, s.zone)));
}
// {phases, range}: Today, 7 days, 30 days, 12 months, all time.
BENCHMARK(chart)->ArgsProduct({{2, 40}, {kToday, kWeek, kMonth, kYear, kAll}})->Unit(benchmark::kMillisecond);

void details(benchmark::State& state) {
    Sessions& s = sessions(static_cast<int>(state.range(0)));
    const insights::InsightsQuery query{filter(s, static_cast<int>(state.range(1)))};
    for (auto _ : state)
        expect(state, s.runtime.block_on(insights::get_stats_insights(*s.store, query, s.clock, s.zone)));
}
BENCHMARK(details)->ArgsProduct({{2, 40}, {kWeek, kMonth, kYear, kAll}})->Unit(benchmark::kMillisecond);

// {phases, rest days: 0 dynamic (2 allowed), 1 fixed (Sat, Sun)}; the answer's size in bytes of
// JSON as the page receives it.
void weekly_streak(benchmark::State& state) {
    Sessions& s = sessions(static_cast<int>(state.range(0)));
    Settings settings;
    settings.criteria.min_completion = StreakMinCompletion::MinSessionCount{3};
    if (state.range(1) == 0) settings.criteria.break_days = DynamicSkipDays{2};
    else settings.criteria.break_days = FixedRestDays{{Weekday::Sat, Weekday::Sun}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = s.runtime.block_on(get_streaks_aggregation(*s.store, settings, {}, s.clock, s.zone));
        if (answer) bytes = platform::json::to_text(*answer).size();
        expect(state, answer);
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(weekly_streak)->ArgsProduct({{2, 40}, {0, 1}})->Unit(benchmark::kMillisecond);

void todays_progress(benchmark::State& state) {
    Sessions& s = sessions(static_cast<int>(state.range(0)));
    for (auto _ : state)
        expect(state, s.runtime.block_on(get_todays_streak_completion_progress(*s.store, s.settings, s.clock, s.zone)));
}
BENCHMARK(todays_progress)->Arg(2)->Arg(40)->Unit(benchmark::kMillisecond);

// One session recorded into the table of 100,000, after the newest one.
void record_session(benchmark::State& state) {
    const int phases = static_cast<int>(state.range(0));
    Sessions& s = sessions(phases);
    auto list = platform::json::from_text<rec::BreathSessionSequences>(sequences(phases));
    check(list.has_value(), "sequences");
    int n = 0;
    for (auto _ : state) {
        const Instant start(kNow.seconds() + seconds(++n), 250'000'000);
        expect(state, s.runtime.block_on(stats_repository::breath_session_stats_create(
                          *s.store,
                          {start, Instant(start.seconds() + 75s), rec::BreathSessionCompletionType::Finished, *list})));
    }
}
BENCHMARK(record_session)->Arg(2)->Arg(40)->Unit(benchmark::kMillisecond);

// As after an update from a version that kept no summaries.
void drop_kept_summaries(Sessions& s) {
    check(s.conn->lock()
              ->execute_batch("DROP TRIGGER breath_session_stats_summary_on_insert;\n"
                              "DROP TRIGGER breath_session_stats_summary_on_update;\n"
                              "DROP TRIGGER breath_session_stats_summary_on_delete;\n"
                              "DROP TABLE breath_session_stats_summary;")
              .has_value(),
          "drop the kept summaries");
}

// The first statistics screen after start-up, as the settings window asks it when Statistics
// opens: Today's chart, the weekly streak over all time, today's progress, and the chart and
// details of the last 7 days, each answered before the next is asked, by a store that has read
// nothing yet. The label gives the figure of the build that summarised every row at this point.
void first_screen(benchmark::State& state) {
    const int phases = static_cast<int>(state.range(0));
    Sessions& s = sessions(phases);
    const AggregationQuery today{AggregationPeriod::Day, s.range(0)};
    const AggregationQuery week{AggregationPeriod::Day, s.range(6)};
    const bool first_ever = state.range(1) == 0;
    for (auto _ : state) {
        if (first_ever) {
            // The first start after the update: it opens the database as every start does.
            state.PauseTiming();
            drop_kept_summaries(s);
            check(prepare_database(s.dir.path).has_value(), "start-up");
            state.ResumeTiming();
        }
        stats_repository::SessionStatsStore fresh(stats_repository::BreathSessionStatsRepository(*s.conn));
        expect(state, s.runtime.block_on(get_stats_aggregation(fresh, today, s.zone)));
        expect(state, s.runtime.block_on(get_streaks_aggregation(fresh, s.settings, {}, s.clock, s.zone)));
        expect(state, s.runtime.block_on(get_todays_streak_completion_progress(fresh, s.settings, s.clock, s.zone)));
        expect(state, s.runtime.block_on(get_stats_aggregation(fresh, week, s.zone)));
        expect(state,
               s.runtime.block_on(insights::get_stats_insights(fresh, {week.created_date_filter}, s.clock, s.zone)));
    }
    // The build that made the summaries on the first read of a run that found none: the first
    // ever screen, measured on main 20c060a in this benchmark, release build, on the shared
    // machine (load average 11-18), median of three runs.
    if (first_ever) state.SetLabel(phases == 2 ? "before: 634 ms" : "before: 1324 ms");
}
// {phases, 1: every start but the first after the update, 0: the first ever}
BENCHMARK(first_screen)->ArgsProduct({{2, 40}, {1, 0}})->Iterations(3)->Unit(benchmark::kMillisecond);

// The database's opening at the first start after the update, which summarises every session
// once (every later start only looks at the schema).
void start_after_update(benchmark::State& state) {
    Sessions& s = sessions(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        drop_kept_summaries(s);
        state.ResumeTiming();
        check(prepare_database(s.dir.path).has_value(), "start-up");
    }
}
BENCHMARK(start_after_update)->Arg(2)->Arg(40)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
