#pragma once
// The user's displays and the sizes at which visualizations are rendered on each: for every
// monitor, its scaling, what a visualization module sees as its size and device-pixel ratio in
// the sandbox, and the canvas of each of the four surfaces it may be drawn in.

#include "platform/json/describe.hpp"
#include "platform/shell/app.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zeduv_lib::ipc {
class CommandTable;
}

namespace zeduv_lib::display_info {

struct SurfaceSize {
    std::string surface;
    double css_width{};
    double css_height{};
    std::uint32_t canvas_width{};
    std::uint32_t canvas_height{};
    bool operator==(const SurfaceSize&) const = default;
};

struct MonitorInfo {
    std::optional<std::string> name;
    bool is_prompt_monitor{};
    std::uint32_t physical_width{};
    std::uint32_t physical_height{};
    double scale_factor{};
    double logical_width{};
    double logical_height{};
    double sandbox_dpr{};
    double upscale{};
    std::vector<SurfaceSize> surfaces;
    bool operator==(const MonitorInfo&) const = default;
};

struct DisplayInfo {
    bool fullscreen_setting{};
    std::vector<MonitorInfo> monitors;
    bool operator==(const DisplayInfo&) const = default;
};

// One monitor as the shell describes it: its place and size in physical pixels, its name and
// its scaling.
using MonitorDescription = platform::shell::Monitor;

// The breathing window's fixed size and the micro-breath window's, in CSS pixels.
inline constexpr double kPromptWindowedSize = 552.0;
inline constexpr double kMicroSize = 220.0;
// The largest canvas side a surface gets.
inline constexpr std::uint32_t kMaxCanvas = 4096;

// The sizes of every surface on one monitor.
MonitorInfo monitor_info(const MonitorDescription& monitor, bool is_prompt_monitor, bool fullscreen);

// Every monitor in the desktop's order; a monitor is the prompt monitor when the breathing window
// is on one of the same place and size (a mirrored pair is both).
DisplayInfo describe(const std::vector<MonitorDescription>& monitors, const std::optional<MonitorDescription>& current,
                     bool fullscreen);

// The displays as they are now, through the breathing window, with the full-screen setting read
// from "settings.json" (not the live copy). Main thread.
std::expected<DisplayInfo, std::string> get(platform::shell::App& app);

#ifdef ZEDUV_TEST_HOOKS
// `test_display_info`: `get`, for the system tests; not in the pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::display_info

namespace platform::json {

template <>
inline const auto description<zeduv_lib::display_info::SurfaceSize> = record<zeduv_lib::display_info::SurfaceSize>(
    "SurfaceSize", "zeduv_lib::display_info",
    field("surface", &zeduv_lib::display_info::SurfaceSize::surface)
        .doc(" `prompt` (as currently configured), `prompt_windowed`, `prompt_fullscreen` or `micro`."),
    field("css_width", &zeduv_lib::display_info::SurfaceSize::css_width)
        .doc(" `size.width` / `size.height` in the module."),
    field("css_height", &zeduv_lib::display_info::SurfaceSize::css_height)
        .doc(" `size.width` / `size.height` in the module."),
    field("canvas_width", &zeduv_lib::display_info::SurfaceSize::canvas_width)
        .doc(" `canvas.width` / `canvas.height` in the module."),
    field("canvas_height", &zeduv_lib::display_info::SurfaceSize::canvas_height)
        .doc(" `canvas.width` / `canvas.height` in the module."));

template <>
inline const auto description<zeduv_lib::display_info::MonitorInfo> = record<zeduv_lib::display_info::MonitorInfo>(
    "MonitorInfo", "zeduv_lib::display_info", field("name", &zeduv_lib::display_info::MonitorInfo::name),
    field("is_prompt_monitor", &zeduv_lib::display_info::MonitorInfo::is_prompt_monitor)
        .doc(" The monitor the breathing prompt window is on."),
    field("physical_width", &zeduv_lib::display_info::MonitorInfo::physical_width),
    field("physical_height", &zeduv_lib::display_info::MonitorInfo::physical_height),
    field("scale_factor", &zeduv_lib::display_info::MonitorInfo::scale_factor)
        .doc(" The OS display scaling, e.g. 1.5 for 150 %."),
    field("logical_width", &zeduv_lib::display_info::MonitorInfo::logical_width),
    field("logical_height", &zeduv_lib::display_info::MonitorInfo::logical_height),
    field("sandbox_dpr", &zeduv_lib::display_info::MonitorInfo::sandbox_dpr)
        .doc(" The `size.dpr` modules get here, after the sandbox clamps it."),
    field("upscale", &zeduv_lib::display_info::MonitorInfo::upscale)
        .doc(" How much the compositor scales the canvas up on screen. 1 is pixel sharp."),
    field("surfaces", &zeduv_lib::display_info::MonitorInfo::surfaces));

template <>
inline const auto description<zeduv_lib::display_info::DisplayInfo> =
    record<zeduv_lib::display_info::DisplayInfo>(
        "DisplayInfo", "zeduv_lib::display_info",
        field("fullscreen_setting", &zeduv_lib::display_info::DisplayInfo::fullscreen_setting)
            .doc(" Whether the breathing prompt fills the screen (`visuals.fullscreen`)."),
        field("monitors", &zeduv_lib::display_info::DisplayInfo::monitors))
        .doc(" The user's displays, and the sizes Zeduv renders visualizations at on each.");

}  // namespace platform::json
