#include "app_config.hpp"

#include <algorithm>

namespace zeduv_lib::config {

platform::shell::WindowConfig window_config(windows::AppWindow window) {
    const windows::WindowRow& row = windows::row(window);
    const auto size = [](windows::Size s) { return platform::shell::Size{s.width, s.height}; };
    platform::shell::WindowConfig out{
        .label = std::string(row.label), .title = std::string(row.spec.title), .size = size(row.spec.size)};
    if (row.spec.min_size) out.min_size = size(*row.spec.min_size);
    if (row.spec.max_size) out.max_size = size(*row.spec.max_size);
    out.resizable = row.spec.resizable;
    out.always_on_top = row.spec.always_on_top;
    out.focusable = row.spec.focusable;
    out.release_after = row.spec.release_after;
    // The pages draw their own frames.
    out.url = "index.html";
    out.transparent = true;
    out.decorations = false;
    return out;
}

std::vector<platform::shell::WindowConfig> windows() {
    std::vector<const windows::WindowRow*> at_start;
    for (const auto& row : windows::kWindows)
        if (row.created_at_start > 0) at_start.push_back(&row);
    std::sort(at_start.begin(), at_start.end(),
              [](const auto* a, const auto* b) { return a->created_at_start < b->created_at_start; });
    std::vector<platform::shell::WindowConfig> out;
    for (const auto* row : at_start) out.push_back(window_config(row->window));
    return out;
}

}  // namespace zeduv_lib::config
