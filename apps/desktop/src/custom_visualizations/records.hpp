/*
 * Holds the data that passes between the preview tool, the preview window and the pages that run
 * modules, and tells the JSON layer how to write it. A request goes out under a `request_id`, and
 * the result or a cancellation refers to that number. The structs carry values without checking
 * them; limits and defaults are applied by the code that builds a request or takes a result. The
 * second half binds each described member to its JSON name through a member pointer, so a field
 * added to a struct there travels only once its description lists it too.
 */
#pragma once
// The records of the user's own visualization modules as the custom-visualization commands and
// events carry them, and the preview window's request and answer. Timestamps travel as RFC 3339
// texts in UTC.

#include "platform/json/describe.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"
#include "zeduv_data/data/custom_visualization/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeduv_lib::custom_visualizations {

// The module the preview records are described under.
inline constexpr std::string_view kPreviewModule = "zeduv_lib::data::visualization_preview";

namespace records = zeduv_data::data::custom_visualization;
using records::CounterOffset;
using records::CustomVisualization;
using records::CustomVisualizationChange;
using records::CustomVisualizationChanged;
using records::CustomVisualizationCreatePayload;
using records::CustomVisualizationError;
using records::CustomVisualizationErrorKind;
using records::CustomVisualizationErrorReport;
using records::CustomVisualizationPatch;
using records::CustomVisualizationSummary;

// ---- previews ----

enum class PreviewBackground { Dark, Light, Transparent };

// Built by position in `Previewer::run`, so the order of the members matters: swapping `width` and
// `height` would still compile.
struct CustomVisualizationPreviewRequested {
    // The same text as the name in the record's description below; the two belong together.
    static constexpr std::string_view kTypeName = "CustomVisualizationPreviewRequested";
    std::uint32_t request_id = 0;
    std::string source;
    zeduv_data::data::BreathCyclePattern pattern;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Value-initialized to the first enumerator, `Dark`.
    PreviewBackground background{};
    // Empty when no countdown position is to be marked.
    std::optional<CounterOffset> counter_offset;
};

// Sent when the wait for an answer ran out. An answer that still arrives for this number finds no
// waiting request and is dropped.
struct CustomVisualizationPreviewCancelled {
    static constexpr std::string_view kTypeName = "CustomVisualizationPreviewCancelled";
    std::uint32_t request_id = 0;
};

// ---- memory ----

// The web process grew too far while a page's module ran: that page stops the run.
struct SandboxMemoryExceeded {
    static constexpr std::string_view kTypeName = "SandboxMemoryExceeded";
    // Tells the page which of its runs to stop.
    std::uint32_t run = 0;
    std::string message;
};

// A snapshot as the window reports it, still unchecked: `validate_frames` decodes it, shortens the
// label and refuses bad data.
struct PreviewFrame {
    std::string label;
    // Base64, since JSON has no type for raw bytes. The text is about a third longer than the PNG:
    // three bytes become four characters.
    std::string png_base64;
};

// The summary's GPU line is written only when this is present.
struct PreviewGpu {
    bool webgl2 = false;
    bool float_render_targets = false;
    std::uint32_t max_texture_size = 0;
};

// Times in milliseconds. The figures for `render()` are separate from those for the whole frame
// because the estimate for a large canvas scales only the difference between them.
struct PreviewStats {
    std::uint32_t frames = 0;
    double avg_render_ms = 0;
    double max_render_ms = 0;
    // 0 means not measured: `report` then leaves out the whole-frame line and the estimate.
    double avg_frame_ms = 0;
    double max_frame_ms = 0;
    std::optional<PreviewGpu> gpu;
};

// Each part may be missing independently as far as the type goes. An `error` makes the tool call
// fail, yet `report` still adds the `stats` when they are there.
struct CustomVisualizationPreviewResult {
    std::optional<CustomVisualizationErrorReport> error;
    std::vector<PreviewFrame> frames;
    std::optional<PreviewStats> stats;
};

// The preview tool's arguments as the tool runtime reads them; absent and null are "not given".
struct PreviewArguments {
    // Exactly one of `id` and `source` must be given; both or neither is refused.
    std::optional<std::int32_t> id;
    std::optional<std::string> source;
    // Four seconds for each phase when not given.
    std::optional<zeduv_data::data::BreathCyclePattern> pattern;
    // For width and height alike, a missing value becomes 480 and others are brought into 64 to
    // 1024, so 2000 turns into 1024 instead of failing.
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<PreviewBackground> background;
    // Wins over the position saved with a visualization, even when that one does not show its
    // counter.
    std::optional<CounterOffset> counter_offset;
};

}  // namespace zeduv_lib::custom_visualizations

namespace platform::json {

// Only shortens the descriptions below; it is undefined again at the end so that it does not reach
// the files that include this one.
#define ZEDUV_CV zeduv_lib::custom_visualizations

// The parts are described ahead of the records that hold them, because C++ wants a specialization
// declared before any use that would instantiate the general template. `rename_all` makes the JSON
// words lower case, so `Dark` travels as "dark".
template <>
inline const auto description<ZEDUV_CV::PreviewBackground> =
    enumeration<ZEDUV_CV::PreviewBackground>("PreviewBackground", ZEDUV_CV::kPreviewModule,
                                             unit(ZEDUV_CV::PreviewBackground::Dark, "Dark"),
                                             unit(ZEDUV_CV::PreviewBackground::Light, "Light"),
                                             unit(ZEDUV_CV::PreviewBackground::Transparent, "Transparent"))
        .rename_all(Case::Lower)
        .doc(" What the snapshots are drawn on. The real prompt is see-through, so check\n both themes.");

// The JSON names are separate texts, so renaming a C++ member leaves the wire format as it was,
// while changing a text here breaks a page that reads the old name.
template <>
inline const auto description<ZEDUV_CV::CustomVisualizationPreviewRequested> =
    record<ZEDUV_CV::CustomVisualizationPreviewRequested>(
        "CustomVisualizationPreviewRequested", ZEDUV_CV::kPreviewModule,
        field("request_id", &ZEDUV_CV::CustomVisualizationPreviewRequested::request_id),
        field("source", &ZEDUV_CV::CustomVisualizationPreviewRequested::source),
        field("pattern", &ZEDUV_CV::CustomVisualizationPreviewRequested::pattern),
        field("width", &ZEDUV_CV::CustomVisualizationPreviewRequested::width),
        field("height", &ZEDUV_CV::CustomVisualizationPreviewRequested::height),
        field("background", &ZEDUV_CV::CustomVisualizationPreviewRequested::background),
        field("counter_offset", &ZEDUV_CV::CustomVisualizationPreviewRequested::counter_offset)
            .doc(" Marks where the app would draw the phase countdown."))
        .doc(" Sent to the preview window only.");

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationPreviewCancelled> =
    record<ZEDUV_CV::CustomVisualizationPreviewCancelled>(
        "CustomVisualizationPreviewCancelled", ZEDUV_CV::kPreviewModule,
        field("request_id", &ZEDUV_CV::CustomVisualizationPreviewCancelled::request_id))
        .doc(" The tool gave up on the request; the window should stop working on it.");

// Described under the sandbox module, not `kPreviewModule`, because pages that run a module live
// receive it as well.
template <>
inline const auto description<ZEDUV_CV::SandboxMemoryExceeded> =
    record<ZEDUV_CV::SandboxMemoryExceeded>(
        "SandboxMemoryExceeded", "zeduv_lib::sandbox",
        field("run", &ZEDUV_CV::SandboxMemoryExceeded::run).doc(" The number `watch_sandbox_memory` gave the run."),
        field("message", &ZEDUV_CV::SandboxMemoryExceeded::message)
            .doc(" The failure to report for the module, of kind `error`."))
        .doc(
            " Sent to the window whose module made the shared web process grow past the limit: the\n"
            " page stops that module (its worker and frame) and reports the failure.");

// The label also ends up in the saved file's name, where "inhale 50%" becomes "inhale-50".
template <>
inline const auto description<ZEDUV_CV::PreviewFrame> = record<ZEDUV_CV::PreviewFrame>(
    "PreviewFrame", ZEDUV_CV::kPreviewModule,
    field("label", &ZEDUV_CV::PreviewFrame::label).doc(" When in the breath it was taken, e.g. \"inhale 50%\"."),
    field("png_base64", &ZEDUV_CV::PreviewFrame::png_base64));

template <>
inline const auto description<ZEDUV_CV::PreviewGpu> = record<ZEDUV_CV::PreviewGpu>(
    "PreviewGpu", ZEDUV_CV::kPreviewModule, field("webgl2", &ZEDUV_CV::PreviewGpu::webgl2),
    field("float_render_targets", &ZEDUV_CV::PreviewGpu::float_render_targets)
        .doc(" `EXT_color_buffer_float`: rendering to float textures, which GPGPU needs at full precision."),
    field("max_texture_size", &ZEDUV_CV::PreviewGpu::max_texture_size));

// `gpu` is optional in the struct, so the figures can arrive without it.
template <>
inline const auto description<ZEDUV_CV::PreviewStats> = record<ZEDUV_CV::PreviewStats>(
    "PreviewStats", ZEDUV_CV::kPreviewModule,
    field("frames", &ZEDUV_CV::PreviewStats::frames).doc(" Frames rendered for the whole cycle."),
    field("avg_render_ms", &ZEDUV_CV::PreviewStats::avg_render_ms).doc(" CPU time of the module's `render()`."),
    field("max_render_ms", &ZEDUV_CV::PreviewStats::max_render_ms),
    field("avg_frame_ms", &ZEDUV_CV::PreviewStats::avg_frame_ms)
        .doc(" `render()` plus waiting for the GPU work it queued; 2D modules have none."),
    field("max_frame_ms", &ZEDUV_CV::PreviewStats::max_frame_ms), field("gpu", &ZEDUV_CV::PreviewStats::gpu));

// This travels the other way from the two events above: the window answers with it.
template <>
inline const auto description<ZEDUV_CV::CustomVisualizationPreviewResult> =
    record<ZEDUV_CV::CustomVisualizationPreviewResult>(
        "CustomVisualizationPreviewResult", ZEDUV_CV::kPreviewModule,
        field("error", &ZEDUV_CV::CustomVisualizationPreviewResult::error)
            .doc(" Set when the module failed, in which case there are no frames."),
        field("frames", &ZEDUV_CV::CustomVisualizationPreviewResult::frames),
        field("stats", &ZEDUV_CV::CustomVisualizationPreviewResult::stats));

#undef ZEDUV_CV

}  // namespace platform::json
