#pragma once
// Remembers where the micro-breath window was put, across runs: each move restarts a 500 ms
// timer on the main loop, and when the window has rested that long its position is written to
// "<label>_position.json" in the data directory. At start-up the saved position is used again
// when its centre lies on a connected monitor.

#include "platform/json/describe.hpp"
#include "platform/shell/app.hpp"
#include "windows/app_window.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zeduv_lib::window_position {

struct SavedPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Whether a window of `size` at `position` has its centre on one of the monitors (left and top
// edges inclusive, right and bottom exclusive).
bool on_screen(const SavedPosition& position, platform::shell::Size size,
               const std::vector<platform::shell::Monitor>& monitors);

class WindowPosition {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{500};

    // Copies share the pending save and where the program last put the window.
    explicit WindowPosition(windows::AppWindow window);

    windows::AppWindow window() const { return window_; }
    std::string_view label() const { return windows::label(window_); }

    // The position file; ends the process when the data directory cannot be resolved.
    std::filesystem::path path(platform::shell::App& app) const;
    // A move of the tracked window: (re)starts the save timer, or drops it when the window is back
    // where the program put it. Main thread; returns at once.
    void on_moved(platform::shell::App& app, int x, int y) const;
    // The program put the window at (x, y): arriving there is not a move to remember. Main thread.
    void placed_at(int x, int y) const;
    // Writes the file; the outcome is only logged.
    void save(platform::shell::App& app, int x, int y) const;
    // Moves the window to the saved position when there is one on screen; true when it did.
    bool restore(platform::shell::App& app, platform::shell::Window& window) const;

private:
    struct Shared;
    windows::AppWindow window_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace zeduv_lib::window_position

template <>
inline const auto platform::json::description<zeduv_lib::window_position::SavedPosition> =
    platform::json::record<zeduv_lib::window_position::SavedPosition>(
        "SavedPosition", "zeduv_lib::window_position",
        platform::json::field("x", &zeduv_lib::window_position::SavedPosition::x),
        platform::json::field("y", &zeduv_lib::window_position::SavedPosition::y));
