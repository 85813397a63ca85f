// The two list commands over a full library: 1,000 user presets beside the five built-ins, and
// 200 playlists of 20 sections, read through the command bodies as the pages call them.

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"
#include "zeduv_data/data/library_commands.hpp"

namespace fs = std::filesystem;
using namespace zeduv_data::data;

namespace {

// Set during static initialisation, so the threshold is already Error when the first benchmark
// builds the library.
const bool kQuietLog = [] {
    platform::log::init(platform::log::Config{.level = platform::log::Level::Error, .to_stdout = false});
    return true;
}();

// The library's settings view is asked nothing by the list commands.
class NoSettings final : public zeduv_data::settings::SettingsAccess {
public:
    std::vector<std::int32_t> referenced_preset_ids() const override { return {}; }
    std::expected<bool, platform::sqlite::Error> repair_preset_references(PresetLookup&) override { return false; }
    std::optional<std::int32_t> selected_custom_visualization_id() const override { return std::nullopt; }
    stats::aggregation::SessionStreakCriteria streak_criteria() const override { return {}; }
};

// The stores are optional because they can be made only once the constructor has opened and filled
// the database.
struct Library {
    fs::path dir;
    std::optional<PresetStore> presets;
    std::optional<PlaylistStore> playlists;
    platform::async::Runtime runtime{2, 1};

    Library() {
        // mkdtemp writes the chosen name over the six X characters, so it needs a modifiable
        // string.
        std::string tmpl = (fs::temp_directory_path() / "zeduv-library-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        auto conn = prepare_database(dir);
        if (!conn) std::abort();
        auto settings = std::make_shared<NoSettings>();
        BreathCyclePresetRepository preset_repo(*conn, settings);
        PlaylistRepository playlist_repo(*conn);
        // With the five built-ins this makes 1005 presets, the number that the preset benchmark
        // expects.
        for (int i = 0; i < 1000; ++i)
            if (!preset_repo.create(
                    {"Preset " + std::to_string(i), "A user preset of the benchmark", {4, 1.5, 6, 0.5}}))
                std::abort();
        for (int p = 0; p < 200; ++p) {
            PlaylistCreatePayload payload{"Playlist " + std::to_string(p), "Twenty sections", {}};
            // Walks through preset ids 1 to 1005 and starts again: playlist 50 uses 1005 at s = 4
            // and 1 at s = 5. Rounds go from 1 to 8, and s is also the position.
            for (int s = 0; s < 20; ++s) payload.sections.push_back({1 + (p * 20 + s) % 1005, 1 + s % 8, s});
            if (!playlist_repo.create(std::move(payload))) std::abort();
        }
        // The rows are written through the repositories directly; only then do the stores take
        // them over.
        presets.emplace(std::move(preset_repo));
        playlists.emplace(std::move(playlist_repo));
    }
    ~Library() {
        // Shut down before the directory is removed. The stores are members, so they are destroyed
        // only after this body.
        runtime.shutdown();
        fs::remove_all(dir);
    }
};

Library& library() {
    // Built on the first call, which both benchmarks make before their timed loop. They share it,
    // so a benchmark that added rows would upset the other's expected count.
    static Library lib;
    return lib;
}

void breath_cycle_preset_find_all(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        // The time includes handing the task to the runtime and waiting for its answer.
        auto all = lib.runtime.block_on(lib.presets->find_all());
        if (!all || all->size() != 1005) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(all);
    }
}
BENCHMARK(breath_cycle_preset_find_all)->Unit(benchmark::kMillisecond);

void playlist_find_all(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        auto all = lib.runtime.block_on(lib.playlists->find_all());
        // Counts playlists only; their 4000 sections are not checked.
        if (!all || all->size() != 200) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(all);
    }
}
BENCHMARK(playlist_find_all)->Unit(benchmark::kMillisecond);

}  // namespace
