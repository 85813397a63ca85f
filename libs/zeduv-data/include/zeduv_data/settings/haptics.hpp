#pragma once
// Haptic feedback for devices that have a haptic engine; stored and handed to the pages.

#include <cstdint>

#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

// What plays along with a breathing session.
enum class HapticsTheme {
    Metronome,  // a tap on every count
    Tidal,      // a swell that rises and falls with the breath
};

struct HapticsSettings {
    // 1 to 100. 60 is the strength the haptics were tuned at.
    std::uint32_t strength{60};
    HapticsTheme theme{HapticsTheme::Tidal};

    bool operator==(const HapticsSettings&) const = default;
};

// Strength 1 to 100; `theme` has no rule.
template <>
struct Validate<HapticsSettings> {
    static void check(HapticsSettings& haptics, Check& check);
};

}  // namespace zeduv_data::settings
