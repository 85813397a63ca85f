// One tick round trip on the real run time, as the driver makes it once a second: the Tick
// command, then ClaimDue and its reply, over an engine holding five idle activities.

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
    struct rusage usage{};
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
                benchmark::DoNotOptimize(due);
            }
        }(scheduler, 1000));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetLabel("per item: one tick round trip");
}
BENCHMARK(BM_TickRoundTrip)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The whole driver loop as it runs in the program, at a 1 ms tick instead of 1 s: the timer wake,
// Tick, ClaimDue over five idle activities. Each iteration is 100 ticks; CPU time is the process's.
static void BM_DriverTick(benchmark::State& state) {
    platform::async::Runtime rt(2, 1);
    auto engine = make_metrona<Id>(rt.executor(), std::make_shared<SystemClock>(), 256, Duration::from_millis(1));
    rt.block_on([](Metrona<Id>& m) -> asio::awaitable<void> {
        std::vector<ActivitySpec<Id>> specs;
        for (int i = 0; i < 5; ++i) specs.push_back({FixedInterval{Duration::from_secs(1800 + i)}, Id{i}});
        co_await m.register_many(std::move(specs));
    }(engine));
    auto [running, due] = std::move(engine).run();
    const auto switches_before = context_switches();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.SetItemsProcessed(state.iterations() * 100);
    state.counters["switches_per_tick"] =
        static_cast<double>(context_switches() - switches_before) / static_cast<double>(state.iterations() * 100);
    state.SetLabel("per item: one driver tick at a 1 ms period");
    running.driver().token().cancel();
    rt.block_on(running.driver().task()->join());
}
BENCHMARK(BM_DriverTick)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(20);

// For comparison: a bare 1 ms timer on the same run time, doing nothing on its ticks. What the
// driver costs beyond this is the engine's own share.
static void BM_BareTimerTick(benchmark::State& state) {
    platform::async::Runtime rt(2, 1);
    platform::async::CancellationToken stop;
    rt.spawn([](platform::async::CancellationToken stop) -> asio::awaitable<void> {
        platform::async::Interval interval(co_await asio::this_coro::executor, std::chrono::milliseconds(1),
                                           platform::async::MissedTicks::Burst);
        while (!stop.is_cancelled()) co_await interval.tick();
    }(stop));
    const auto switches_before = context_switches();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.SetItemsProcessed(state.iterations() * 100);
    state.counters["switches_per_tick"] =
        static_cast<double>(context_switches() - switches_before) / static_cast<double>(state.iterations() * 100);
    stop.cancel();
}
BENCHMARK(BM_BareTimerTick)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(20);
