#include "mcp/standin.hpp"

#include "platform/shell/app.hpp"
#include "settings/app_host.hpp"
#include "windows/window_table.hpp"

namespace zeduv_lib {

std::expected<display_info::DisplayInfo, std::string> display_info::get(platform::shell::App& app) {
    auto* prompt = app.window(windows::label(windows::AppWindow::BreathingPrompt));
    if (!prompt) return std::unexpected(std::string("The breathing prompt window is missing."));
    const auto current = prompt->current_monitor();
    DisplayInfo out{.fullscreen_setting = settings::load_settings(app).visuals.fullscreen, .monitors = {}};
    for (const auto& monitor : app.monitors()) {
        MonitorInfo info;
        info.is_prompt_monitor = current && current->x == monitor.x && current->y == monitor.y &&
                                 current->width == monitor.width && current->height == monitor.height;
        info.physical_width = static_cast<std::uint32_t>(std::max(monitor.width, 0));
        info.physical_height = static_cast<std::uint32_t>(std::max(monitor.height, 0));
        info.scale_factor = 1.0;
        info.logical_width = info.physical_width;
        info.logical_height = info.physical_height;
        info.sandbox_dpr = 1.0;
        info.upscale = 1.0;
        out.monitors.push_back(std::move(info));
    }
    return out;
}

const sandbox::VisualizationCapabilities& sandbox::capabilities() {
    static const VisualizationCapabilities kCapabilities{
        .api_version = 2,
        .libraries = {
            {.name = "three", .context_key = "THREE", .version = "0.186.1", .depends_on = {}, .exports = {}, .unavailable = {}},
            {.name = "three/addons", .context_key = "addons", .version = "0.186.1", .depends_on = {"three"}, .exports = {}, .unavailable = {}},
            {.name = "postprocessing", .context_key = "postprocessing", .version = "6.39.5", .depends_on = {"three"}, .exports = {}, .unavailable = {}},
        }};
    return kCapabilities;
}

}  // namespace zeduv_lib
