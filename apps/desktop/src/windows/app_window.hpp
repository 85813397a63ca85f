#pragma once
// The five windows of the application. The label is a window's identity in the shell; the JSON
// form and the text in log lines are the variant name.

#include "platform/json/describe.hpp"

#include <fmt/format.h>

#include <string_view>

namespace zeduv_lib::windows {

enum class AppWindow { BreathingPrompt, MicroBreath, Settings, Notification, VisualizationPreview };

std::string_view label(AppWindow window);
std::string_view variant_name(AppWindow window);

}  // namespace zeduv_lib::windows

template <>
inline const auto platform::json::description<zeduv_lib::windows::AppWindow> =
    platform::json::enumeration<zeduv_lib::windows::AppWindow>(
        "AppWindow", "zeduv_lib::windows",
        platform::json::unit(zeduv_lib::windows::AppWindow::BreathingPrompt, "BreathingPrompt"),
        platform::json::unit(zeduv_lib::windows::AppWindow::MicroBreath, "MicroBreath"),
        platform::json::unit(zeduv_lib::windows::AppWindow::Settings, "Settings"),
        platform::json::unit(zeduv_lib::windows::AppWindow::Notification, "Notification"),
        platform::json::unit(zeduv_lib::windows::AppWindow::VisualizationPreview, "VisualizationPreview")
            .doc(" Hidden, created on first use by `data::visualization_preview`."));

template <>
struct fmt::formatter<zeduv_lib::windows::AppWindow> : fmt::formatter<std::string_view> {
    auto format(zeduv_lib::windows::AppWindow w, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(zeduv_lib::windows::variant_name(w), ctx);
    }
};
