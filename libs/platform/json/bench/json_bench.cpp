// Reading and writing a settings-like document of about 100 KB, beside nlohmann's own parse.
#include <benchmark/benchmark.h>

#include "platform/json/json.hpp"
#include "sample_types.hpp"

namespace {

namespace pj = platform::json;
using namespace sample;

// Root type of the benchmark document, declared here so that one described record holds many
// sample settings.
struct Library {
    std::vector<Settings> entries;
};

}  // namespace

// Placed outside the unnamed namespace because a specialisation has to stand in a namespace that
// encloses `platform::json`. It must also come before the first use of `description<Library>`, or
// the primary template would be picked.
template <>
inline const auto platform::json::description<Library> =
    platform::json::record<Library>("Library", "bench", platform::json::field("entries", &Library::entries));

namespace {

// Builds the same entries on each call, since values depend only on `i`; the read and write
// benchmarks therefore work on equal data.
Library make_library() {
    Library lib;
    // Each pass adds one entry, so `i` is also the entry's index and runs from 0 to 104.
    for (int i = 0; lib.entries.size() < 105; ++i) {
        Settings s;
        s.pattern = {4.0 + i * 0.1, 1.25, 6.5, 0.0};
        // Alternates the two variants: entry 3 gets `Fixed{48}`, entry 4 gets `Random{10, 24}`.
        s.scheduler.interval = i % 2 ? IntervalMode(Fixed{45u + i}) : IntervalMode(Random{10u, 20u + i});
        s.scheduler.active_hours = ActiveHours{9, 17};
        // Every third entry, from 0 on, takes `CustomRef`: 35 of the 105, against 70 `FlatOrb`.
        s.visualization = i % 3 ? Visualization(FlatOrb{"uneven", 20.0 + i}) : Visualization(CustomRef{i});
        s.shortcuts.map[Event::BreathingStarted] = {{"Focus mode " + std::to_string(i)}, {"Do not disturb"}};
        s.preset_id = i;
        s.tags = {"morning", "desk", "tag-" + std::to_string(i)};
        lib.entries.push_back(std::move(s));
    }
    return lib;
}

// Built on the first call and kept until the program ends. Callers use it outside their timed
// loops, so building it is never measured.
const std::string& document() {
    static const std::string text = pj::to_pretty_text(make_library());
    return text;
}

void BM_ReadText(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) benchmark::DoNotOptimize(pj::from_text<Library>(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["doc_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadText);

// The text is parsed before the loop, leaving only the step from value to `Library` in the timing.
void BM_ReadValue(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document());
    for (auto _ : state) benchmark::DoNotOptimize(pj::from_value<Library>(value));
    // No text is read here; the pretty text's size stands in, which makes the rate comparable with
    // `BM_ReadText`.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ReadValue);

void BM_WriteCompact(benchmark::State& state) {
    const Library lib = make_library();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string s = pj::to_text(lib);
        // Sums the real output, because compact text is shorter than `document()`.
        bytes += s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteCompact);

void BM_WritePretty(benchmark::State& state) {
    const Library lib = make_library();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string s = pj::to_pretty_text(lib);
        bytes += s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WritePretty);

void BM_ToValue(benchmark::State& state) {
    const Library lib = make_library();
    for (auto _ : state) benchmark::DoNotOptimize(pj::to_value(lib));
    // `to_value` yields no text, so the rate is again based on the size of the pretty document.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ToValue);

// Any text to a value with our parser (limits, duplicates kept out).
void BM_ParseToValue(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) benchmark::DoNotOptimize(pj::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseToValue);

// The reference: nlohmann's own parse of the same text.
void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse);

void BM_NlohmannDump(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document());
    // An indent of 2 matches the pretty form, but `nlohmann::json` sorts members by key, so the
    // output need not equal `document()`, whose size the rate uses.
    for (auto _ : state) benchmark::DoNotOptimize(value.dump(2));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannDump);

}  // namespace
