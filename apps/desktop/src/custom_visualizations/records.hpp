#pragma once
// The records of the user's own visualization modules as the custom-visualization commands and
// events carry them, and the preview window's request and answer. Timestamps travel as RFC 3339
// texts in UTC.

#include "platform/json/describe.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeduv_lib::custom_visualizations {

// The modules the records are described under: where the custom visualizations keep them.
inline constexpr std::string_view kRecordsModule = "zeduv_data::data::custom_visualization";
inline constexpr std::string_view kPreviewModule = "zeduv_lib::data::visualization_preview";

enum class CustomVisualizationErrorKind { Error, Timeout, Unsupported };

// Where the countdown is drawn, from the centre, in fractions of the shorter side.
struct CounterOffset {
    double x = 0;
    double y = 0;
};

struct CustomVisualizationErrorReport {
    CustomVisualizationErrorKind kind{};
    std::string message;
    std::optional<std::string> stack;
};

struct CustomVisualizationError {
    CustomVisualizationErrorKind kind{};
    std::string message;
    std::optional<std::string> stack;
    std::int32_t revision = 0;
    std::string at;
};

struct CustomVisualization {
    std::int32_t id = 0;
    std::string name;
    std::string description;
    std::string source;
    bool show_counter = false;
    CounterOffset counter_offset;
    std::optional<std::string> counter_color;
    std::int32_t revision = 0;
    std::optional<CustomVisualizationError> last_error;
    std::string created_at;
    std::string updated_at;
};

struct CustomVisualizationSummary {
    std::int32_t id = 0;
    std::string name;
    std::string description;
    bool show_counter = false;
    CounterOffset counter_offset;
    std::optional<std::string> counter_color;
    std::int32_t revision = 0;
    std::optional<CustomVisualizationError> last_error;
    std::string updated_at;
};

// What the MCP create tool takes.
struct CustomVisualizationCreatePayload {
    std::string name;
    std::string description;
    std::string source;
    bool show_counter = false;
    std::optional<CounterOffset> counter_offset;
    std::optional<std::string> counter_color;
};

// What the MCP update tool takes: a member left out (or null) keeps the stored value.
struct CustomVisualizationPatch {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> source;
    std::optional<bool> show_counter;
    std::optional<CounterOffset> counter_offset;
    std::optional<std::string> counter_color;
};

enum class CustomVisualizationChange { Created, Updated, Deleted, ErrorReported, ErrorCleared };

struct CustomVisualizationChanged {
    static constexpr std::string_view kTypeName = "CustomVisualizationChanged";
    std::int32_t id = 0;
    std::int32_t revision = 0;
    CustomVisualizationChange change{};
};

// ---- previews ----

enum class PreviewBackground { Dark, Light, Transparent };

struct CustomVisualizationPreviewRequested {
    static constexpr std::string_view kTypeName = "CustomVisualizationPreviewRequested";
    std::uint32_t request_id = 0;
    std::string source;
    zeduv_data::data::BreathCyclePattern pattern;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PreviewBackground background{};
    std::optional<CounterOffset> counter_offset;
};

struct CustomVisualizationPreviewCancelled {
    static constexpr std::string_view kTypeName = "CustomVisualizationPreviewCancelled";
    std::uint32_t request_id = 0;
};

struct PreviewFrame {
    std::string label;
    std::string png_base64;
};

struct PreviewGpu {
    bool webgl2 = false;
    bool float_render_targets = false;
    std::uint32_t max_texture_size = 0;
};

struct PreviewStats {
    std::uint32_t frames = 0;
    double avg_render_ms = 0;
    double max_render_ms = 0;
    double avg_frame_ms = 0;
    double max_frame_ms = 0;
    std::optional<PreviewGpu> gpu;
};

struct CustomVisualizationPreviewResult {
    std::optional<CustomVisualizationErrorReport> error;
    std::vector<PreviewFrame> frames;
    std::optional<PreviewStats> stats;
};

// The preview tool's arguments as the tool runtime reads them; absent and null are "not given".
struct PreviewArguments {
    std::optional<std::int32_t> id;
    std::optional<std::string> source;
    std::optional<zeduv_data::data::BreathCyclePattern> pattern;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<PreviewBackground> background;
    std::optional<CounterOffset> counter_offset;
};

}  // namespace zeduv_lib::custom_visualizations

namespace platform::json {

#define ZEDUV_CV zeduv_lib::custom_visualizations

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationErrorKind> =
    enumeration<ZEDUV_CV::CustomVisualizationErrorKind>(
        "CustomVisualizationErrorKind", ZEDUV_CV::kRecordsModule,
        unit(ZEDUV_CV::CustomVisualizationErrorKind::Error, "Error").doc(" The module threw, or failed to load."),
        unit(ZEDUV_CV::CustomVisualizationErrorKind::Timeout, "Timeout")
            .doc(" The module stopped responding and was terminated."),
        unit(ZEDUV_CV::CustomVisualizationErrorKind::Unsupported, "Unsupported")
            .doc(" The webview lacks something the module needs, e.g. WebGL in workers."))
        .rename_all(Case::Lower);

template <>
inline const auto description<ZEDUV_CV::CounterOffset> = record<ZEDUV_CV::CounterOffset>(
    "CounterOffset", ZEDUV_CV::kRecordsModule, field("x", &ZEDUV_CV::CounterOffset::x),
    field("y", &ZEDUV_CV::CounterOffset::y));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationErrorReport> =
    record<ZEDUV_CV::CustomVisualizationErrorReport>(
        "CustomVisualizationErrorReport", ZEDUV_CV::kRecordsModule,
        field("kind", &ZEDUV_CV::CustomVisualizationErrorReport::kind),
        field("message", &ZEDUV_CV::CustomVisualizationErrorReport::message),
        field("stack", &ZEDUV_CV::CustomVisualizationErrorReport::stack))
        .doc(" What the runner reports. Stored as `CustomVisualizationError`.");

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationError> = record<ZEDUV_CV::CustomVisualizationError>(
    "CustomVisualizationError", ZEDUV_CV::kRecordsModule, field("kind", &ZEDUV_CV::CustomVisualizationError::kind),
    field("message", &ZEDUV_CV::CustomVisualizationError::message),
    field("stack", &ZEDUV_CV::CustomVisualizationError::stack),
    field("revision", &ZEDUV_CV::CustomVisualizationError::revision),
    field("at", &ZEDUV_CV::CustomVisualizationError::at));

template <>
inline const auto description<ZEDUV_CV::CustomVisualization> = record<ZEDUV_CV::CustomVisualization>(
    "CustomVisualization", ZEDUV_CV::kRecordsModule, field("id", &ZEDUV_CV::CustomVisualization::id),
    field("name", &ZEDUV_CV::CustomVisualization::name),
    field("description", &ZEDUV_CV::CustomVisualization::description),
    field("source", &ZEDUV_CV::CustomVisualization::source),
    field("show_counter", &ZEDUV_CV::CustomVisualization::show_counter),
    field("counter_offset", &ZEDUV_CV::CustomVisualization::counter_offset),
    field("counter_color", &ZEDUV_CV::CustomVisualization::counter_color),
    field("revision", &ZEDUV_CV::CustomVisualization::revision),
    field("last_error", &ZEDUV_CV::CustomVisualization::last_error),
    field("created_at", &ZEDUV_CV::CustomVisualization::created_at),
    field("updated_at", &ZEDUV_CV::CustomVisualization::updated_at));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationSummary> = record<ZEDUV_CV::CustomVisualizationSummary>(
    "CustomVisualizationSummary", ZEDUV_CV::kRecordsModule, field("id", &ZEDUV_CV::CustomVisualizationSummary::id),
    field("name", &ZEDUV_CV::CustomVisualizationSummary::name),
    field("description", &ZEDUV_CV::CustomVisualizationSummary::description),
    field("show_counter", &ZEDUV_CV::CustomVisualizationSummary::show_counter),
    field("counter_offset", &ZEDUV_CV::CustomVisualizationSummary::counter_offset),
    field("counter_color", &ZEDUV_CV::CustomVisualizationSummary::counter_color),
    field("revision", &ZEDUV_CV::CustomVisualizationSummary::revision),
    field("last_error", &ZEDUV_CV::CustomVisualizationSummary::last_error),
    field("updated_at", &ZEDUV_CV::CustomVisualizationSummary::updated_at));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationCreatePayload> =
    record<ZEDUV_CV::CustomVisualizationCreatePayload>(
        "CustomVisualizationCreatePayload", ZEDUV_CV::kRecordsModule,
        field("name", &ZEDUV_CV::CustomVisualizationCreatePayload::name),
        field("description", &ZEDUV_CV::CustomVisualizationCreatePayload::description),
        field("source", &ZEDUV_CV::CustomVisualizationCreatePayload::source)
            .doc(" ES module source, at most 512 KB."),
        field("show_counter", &ZEDUV_CV::CustomVisualizationCreatePayload::show_counter)
            .doc(" Whether the app draws the phase countdown in the centre, on top of the\n"
                 " module. Only for designs where a small number in the middle stays\n"
                 " readable and fits the look."),
        field("counter_offset", &ZEDUV_CV::CustomVisualizationCreatePayload::counter_offset)
            .doc(" Where the countdown sits when the module's subject isn't centred.\n"
                 " Left out, it is the centre."),
        field("counter_color", &ZEDUV_CV::CustomVisualizationCreatePayload::counter_color)
            .doc(" Colour of the countdown, `#rgb` or `#rrggbb`. Left out or `\"\"`, it is\n"
                 " the default violet."));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationPatch> = record<ZEDUV_CV::CustomVisualizationPatch>(
    "CustomVisualizationPatch", ZEDUV_CV::kRecordsModule, field("name", &ZEDUV_CV::CustomVisualizationPatch::name),
    field("description", &ZEDUV_CV::CustomVisualizationPatch::description),
    field("source", &ZEDUV_CV::CustomVisualizationPatch::source),
    field("show_counter", &ZEDUV_CV::CustomVisualizationPatch::show_counter),
    field("counter_offset", &ZEDUV_CV::CustomVisualizationPatch::counter_offset),
    field("counter_color", &ZEDUV_CV::CustomVisualizationPatch::counter_color)
        .doc(" `\"\"` goes back to the default colour."))
    .doc(" Fields left `None` keep their current value.");

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationChange> = enumeration<ZEDUV_CV::CustomVisualizationChange>(
    "CustomVisualizationChange", ZEDUV_CV::kRecordsModule,
    unit(ZEDUV_CV::CustomVisualizationChange::Created, "Created"),
    unit(ZEDUV_CV::CustomVisualizationChange::Updated, "Updated"),
    unit(ZEDUV_CV::CustomVisualizationChange::Deleted, "Deleted"),
    unit(ZEDUV_CV::CustomVisualizationChange::ErrorReported, "ErrorReported"),
    unit(ZEDUV_CV::CustomVisualizationChange::ErrorCleared, "ErrorCleared"));

template <>
inline const auto description<ZEDUV_CV::CustomVisualizationChanged> = record<ZEDUV_CV::CustomVisualizationChanged>(
    "CustomVisualizationChanged", ZEDUV_CV::kRecordsModule, field("id", &ZEDUV_CV::CustomVisualizationChanged::id),
    field("revision", &ZEDUV_CV::CustomVisualizationChanged::revision),
    field("change", &ZEDUV_CV::CustomVisualizationChanged::change));

template <>
inline const auto description<ZEDUV_CV::PreviewBackground> = enumeration<ZEDUV_CV::PreviewBackground>(
    "PreviewBackground", ZEDUV_CV::kPreviewModule, unit(ZEDUV_CV::PreviewBackground::Dark, "Dark"),
    unit(ZEDUV_CV::PreviewBackground::Light, "Light"), unit(ZEDUV_CV::PreviewBackground::Transparent, "Transparent"))
    .rename_all(Case::Lower);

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

template <>
inline const auto description<ZEDUV_CV::PreviewStats> = record<ZEDUV_CV::PreviewStats>(
    "PreviewStats", ZEDUV_CV::kPreviewModule,
    field("frames", &ZEDUV_CV::PreviewStats::frames).doc(" Frames rendered for the whole cycle."),
    field("avg_render_ms", &ZEDUV_CV::PreviewStats::avg_render_ms).doc(" CPU time of the module's `render()`."),
    field("max_render_ms", &ZEDUV_CV::PreviewStats::max_render_ms),
    field("avg_frame_ms", &ZEDUV_CV::PreviewStats::avg_frame_ms)
        .doc(" `render()` plus waiting for the GPU work it queued; 2D modules have none."),
    field("max_frame_ms", &ZEDUV_CV::PreviewStats::max_frame_ms), field("gpu", &ZEDUV_CV::PreviewStats::gpu));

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
