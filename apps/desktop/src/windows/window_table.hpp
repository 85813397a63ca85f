#pragma once
// Every window of the application in one table: its identity in the core (`AppWindow`, whose
// variant name is its JSON form and its name in log lines), its label in the shell (which the page
// reads to pick its view), how it is built, what its page may call, and the reminder it shows.
// The window configuration, the capability grants, the label conversions, the scheduler's window
// of a reminder and the pages' `WindowLabel` type all come from here: a new window is one row.

#include "windows/reminder.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zeduv_lib::windows {

// In the order of the JSON description.
enum class AppWindow { BreathingPrompt, MicroBreath, Settings, Notification, VisualizationPreview };

// Capability sets of the grants; a window has one or more.
enum Capability : std::uint8_t {
    kSharedWindows = 1,       // every window
    kInteractiveWindows = 2,  // the windows the user works in
};

struct Size {
    int width = 0;
    int height = 0;
};

// How a window is built. Every window loads the application's page.
struct WindowTraits {
    std::string_view title;
    Size size;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool resizable = false;
    bool always_on_top = false;
    bool focusable = true;
    // The page draws the window's frame: the window is transparent and without decorations. A
    // window never shown keeps the shell's plain one.
    bool page_frame = true;
    // How long the window may stay hidden before its page is released (made again when next
    // shown or warmed); none keeps it once made.
    std::optional<std::chrono::seconds> release_after;
};

struct WindowRow {
    AppWindow window;
    std::string_view variant;
    std::string_view label;
    // Its place among the windows created, hidden, when the loop is ready; 0 for a window
    // created on first use.
    int created_at_start;
    WindowTraits traits;
    std::uint8_t capabilities;
    // The reminder the window shows, for the two reminder windows.
    std::optional<Reminder> reminder;
    // Doc text of the variant in the typed description.
    std::string_view doc;
};

// A reminder window and the card are shown a few minutes an hour; their pages go soon after. The
// settings window is kept a while longer, as its user often comes back to it.
inline constexpr std::chrono::seconds kReminderRelease{45};
inline constexpr std::chrono::seconds kSettingsRelease{180};
// The preview window keeps its page this long after the last preview.
inline constexpr std::chrono::seconds kPreviewRelease{45};

inline constexpr std::array<WindowRow, 5> kWindows = {{
    {AppWindow::BreathingPrompt,
     "BreathingPrompt",
     "breathing_prompt",
     3,
     {.title = "Zeduv \u2014 Breathe", .size = {552, 552}, .always_on_top = true, .release_after = kReminderRelease},
     kSharedWindows | kInteractiveWindows,
     Reminder::BreathingPrompt,
     {}},
    {AppWindow::MicroBreath,
     "MicroBreath",
     "micro_breath_reminders",
     2,
     {.title = "Zeduv \u2014 Micro Breath",
      .size = {220, 220},
      .always_on_top = true,
      .focusable = false,
      .release_after = kReminderRelease},
     kSharedWindows | kInteractiveWindows,
     Reminder::MicroBreath,
     {}},
    {AppWindow::Settings,
     "Settings",
     "settings",
     1,
     {.title = "Zeduv",
      .size = {1224, 920},
      .min_size = Size{800, 760},
      .max_size = Size{1490, 1490},
      .resizable = true,
      .release_after = kSettingsRelease},
     kSharedWindows | kInteractiveWindows,
     std::nullopt,
     {}},
    {AppWindow::Notification,
     "Notification",
     "notification",
     4,
     {.title = "Zeduv \u2014 Notification",
      .size = {432, 140},
      .always_on_top = true,
      .release_after = kReminderRelease},
     kSharedWindows,
     std::nullopt,
     {}},
    {AppWindow::VisualizationPreview,
     "VisualizationPreview",
     "visualization_preview",
     0,
     {.title = "Zeduv visualization preview",
      .size = {64, 64},
      .resizable = true,
      .focusable = false,
      .page_frame = false,
      .release_after = kPreviewRelease},
     kSharedWindows,
     std::nullopt,
     " Hidden, created on first use by `data::visualization_preview`."},
}};

constexpr const WindowRow& row(AppWindow window) { return kWindows[static_cast<std::size_t>(window)]; }

constexpr std::string_view label(AppWindow window) { return row(window).label; }
constexpr std::string_view variant_name(AppWindow window) { return row(window).variant; }

constexpr std::optional<AppWindow> from_label(std::string_view label) {
    for (const auto& r : kWindows)
        if (r.label == label) return r.window;
    return std::nullopt;
}

// The reminder a window shows, if any.
constexpr std::optional<Reminder> reminder_of(AppWindow window) { return row(window).reminder; }

// The window that shows a reminder.
constexpr AppWindow window_of(Reminder reminder) {
    for (const auto& r : kWindows)
        if (r.reminder == reminder) return r.window;
    return AppWindow::BreathingPrompt;  // every reminder has its row
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kWindows.size(); ++i)
            if (static_cast<std::size_t>(kWindows[i].window) != i) return false;
        return true;
    }(),
    "the rows are in the order of AppWindow");
static_assert(window_of(Reminder::MicroBreath) == AppWindow::MicroBreath);

}  // namespace zeduv_lib::windows
