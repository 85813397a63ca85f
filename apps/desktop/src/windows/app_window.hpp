#pragma once
// `AppWindow` as the commands read it and the log writes it (the variant names of the window
// table), and `WindowLabel`, a window's label as the pages name their own window.

#include "platform/json/describe.hpp"
#include "windows/window_table.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace zeduv_lib::windows {

// A window by its label, in the order of the table.
enum class WindowLabel : std::uint8_t {};
constexpr WindowLabel label_of(AppWindow window) { return static_cast<WindowLabel>(window); }

namespace detail {
template <std::size_t... I>
auto describe_windows(std::index_sequence<I...>) {
    return platform::json::enumeration<AppWindow>(
        "AppWindow", "zeduv_lib::windows",
        platform::json::unit(kWindows[I].window, kWindows[I].variant).doc(kWindows[I].doc)...);
}
template <std::size_t... I>
auto describe_labels(std::index_sequence<I...>) {
    return platform::json::enumeration<WindowLabel>(
               "WindowLabel", "zeduv_lib::windows",
               platform::json::unit(label_of(kWindows[I].window), kWindows[I].label)...)
        .doc(" The label of a window: the page reads it to know which window it is in.");
}
}  // namespace detail

}  // namespace zeduv_lib::windows

template <>
inline const auto platform::json::description<zeduv_lib::windows::AppWindow> =
    zeduv_lib::windows::detail::describe_windows(std::make_index_sequence<zeduv_lib::windows::kWindows.size()>{});

template <>
inline const auto platform::json::description<zeduv_lib::windows::WindowLabel> =
    zeduv_lib::windows::detail::describe_labels(std::make_index_sequence<zeduv_lib::windows::kWindows.size()>{});

template <>
struct fmt::formatter<zeduv_lib::windows::AppWindow> : fmt::formatter<std::string_view> {
    auto format(zeduv_lib::windows::AppWindow w, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(zeduv_lib::windows::variant_name(w), ctx);
    }
};
