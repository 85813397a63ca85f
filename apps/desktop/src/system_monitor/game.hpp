#pragma once
// The "game" auto-pause condition: the last game signal seen, and a cache of the user's game
// library that a thread of its own ("game-library") rescans every period. This platform has no
// source of game signals and its scan finds nothing, so the condition is never active; the
// structure is here for the sources to come.

#include "system_monitor/monitor.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

namespace zeduv_lib::system_monitor {

inline constexpr std::string_view kGamesTarget = "zeduv_lib::system_monitor::games";

struct LibraryCache {
    std::vector<std::string> folders;
    std::set<std::string> executables;
};

// The cache a refresh replaces whole; a reader keeps the one it took.
struct SharedLibrary {
    std::shared_mutex mutex;
    std::shared_ptr<const LibraryCache> cache = std::make_shared<LibraryCache>();
};

struct SteamSignal {
    std::uint32_t app_id = 0;
    friend bool operator==(const SteamSignal&, const SteamSignal&) = default;
};
struct ExclusiveFullscreenSignal {
    friend bool operator==(const ExclusiveFullscreenSignal&, const ExclusiveFullscreenSignal&) = default;
};
struct GamesCategorySignal {
    std::string app;
    friend bool operator==(const GamesCategorySignal&, const GamesCategorySignal&) = default;
};
struct LibrarySignal {
    std::string app;
    friend bool operator==(const LibrarySignal&, const LibrarySignal&) = default;
};
// What made the condition active.
struct GameSignal : std::variant<SteamSignal, ExclusiveFullscreenSignal, GamesCategorySignal, LibrarySignal> {
    using variant::variant;
};

// "Some(Steam { app_id: 123 })", "Some(GamesCategory { app: \"x\" })", "None".
std::string debug_text(const std::optional<GameSignal>& signal);

// Scans the game library; throws on an unexpected failure. This platform's scan finds nothing.
LibraryCache scan_library();

class GameCondition final : public AutoPauseCondition {
public:
    static constexpr std::chrono::seconds kRefreshPeriod{600};
    // Starts the "game-library" thread, rescanning every `refresh`; a thread that cannot start is
    // logged and the condition works without it.
    static std::unique_ptr<GameCondition> create(std::chrono::nanoseconds refresh = kRefreshPeriod);

    // With the signal source given (tests); the default source reports none.
    explicit GameCondition(std::shared_ptr<SharedLibrary> library,
                           std::function<std::optional<GameSignal>()> source = {});

    std::string_view name() const override { return "game"; }
    bool is_active() override;
    std::chrono::nanoseconds release_after() const override { return std::chrono::seconds(20); }
    bool enabled(const AutoPauseSettings& s) const override { return s.games; }
    // Only with a signal source; this platform has none.
    bool has_source() const override { return static_cast<bool>(source_); }

    std::shared_ptr<const LibraryCache> library() const;

private:
    std::shared_ptr<SharedLibrary> library_;
    std::function<std::optional<GameSignal>()> source_;
    std::mutex signal_mutex_;
    std::optional<GameSignal> last_signal_;
};

// Starts the "game-library" thread over `library`: a scan at once, then one every `period`.
// An error text when the thread cannot be created.
std::expected<void, std::string> spawn_library_refresh(std::shared_ptr<SharedLibrary> library,
                                                       std::chrono::nanoseconds period,
                                                       std::function<LibraryCache()> scan = scan_library);

}  // namespace zeduv_lib::system_monitor
