/*
 * Turns a signal source into an auto-pause condition and keeps a snapshot of the game library
 * beside it. The two halves share no data: is_active asks the source and remembers its last answer
 * for logging, while a detached thread swaps fresh scans into the library that library() reads.
 * What create returns has no source, so it reports inactive.
 */
#include "system_monitor/game.hpp"

#include "platform/log/log.hpp"

#include <fmt/format.h>

#include <cstring>
#include <thread>

#include <pthread.h>

namespace zeduv_lib::system_monitor {

namespace {

// Escapes quotes and backslashes and leaves other characters as they are: a"b comes out as "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string signal_text(const GameSignal& signal) {
    if (const auto* s = std::get_if<SteamSignal>(&signal)) return fmt::format("Steam {{ app_id: {} }}", s->app_id);
    if (std::holds_alternative<ExclusiveFullscreenSignal>(signal)) return "ExclusiveFullscreen";
    if (const auto* g = std::get_if<GamesCategorySignal>(&signal))
        return fmt::format("GamesCategory {{ app: {} }}", quoted(g->app));
    // Library is the one alternative left here; std::get would throw std::bad_variant_access if
    // the variant gained another without a branch above.
    return fmt::format("Library {{ app: {} }}", quoted(std::get<LibrarySignal>(signal).app));
}

}  // namespace

std::string debug_text(const std::optional<GameSignal>& signal) {
    return signal ? fmt::format("Some({})", signal_text(*signal)) : std::string("None");
}

LibraryCache scan_library() { return {}; }

GameCondition::GameCondition(std::shared_ptr<SharedLibrary> library, std::function<std::optional<GameSignal>()> source)
    : library_(std::move(library)), source_(std::move(source)) {}

std::unique_ptr<GameCondition> GameCondition::create(std::chrono::nanoseconds refresh) {
    auto library = std::make_shared<SharedLibrary>();
    if (auto started = spawn_library_refresh(library, refresh); !started)
        platform::log::error(kGamesTarget, "game library scan not started: {}", started.error());
    return std::make_unique<GameCondition>(std::move(library));
}

bool GameCondition::is_active() {
    // The source runs before the lock, so a slow one does not hold the mutex, and one that throws
    // leaves last_signal_ as it was.
    const std::optional<GameSignal> current = source_ ? source_() : std::nullopt;
    std::lock_guard lock(signal_mutex_);
    if (current != last_signal_) {
        platform::log::info(kGamesTarget, "game signal={}", debug_text(current));
        last_signal_ = current;
    }
    return current.has_value();
}

std::shared_ptr<const LibraryCache> GameCondition::library() const {
    std::shared_lock lock(library_->mutex);
    return library_->cache;
}

std::expected<void, std::string> spawn_library_refresh(std::shared_ptr<SharedLibrary> library,
                                                       std::chrono::nanoseconds period,
                                                       std::function<LibraryCache()> scan) {
    try {
        // The thread holds its own share of the library, so the loop can outlive the GameCondition
        // it was started for.
        std::thread refresh([library, period, scan = std::move(scan)] {
            pthread_setname_np(pthread_self(), "game-library");
            for (;;) {
                try {
                    // Scanning and logging come before the lock, so readers wait only for the
                    // pointer swap; the log line must also precede the move, which leaves cache
                    // null.
                    auto cache = std::make_shared<const LibraryCache>(scan());
                    platform::log::info(kGamesTarget, "game library scanned folders={} executables={}",
                                        cache->folders.size(), cache->executables.size());
                    std::unique_lock lock(library->mutex);
                    library->cache = std::move(cache);
                } catch (...) {
                    platform::log::error(kGamesTarget, "game library scan panicked, keeping the last one");
                }
                std::this_thread::sleep_for(period);
            }
        });
        // Destroying a std::thread that is still joinable would call std::terminate.
        refresh.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

}  // namespace zeduv_lib::system_monitor
