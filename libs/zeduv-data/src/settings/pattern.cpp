/*
 * Checks whichever breathing pattern variant is held: its preset or playlist id must be at least 1
 * and its countdown must lie within 0 and kCountdownMaxSeconds, while rounds are checked for the
 * static variant alone.
 */
#include "zeduv_data/settings/pattern.hpp"

namespace zeduv_data::settings {

namespace {
// Stands in only for a NaN or infinite countdown; a finite one out of range goes to the nearer
// bound.
constexpr double kCountdownFallback = 8.0;
}  // namespace

void Validate<BreathingPatternConfig>::check(BreathingPatternConfig& pattern, Check& check) {
    // The fields of either variant are reported directly under "pattern".
    if (auto* fixed = std::get_if<BreathingPatternConfigStatic>(&pattern)) {
        check.at_least("preset_id", fixed->preset_id, 1);
        check.finite_range("countdown_seconds", fixed->countdown_seconds, 0.0, kCountdownMaxSeconds,
                           kCountdownFallback);
        // Zero rounds pass.
        check.range("rounds", fixed->rounds, 0, kRoundsMax);
    } else {
        auto& playlist = std::get<BreathingPatternConfigPlaylist>(pattern);
        check.at_least("playlist_id", playlist.playlist_id, 1);
        check.finite_range("countdown_seconds", playlist.countdown_seconds, 0.0, kCountdownMaxSeconds,
                           kCountdownFallback);
    }
}

}  // namespace zeduv_data::settings
