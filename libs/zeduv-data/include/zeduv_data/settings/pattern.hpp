/*
 * Holds the breathing session's choice as a two-way variant and describes it for JSON. A static
 * choice is read straight into its struct, while a playlist choice is read into a more lenient
 * twin and then converted, so its default for a missing countdown applies to reading alone. The
 * validation rules run on the combined variant, whichever alternative it holds.
 */
#pragma once
// What the main breathing session plays: one library preset for a number of rounds, or a
// library playlist, each after a get-ready countdown.

#include <cstdint>
#include <variant>

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

// The bounds a session's get-ready countdown (seconds) and rounds keep.
inline constexpr double kCountdownMaxSeconds = 60.0;
// Bears on the static choice alone, since a playlist choice has no rounds member.
inline constexpr std::uint32_t kRoundsMax = 1000;

// Value-initialized members are zero, and a preset id of 0 breaks the rule of at least 1. The
// usable default is set in the constructor of `BreathingPatternConfig`.
struct BreathingPatternConfigStatic {
    std::int32_t preset_id{};
    double countdown_seconds{};
    std::uint32_t rounds{};

    // Compares the countdown exactly, so a NaN countdown makes a value unequal even to itself.
    bool operator==(const BreathingPatternConfigStatic&) const = default;
};

struct BreathingPatternConfigPlaylist {
    std::int32_t playlist_id{};
    double countdown_seconds{};

    bool operator==(const BreathingPatternConfigPlaylist&) const = default;
};

// How a playlist choice is read: files from before the countdown moved off the playlist's
// database row have no `countdown_seconds`.
struct BreathingPatternConfigPlaylistRepr {
    std::int32_t playlist_id{};
    // Used when the field is absent: an object with only `playlist_id` 3 becomes playlist 3 with
    // an 8 second countdown, the same as the default static choice.
    double countdown_seconds{8.0};

    bool operator==(const BreathingPatternConfigPlaylistRepr&) const = default;
    // Fills the target by position, so the order here must follow the member order of
    // `BreathingPatternConfigPlaylist`.
    explicit operator BreathingPatternConfigPlaylist() const { return {playlist_id, countdown_seconds}; }
};

// The inherited constructors don't include a default one. Without the one below, the variant would
// start as a zeroed `Static` with preset id 0.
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
    // Takes the pattern by mutable reference because a repairing walk corrects it in place; a
    // validating walk passes a copy.
    static void check(BreathingPatternConfig& pattern, Check& check);
};

}  // namespace zeduv_data::settings

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::BreathingPatternConfigStatic> =
    record<zeduv_data::settings::BreathingPatternConfigStatic>(
        "BreathingPatternConfigStatic", "zeduv_data::settings::pattern",
        field("preset_id", &zeduv_data::settings::BreathingPatternConfigStatic::preset_id),
        field("countdown_seconds", &zeduv_data::settings::BreathingPatternConfigStatic::countdown_seconds)
            .doc(" Seconds of get-ready countdown before the first round, 0 for none."),
        field("rounds", &zeduv_data::settings::BreathingPatternConfigStatic::rounds));

template <>
inline const auto description<zeduv_data::settings::BreathingPatternConfigPlaylistRepr> =
    record<zeduv_data::settings::BreathingPatternConfigPlaylistRepr>(
        "BreathingPatternConfigPlaylistRepr", "zeduv_data::settings::pattern",
        field("playlist_id", &zeduv_data::settings::BreathingPatternConfigPlaylistRepr::playlist_id),
        field("countdown_seconds", &zeduv_data::settings::BreathingPatternConfigPlaylistRepr::countdown_seconds)
            .or_default())
        .doc(
            " How [`BreathingPatternConfigPlaylist`] is read. Files from before the\n"
            " countdown moved off the playlist row have no `countdown_seconds`.");

// Marks neither field as defaulted; the leniency stays in the description read through.
template <>
inline const auto description<zeduv_data::settings::BreathingPatternConfigPlaylist> =
    record<zeduv_data::settings::BreathingPatternConfigPlaylist>(
        "BreathingPatternConfigPlaylist", "zeduv_data::settings::pattern",
        field("playlist_id", &zeduv_data::settings::BreathingPatternConfigPlaylist::playlist_id),
        field("countdown_seconds", &zeduv_data::settings::BreathingPatternConfigPlaylist::countdown_seconds)
            .doc(" Seconds of get-ready countdown before the first section, 0 for none."))
        .doc(" A playlist plays its own sections and rounds; only the countdown is kept here.")
        .read_through<zeduv_data::settings::BreathingPatternConfigPlaylistRepr>(
            +[](zeduv_data::settings::BreathingPatternConfigPlaylistRepr&& read) {
                return zeduv_data::settings::BreathingPatternConfigPlaylist(read);
            });

// Keeps the alternatives in the order of the variant's template arguments.
template <>
inline const auto description<zeduv_data::settings::BreathingPatternConfig> =
    variants<zeduv_data::settings::BreathingPatternConfig>(
        "BreathingPatternConfig", "zeduv_data::settings::pattern",
        newtype<zeduv_data::settings::BreathingPatternConfigStatic>("Static"),
        newtype<zeduv_data::settings::BreathingPatternConfigPlaylist>("Playlist"));

}  // namespace platform::json
