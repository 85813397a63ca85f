#pragma once
// Haptic feedback for devices that have a haptic engine; stored and handed to the pages.

#include <cstdint>

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

enum class HapticsTheme {
    Metronome,  // a tap on every count
    Tidal,      // a swell that rises and falls with the breath
};

struct HapticsSettings {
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

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::HapticsTheme> =
    enumeration<zeduv_data::settings::HapticsTheme>(
        "HapticsTheme", "zeduv_data::settings::haptics",
        unit(zeduv_data::settings::HapticsTheme::Metronome, "Metronome").doc(" A tap on every count."),
        unit(zeduv_data::settings::HapticsTheme::Tidal, "Tidal").doc(" A swell that rises and falls with the breath."))
        .doc(" What plays along with a breathing session.")
        .tag("type")
        .rename_all(Case::Snake);

template <>
inline const auto description<zeduv_data::settings::HapticsSettings> =
    record<zeduv_data::settings::HapticsSettings>("HapticsSettings", "zeduv_data::settings::haptics",
                                                  field("strength", &zeduv_data::settings::HapticsSettings::strength)
                                                      .doc(" 1 to 100. 60 is the strength the haptics were tuned at."),
                                                  field("theme", &zeduv_data::settings::HapticsSettings::theme))
        .doc(" How breathing sessions feel on devices with a haptic engine.");

}  // namespace platform::json
