/*
 * Remembers a window's position across runs in a small JSON file named after its label. Each move
 * stores the latest coordinates in state shared by all copies of the tracker and restarts one
 * main-loop timer; when that timer fires, the position is saved. Restoring goes the other way:
 * read, parse, check against the monitors, then move the window. Failures to read, parse or write
 * are logged and leave the window where it is, but an unresolvable data directory is fatal.
 */
#include "window_position.hpp"

#include "fatal.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeduv_lib::window_position {

namespace {
constexpr std::string_view kTarget = "zeduv_lib::window_position";

std::expected<void, std::string> write_whole(const std::filesystem::path& path, const std::string& text) {
    // Written beside the target and renamed over it, so a crash never leaves half a file.
    const std::filesystem::path tmp = path.string() + ".tmp";
    // O_TRUNC discards whatever an interrupted earlier save left under the temporary name.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::size_t done = 0;
    // write may accept only part of the text: if 20 of 30 bytes go out, done becomes 20 and the
    // next pass sends the last 10. An interrupted call is simply repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Copied before close, which may overwrite errno.
            const std::string error = std::strerror(errno);
            ::close(fd);
            return std::unexpected(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    // Comes after the fsync, so the final name never points at data that has not reached the disk.
    if (::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}
std::expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            return std::unexpected(error);
        }
        // Zero bytes means end of file, so an empty file yields an empty string, not an error.
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}
}  // namespace

struct WindowPosition::Shared {
    // Counts moves, not saves. It alone is atomic; the other fields have no lock and belong to the
    // main loop's thread.
    std::atomic<std::uint64_t> generation{0};
    // The pending save on the main loop (0: none), and what it will write.
    guint timer = 0;
    // Not owned: the app must outlive a pending save.
    platform::shell::App* app = nullptr;
    int x = 0, y = 0;
    const WindowPosition* owner = nullptr;
};

bool on_screen(const SavedPosition& position, platform::shell::Size size,
               const std::vector<platform::shell::Monitor>& monitors) {
    // Widened to 64 bits so that a position near the int limit cannot overflow. With x 1900 and
    // width 200 the centre is 2000: off a monitor spanning 0 to 1920, but on a neighbour starting
    // at 1920. Without monitors the answer is false.
    const std::int64_t cx = std::int64_t{position.x} + size.width / 2;
    const std::int64_t cy = std::int64_t{position.y} + size.height / 2;
    for (const auto& m : monitors) {
        if (m.x <= cx && cx < std::int64_t{m.x} + m.width && m.y <= cy && cy < std::int64_t{m.y} + m.height) return true;
    }
    return false;
}

WindowPosition::WindowPosition(windows::AppWindow window) : window_(window), shared_(std::make_shared<Shared>()) {}

std::uint64_t WindowPosition::generation() const { return shared_->generation.load(); }

std::filesystem::path WindowPosition::path(platform::shell::App& app) const {
    auto dir = platform::shell::resolve_data_dir(app.identifier());
    if (!dir) fatal("failed to resolve app data dir");
    return *dir / (std::string(label()) + "_position.json");
}

// Moves at 0, 200 and 400 ms lead to a single write at about 900 ms, holding the last position.
void WindowPosition::on_moved(platform::shell::App& app, int x, int y) const {
    Shared& s = *shared_;
    s.generation.fetch_add(1);
    s.app = &app;
    s.x = x;
    s.y = y;
    // One timer for the whole drag: each move starts the 500 ms over.
    if (s.timer) g_source_remove(s.timer);
    struct Pending {
        std::shared_ptr<Shared> shared;
        WindowPosition tracker;
    };
    // Owned by the GLib source, whose destroy function deletes it both after firing and on removal
    // by a later move. The copies inside keep the shared state alive even if every other tracker
    // is gone.
    auto* pending = new Pending{shared_, *this};
    s.timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kSaveDelay.count()),
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            // Cleared first, because the source ends with this call and the next move must not
            // remove a stale id.
            p->shared->timer = 0;
            p->tracker.save(*p->shared->app, p->shared->x, p->shared->y);
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void WindowPosition::save(platform::shell::App& app, int x, int y) const {
    const std::string text = platform::json::to_text(SavedPosition{x, y});
    if (auto written = write_whole(path(app), text); !written) {
        platform::log::error(kTarget, "failed to save {} position: {}", label(), written.error());
        return;
    }
    platform::log::debug(kTarget, "saved {} position x={} y={}", label(), x, y);
}

bool WindowPosition::restore(platform::shell::App& app, platform::shell::Window& window) const {
    const auto file = path(app);
    std::error_code ec;
    // No file is the normal case before the first save, so nothing is logged.
    if (!std::filesystem::exists(file, ec)) return false;
    auto text = read_whole(file);
    if (!text) {
        platform::log::error(kTarget, "failed to read {} position: {}", label(), text.error());
        return false;
    }
    auto saved = platform::json::from_text<SavedPosition>(*text);
    if (!saved) {
        platform::log::error(kTarget, "failed to parse {} position: {}", label(), saved.error().message());
        return false;
    }
    // Uses the window's present size, so the window must already exist; a monitor unplugged since
    // the save makes the position unusable.
    if (!on_screen(*saved, window.outer_size(), app.monitors())) {
        platform::log::info(kTarget, "saved {} position is off screen, ignoring", label());
        return false;
    }
    platform::log::info(kTarget, "restoring {} position x={} y={}", label(), saved->x, saved->y);
    window.set_outer_position(saved->x, saved->y);
    return true;
}

}  // namespace zeduv_lib::window_position
