// The catalogue's schemas, built the first time a client lists the tools and read from the cache
// afterwards, and the answer of a listing tool with 1,000 presets turned into its call result.
#include <benchmark/benchmark.h>

#include "mcp/catalogue.hpp"
#include "toolgate/content.hpp"
#include "toolgate/server.hpp"

namespace {

using namespace zeduv_lib;

std::vector<toolgate::ToolDef> defined() {
    return {mcp::__mcp_tool_show_main_breath_reminder(), mcp::__mcp_tool_show_micro_breath_reminder(),
            mcp::__mcp_tool_show_custom_breath_session(), mcp::__mcp_tool_get_settings(),
            mcp::__mcp_tool_update_settings(),           mcp::__mcp_tool_list_breath_presets(),
            mcp::__mcp_tool_get_breath_preset(),         mcp::__mcp_tool_create_breath_preset(),
            mcp::__mcp_tool_update_breath_preset(),      mcp::__mcp_tool_delete_breath_preset(),
            mcp::__mcp_tool_list_breath_playlists(),     mcp::__mcp_tool_get_breath_playlist(),
            mcp::__mcp_tool_create_breath_playlist(),    mcp::__mcp_tool_update_breath_playlist(),
            mcp::__mcp_tool_delete_breath_playlist()};
}

void BM_FirstSchemas(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tools = defined();
        state.ResumeTiming();
        for (const auto& t : tools) benchmark::DoNotOptimize(&t.schemas());
    }
    state.SetLabel("15 tools");
}
BENCHMARK(BM_FirstSchemas)->Unit(benchmark::kMicrosecond);

void BM_CachedSchemas(benchmark::State& state) {
    const auto tools = defined();
    for (const auto& t : tools) t.schemas();
    for (auto _ : state)
        for (const auto& t : tools) benchmark::DoNotOptimize(&t.schemas());
}
BENCHMARK(BM_CachedSchemas)->Unit(benchmark::kNanosecond);

void BM_ListPresetsAnswer(benchmark::State& state) {
    std::vector<zeduv_data::data::BreathCyclePreset> presets;
    for (int i = 0; i < 1000; ++i)
        presets.push_back({i + 1, "Preset " + std::to_string(i), "A custom preset for the benchmark.", {4, 2.5, 6, 0}, std::nullopt});
    for (auto _ : state) {
        auto outcome = toolgate::into_value(mcp::Result<std::vector<zeduv_data::data::BreathCyclePreset>>(presets));
        auto body = toolgate::to_ordered(toolgate::to_call_result(outcome, true)).dump();
        benchmark::DoNotOptimize(body);
    }
    state.SetLabel("1000 presets, value to JSON text");
}
BENCHMARK(BM_ListPresetsAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
