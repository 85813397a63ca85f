/*
 * Works out how large a visualization's canvas is on each monitor. `get` gathers the monitors, the
 * breathing window's current one and the full-screen setting; `describe` marks the prompt monitor,
 * and `monitor_info` derives the logical sizes, the clamped pixel ratio and the four surfaces.
 * Those two compute from their arguments alone, so they need no running shell.
 */
#include "display_info/display_info.hpp"

#include "ipc/command_table.hpp"
#include "settings/app_host.hpp"
#include "windows/window_table.hpp"

#include <algorithm>
#include <cmath>

namespace zeduv_lib::display_info {

namespace {

// CSS pixels times the device-pixel ratio, rounded half away from zero and kept within
// 1..kMaxCanvas (a negative or undefined product ends at 1).
std::uint32_t canvas(double css, double dpr) {
    const double rounded = std::round(css * dpr);
    // Written as a negation so that NaN, which fails every such comparison, also ends here, before
    // the cast to an unsigned type, which is undefined for it.
    if (!(rounded >= 1.0)) return 1;
    // Each side is capped on its own: 5120 by 1440 at ratio 1 gives 4096 by 1440.
    if (rounded > kMaxCanvas) return kMaxCanvas;
    return static_cast<std::uint32_t>(rounded);
}

SurfaceSize surface(std::string name, double width, double height, double dpr) {
    return SurfaceSize{std::move(name), width, height, canvas(width, dpr), canvas(height, dpr)};
}

}  // namespace

MonitorInfo monitor_info(const MonitorDescription& monitor, bool is_prompt_monitor, bool fullscreen) {
    const double s = monitor.scale_factor;
    MonitorInfo info;
    info.name = monitor.name;
    info.is_prompt_monitor = is_prompt_monitor;
    info.physical_width = static_cast<std::uint32_t>(std::max(monitor.width, 0));
    info.physical_height = static_cast<std::uint32_t>(std::max(monitor.height, 0));
    info.scale_factor = s;
    info.logical_width = info.physical_width / s;
    info.logical_height = info.physical_height / s;
    // At scale 3, a monitor 3840 pixels wide is 1280 logical pixels wide; the ratio is held at 2,
    // so the full-screen canvas is 2560 wide and the upscale 1.5. For scales from 0.5 to 2 the
    // upscale is 1.
    info.sandbox_dpr = std::clamp(s, 0.5, 2.0);
    info.upscale = s / info.sandbox_dpr;
    const double dpr = info.sandbox_dpr;
    const double w = info.logical_width;
    const double h = info.logical_height;
    // `prompt` repeats the size of one of the next two entries, chosen by the full-screen setting.
    info.surfaces = {
        fullscreen ? surface("prompt", w, h, dpr) : surface("prompt", kPromptWindowedSize, kPromptWindowedSize, dpr),
        surface("prompt_windowed", kPromptWindowedSize, kPromptWindowedSize, dpr),
        surface("prompt_fullscreen", w, h, dpr),
        surface("micro", kMicroSize, kMicroSize, dpr),
    };
    return info;
}

DisplayInfo describe(const std::vector<MonitorDescription>& monitors, const std::optional<MonitorDescription>& current,
                     bool fullscreen) {
    DisplayInfo out{.fullscreen_setting = fullscreen, .monitors = {}};
    // Without a current monitor, none is marked as the prompt monitor.
    for (const auto& m : monitors) {
        // Compared by place and size; names are not compared.
        const bool is_prompt = current && current->x == m.x && current->y == m.y && current->width == m.width &&
                               current->height == m.height;
        out.monitors.push_back(monitor_info(m, is_prompt, fullscreen));
    }
    return out;
}

std::expected<DisplayInfo, std::string> get(platform::shell::App& app) {
    auto* window = app.window(windows::label(windows::AppWindow::BreathingPrompt));
    if (!window) return std::unexpected(std::string("The breathing prompt window is missing."));
    // The shell's queries cannot fail here: a window on no monitor simply has no current one.
    const auto current = window->current_monitor();
    const auto monitors = app.monitors();
    const bool fullscreen = settings::load_settings(app).visuals.fullscreen;
    return describe(monitors, current, fullscreen);
}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable& commands) { commands.on_main("test_display_info", ipc::args(), &get); }
#endif

}  // namespace zeduv_lib::display_info
