#include "statistics/statistics.hpp"

#include "ipc/command_table.hpp"
#include "platform/calendar/zone.hpp"
#include "platform/log/log.hpp"
#include "state/state.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/settings/access.hpp"

#include <cstdlib>
#include <memory>
#include <utility>

#ifdef ZEDUV_TEST_HOOKS
#include <atomic>
#include <chrono>
#include <cstdint>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#endif

namespace zeduv_lib::statistics {

namespace {

namespace zs = zeduv_data::data::stats;
using platform::calendar::Instant;
using platform::calendar::Zone;
using zs::stats_repository::BreathSessionStatsRepository;
using zs::stats_repository::SessionStatsStore;

#ifdef ZEDUV_TEST_HOOKS
std::atomic<std::uint32_t> held_ms{0};

// The test's hold on the read commands' answers, if any.
boost::asio::awaitable<void> hold() {
    if (const std::uint32_t ms = held_ms.load(); ms > 0) {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(ms));
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}
#else
boost::asio::awaitable<void> hold() { co_return; }
#endif

// The statistics over the session store. Each read command resolves the local zone when it is
// called (so a change of `TZ` or of the system's zone applies to the next call) and takes the
// current instant from the system clock.
class StoredStatistics final : public SessionStatistics {
public:
    StoredStatistics(SessionStatsStore repo, zeduv_data::settings::SharedSettingsAccess settings)
        : repo_(std::move(repo)), settings_(std::move(settings)) {}

    // Each body awaits the data layer's coroutine inside its own frame: the zone, the clock and
    // the store are taken by reference there and must outlive its run.
    FallibleTask<BreathSessionStats> create(BreathSessionStatsCreatePayload entity) override {
        co_return co_await zs::stats_repository::breath_session_stats_create(repo_, std::move(entity));
    }
    FallibleTask<AggregationStats> aggregation(AggregationQuery query) override {
        co_await hold();
        const Zone zone = Zone::local();
        co_return co_await zs::aggregation::get_stats_aggregation(repo_, std::move(query), zone);
    }
    FallibleTask<StreaksAggregation> streaks(StreakQuery query) override {
        co_await hold();
        const Zone zone = Zone::local();
        co_return co_await zs::aggregation::get_streaks_aggregation(repo_, *settings_, std::move(query), now_, zone);
    }
    FallibleTask<SessionsStreakCriteriaCompletionProgress> todays_progress() override {
        co_await hold();
        const Zone zone = Zone::local();
        co_return co_await zs::aggregation::get_todays_streak_completion_progress(repo_, *settings_, now_, zone);
    }
    FallibleTask<SessionInsights> insights(InsightsQuery query) override {
        co_await hold();
        const Zone zone = Zone::local();
        co_return co_await zs::insights::get_stats_insights(repo_, std::move(query), now_, zone);
    }

private:
    SessionStatsStore repo_;
    zeduv_data::settings::SharedSettingsAccess settings_;
    zs::aggregation::Clock now_ = &Instant::now;
};

}  // namespace

namespace {

// Where refused sessions wait when the data folder takes no file: the user's runtime folder, in
// memory, which a full disk does not fill and which outlives a crash of the program.
std::filesystem::path reserve_file(const platform::shell::App& app) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return {};
    return std::filesystem::path(runtime) / app.identifier() / zs::stats_repository::kPendingFileName;
}

}  // namespace

void start(platform::shell::App& app, const std::filesystem::path& data_dir) {
    const BreathSessionStatsRepository store(stored<zeduv_data::data::SharedConnection>(app),
                                             data_dir / zs::stats_repository::kPendingFileName, reserve_file(app));
    app.manage(store);
    if (auto written = store.write_pending(); !written)
        platform::log::warn(zs::stats_repository::kTarget, "{} sessions still wait to be recorded: {}",
                            store.pending_count(), written.error().text());
    SessionStatsStore repo(store);
    provide<SessionStatistics>(app, std::make_shared<StoredStatistics>(
                                        std::move(repo), stored<zeduv_data::settings::SharedSettingsAccess>(app)));
}

void write_kept(platform::shell::App& app) {
    auto store = try_stored<BreathSessionStatsRepository>(app);
    if (!store) return;
    if (auto written = store->write_kept(); !written)
        platform::log::warn(zs::stats_repository::kTarget, "{} sessions still wait to be recorded: {}",
                            store->pending_count(), written.error().text());
}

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
void test_hold_statistics(std::uint32_t ms) { held_ms.store(ms); }
}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    commands.on_main("test_hold_statistics", ipc::args("ms"), &test_hold_statistics);
}
#endif

}  // namespace zeduv_lib::statistics
