#pragma once
// What a finished preview becomes: its snapshots checked (count, Base64, PNG signature, size),
// written into one private folder under the temporary directory, and the MCP tool's result built
// from a text summary and one caption and image per snapshot.

#include "custom_visualizations/records.hpp"
#include "toolgate/content.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeduv_lib::custom_visualizations {

inline constexpr std::string_view kPreviewTarget = "zeduv_lib::data::visualization_preview";
inline constexpr std::size_t kMaxPreviewFrames = 12;
inline constexpr std::size_t kMaxPreviewPngBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxLabelChars = 80;
inline constexpr std::string_view kPreviewFolderName = "zeduv-visualization-preview";

// One preview as the tool hands it over.
struct PreviewRequest {
    std::string title;
    std::string source;
    zeduv_data::data::BreathCyclePattern pattern;
    std::uint32_t width = 480;
    std::uint32_t height = 480;
    PreviewBackground background = PreviewBackground::Dark;
    std::optional<CounterOffset> counter_offset;
};

// A checked snapshot: its label (at most 80 characters) and its PNG bytes.
struct Frame {
    std::string label;
    std::string png;
};

struct CanvasSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Strict standard Base64 (padding required and canonical); the fault's description otherwise.
std::expected<std::string, std::string> decode_base64(std::string_view text);

std::expected<std::vector<Frame>, std::string> validate_frames(std::vector<PreviewFrame> frames);

// "frame-{n}-{slug}.png": the label's ASCII letters (lower-cased) and digits, every other run of
// characters one hyphen, none at either end.
std::string file_name(std::size_t n, std::string_view label);

// The folder: "zeduv-visualization-preview" in `TMPDIR` when that is an absolute path, else in
// /tmp.
std::filesystem::path preview_folder();

// Empties (or makes) the folder and writes the frames into it; the folder, or nothing after a
// failure (logged). Nothing is followed: a link where the folder should be is removed as a link,
// a folder that another user owns or that others may write is refused, the folder is made 0700
// and each file is created anew, 0600, never through a link.
std::optional<std::filesystem::path> save_frames(const std::vector<Frame>& frames,
                                                 const std::filesystem::path& folder = preview_folder());

// The largest "prompt_fullscreen" canvas of a display report (the last among equals).
std::optional<CanvasSize> largest_canvas(const std::vector<std::pair<std::string, CanvasSize>>& surfaces);

toolgate::ToolContent report(const PreviewRequest& request, const std::optional<CustomVisualizationErrorReport>& error,
                             const std::optional<PreviewStats>& stats, std::optional<CanvasSize> canvas,
                             const std::vector<Frame>& frames, const std::optional<std::filesystem::path>& folder);

// A number as the summary writes it: the shortest form that reads back the same, never with an
// exponent.
std::string shortest(double value);

}  // namespace zeduv_lib::custom_visualizations
