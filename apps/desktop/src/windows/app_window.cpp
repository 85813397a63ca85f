/*
 * Maps each window to two fixed names: the label that identifies it, and the variant name that the
 * log formatter prints.
 */
#include "windows/app_window.hpp"

namespace zeduv_lib::windows {

// Position files are named after the label, so changing one orphans the position already saved
// under it.
std::string_view label(AppWindow window) {
    switch (window) {
        case AppWindow::BreathingPrompt: return "breathing_prompt";
        case AppWindow::MicroBreath: return "micro_breath_reminders";
        case AppWindow::Settings: return "settings";
        case AppWindow::Notification: return "notification";
        case AppWindow::VisualizationPreview: return "visualization_preview";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string_view variant_name(AppWindow window) {
    switch (window) {
        case AppWindow::BreathingPrompt: return "BreathingPrompt";
        case AppWindow::MicroBreath: return "MicroBreath";
        case AppWindow::Settings: return "Settings";
        case AppWindow::Notification: return "Notification";
        case AppWindow::VisualizationPreview: return "VisualizationPreview";
    }
    return "";
}

}  // namespace zeduv_lib::windows
