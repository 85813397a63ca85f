// One look of the driver on the real run time, as it makes it when something is due: the Tick
// command, then ClaimDue and DueTimes with their replies, over an engine holding five idle
// activities.

#include "metrona/metrona.hpp"

#include "platform/async/runtime.hpp"

#include <benchmark/benchmark.h>

#include <thread>

#include <sys/resource.h>

using namespace metrona;

namespace {

struct Id {
    int n;
    friend bool operator==(Id, Id) = default;
};

// Context switches of every thread of the process so far (voluntary and not).
long context_switches() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

}  // namespace

template <>
struct std::hash<Id> {
    std::size_t operator()(Id id) const noexcept { return std::hash<int>()(id.n); }
};

static void BM_TickRoundTrip(benchmark::State& state) {
    platform::async::Runtime rt(2, 1);
    auto scheduler = spawn_scheduler<Id>(rt.executor(), 256, std::make_shared<SystemClock>());
    rt.block_on([](Scheduler<Id> s) -> asio::awaitable<void> {
        std::vector<ActivitySpec<Id>> specs;
        for (int i = 0; i < 5; ++i) specs.push_back({FixedInterval{Duration::from_secs(1800 + i)}, Id{i}});
        co_await s.register_many(std::move(specs));
    }(scheduler));

    // The rounds run inside the run time, one after another, so the figure is the engine's cost
    // per tick and not the cost of handing work to a worker thread.
    for (auto _ : state) {
        rt.block_on([](Scheduler<Id> s, std::int64_t rounds) -> asio::awaitable<void> {
            for (std::int64_t i = 0; i < rounds; ++i) {
                co_await s.tick();
                auto due = co_await s.claim_due();
                auto upcoming = co_await s.due_times();
                benchmark::DoNotOptimize(due);
                benchmark::DoNotOptimize(upcoming);
            }
        }(scheduler, 1000));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetLabel("per item: one look (tick, claim, due times)");
}
BENCHMARK(BM_TickRoundTrip)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The driver of an engine whose five activities come due in half an hour, as in the program
// between reminders: it sleeps on one timer, so the process should see next to no context
// switches. Each iteration is 100 ms of idling; the counter is switches per second.
static void BM_IdleDriver(benchmark::State& state) {
    platform::async::Runtime rt(2, 1);
    auto engine = make_metrona<Id>(rt.executor(), std::make_shared<SystemClock>(), 256, Duration::from_secs(60));
    rt.block_on([](Metrona<Id>& m) -> asio::awaitable<void> {
        std::vector<ActivitySpec<Id>> specs;
        for (int i = 0; i < 5; ++i) specs.push_back({FixedInterval{Duration::from_secs(1800 + i)}, Id{i}});
        co_await m.register_many(std::move(specs));
    }(engine));
    auto [running, due] = std::move(engine).run();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the first look
    const auto switches_before = context_switches();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.counters["switches_per_second"] =
        static_cast<double>(context_switches() - switches_before) / (static_cast<double>(state.iterations()) / 10.0);
    state.SetLabel("idle engine, five activities due in 30 min");
    running.driver().token().cancel();
    rt.block_on(running.driver().task()->join());
}
BENCHMARK(BM_IdleDriver)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(20);
