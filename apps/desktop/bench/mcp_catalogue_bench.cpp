// The catalogue's schemas, built the first time a client lists the tools and read from the cache
// afterwards, and the answer of a listing tool with 1,000 presets turned into its call result.
#include <benchmark/benchmark.h>

#include "mcp/catalogue.hpp"
#include "toolgate/content.hpp"
#include "toolgate/server.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"

namespace {

using namespace zeduv_lib;

void BM_FirstSchemas(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tools = mcp::catalogue();
        state.ResumeTiming();
        for (const auto& t : tools) benchmark::DoNotOptimize(&t.schemas());
    }
    state.SetLabel(std::to_string(mcp::catalogue().size()) + " tools");
}
BENCHMARK(BM_FirstSchemas)->Unit(benchmark::kMicrosecond);

void BM_CachedSchemas(benchmark::State& state) {
    const auto tools = mcp::catalogue();
    for (const auto& t : tools) t.schemas();
    for (auto _ : state)
        for (const auto& t : tools) benchmark::DoNotOptimize(&t.schemas());
}
BENCHMARK(BM_CachedSchemas)->Unit(benchmark::kNanosecond);

void BM_ListPresetsAnswer(benchmark::State& state) {
    std::vector<zeduv_data::data::BreathCyclePreset> presets;
    for (int i = 0; i < 1000; ++i)
        presets.push_back(
            {i + 1, "Preset " + std::to_string(i), "A custom preset for the benchmark.", {4, 2.5, 6, 0}, std::nullopt});
    for (auto _ : state) {
        auto outcome = toolgate::into_value(mcp::Result<std::vector<zeduv_data::data::BreathCyclePreset>>(presets));
        auto body = toolgate::to_ordered(toolgate::to_call_result(outcome, true)).dump();
        benchmark::DoNotOptimize(body);
    }
    state.SetLabel("1000 presets, value to JSON text");
}
BENCHMARK(BM_ListPresetsAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
