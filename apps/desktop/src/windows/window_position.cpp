#include "windows/window_position.hpp"

#include "platform/fs/files.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/gobject/gobject.hpp"
#include "platform/json/json.hpp"
#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"

#include <glib.h>

#include <optional>
#include <utility>

namespace zeduv_lib::window_position {

namespace {
constexpr std::string_view kTarget = "zeduv_lib::window_position";

// The file holds two numbers; anything larger is not ours.
constexpr std::size_t kReadLimit = 64 * 1024;
}  // namespace

struct WindowPosition::Shared {
    // The pending save on the main loop, and what it will write.
    platform::gobject::Source timer;
    platform::shell::App* app = nullptr;
    int x = 0, y = 0;
    // Where the program itself last put the window.
    std::optional<std::pair<int, int>> placed;
};

bool on_screen(const SavedPosition& position, platform::shell::Size size,
               const std::vector<platform::shell::Monitor>& monitors) {
    const std::int64_t cx = std::int64_t{position.x} + size.width / 2;
    const std::int64_t cy = std::int64_t{position.y} + size.height / 2;
    for (const auto& m : monitors) {
        if (m.x <= cx && cx < std::int64_t{m.x} + m.width && m.y <= cy && cy < std::int64_t{m.y} + m.height)
            return true;
    }
    return false;
}

WindowPosition::WindowPosition(windows::AppWindow window) : window_(window), shared_(std::make_shared<Shared>()) {}

std::filesystem::path WindowPosition::path(platform::shell::App& app) const {
    auto dir = platform::fs::app_data_dir(app.identifier());
    if (!dir) platform::log::fatal("failed to resolve app data dir");
    return *dir / (std::string(label()) + "_position.json");
}

void WindowPosition::on_moved(platform::shell::App& app, int x, int y) const {
    Shared& s = *shared_;
    // At the program's own place (arriving there after placement, perhaps by way of where the
    // window manager first mapped it, or dragged back) there is nothing to remember: the next
    // start puts it there anyway.
    if (s.placed && *s.placed == std::pair{x, y}) {
        s.timer.remove();
        return;
    }
    s.app = &app;
    s.x = x;
    s.y = y;
    // One timer for the whole drag: each move starts the 500 ms over.
    s.timer = platform::gobject::Source::once(
        kSaveDelay, [shared = shared_, tracker = *this] { tracker.save(*shared->app, shared->x, shared->y); });
}

void WindowPosition::placed_at(int x, int y) const { shared_->placed = std::pair{x, y}; }

void WindowPosition::save(platform::shell::App& app, int x, int y) const {
    const std::string text = platform::json::to_text(SavedPosition{x, y});
    if (auto written = platform::fs::replace_file(path(app), text); !written) {
        platform::log::error(kTarget, "failed to save {} position: {}", label(), written.error());
        return;
    }
    platform::log::debug(kTarget, "saved {} position x={} y={}", label(), x, y);
}

bool WindowPosition::restore(platform::shell::App& app, platform::shell::Window& window) const {
    const auto file = path(app);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    auto text = platform::fs::read_file(file, kReadLimit);
    if (!text) {
        platform::log::error(kTarget, "failed to read {} position: {}", label(), text.error());
        return false;
    }
    auto saved = platform::json::from_text<SavedPosition>(*text);
    if (!saved) {
        platform::log::error(kTarget, "failed to parse {} position: {}", label(), saved.error().message());
        return false;
    }
    if (!on_screen(*saved, window.outer_size(), app.monitors())) {
        platform::log::info(kTarget, "saved {} position is off screen, ignoring", label());
        return false;
    }
    platform::log::info(kTarget, "restoring {} position x={} y={}", label(), saved->x, saved->y);
    window.set_outer_position(saved->x, saved->y);
    placed_at(saved->x, saved->y);
    return true;
}

}  // namespace zeduv_lib::window_position
