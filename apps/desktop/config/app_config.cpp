/*
 * Collects the window table's rows whose start place is above zero, sorts them by it and has each
 * turned into the shell's window description.
 */
#include "app_config.hpp"

#include "windows/window_config.hpp"

#include <algorithm>

namespace zeduv_lib::config {

std::vector<platform::shell::WindowConfig> windows() {
    std::vector<const windows::WindowRow*> at_start;
    for (const auto& row : windows::kWindows)
        if (row.created_at_start > 0) at_start.push_back(&row);
    // Rows sharing a place come out in no fixed order, since this sort isn't stable.
    std::sort(at_start.begin(), at_start.end(),
              [](const auto* a, const auto* b) { return a->created_at_start < b->created_at_start; });
    std::vector<platform::shell::WindowConfig> out;
    for (const auto* row : at_start) out.push_back(windows::window_config(row->window));
    return out;
}

}  // namespace zeduv_lib::config
