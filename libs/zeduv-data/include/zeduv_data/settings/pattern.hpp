#pragma once
// What the main breathing session plays: one library preset for a number of rounds, or a
// library playlist, each after a get-ready countdown.

#include <cstdint>
#include <variant>

#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

struct BreathingPatternConfigStatic {
    std::int32_t preset_id{};
    // Seconds of get-ready countdown before the first round, 0 for none.
    double countdown_seconds{};
    std::uint32_t rounds{};

    bool operator==(const BreathingPatternConfigStatic&) const = default;
};

// A playlist plays its own sections and rounds; only the countdown is kept here.
struct BreathingPatternConfigPlaylist {
    std::int32_t playlist_id{};
    // Seconds of get-ready countdown before the first section, 0 for none.
    double countdown_seconds{};

    bool operator==(const BreathingPatternConfigPlaylist&) const = default;
};

// How a playlist choice is read: files from before the countdown moved off the playlist's
// database row have no `countdown_seconds`.
struct BreathingPatternConfigPlaylistRepr {
    std::int32_t playlist_id{};
    double countdown_seconds{8.0};

    bool operator==(const BreathingPatternConfigPlaylistRepr&) const = default;
    explicit operator BreathingPatternConfigPlaylist() const { return {playlist_id, countdown_seconds}; }
};

struct BreathingPatternConfig : std::variant<BreathingPatternConfigStatic, BreathingPatternConfigPlaylist> {
    using Static = BreathingPatternConfigStatic;
    using Playlist = BreathingPatternConfigPlaylist;
    using variant::variant;

    // Preset 1 for 8 rounds after 8 seconds of countdown.
    BreathingPatternConfig() : variant(Static{.preset_id = 1, .countdown_seconds = 8.0, .rounds = 8}) {}
};

// Ids at least 1, the countdown finite and within 0 to 60 s, at most 1000 rounds.
template <>
struct Validate<BreathingPatternConfig> {
    static void check(BreathingPatternConfig& pattern, Check& check);
};

}  // namespace zeduv_data::settings
