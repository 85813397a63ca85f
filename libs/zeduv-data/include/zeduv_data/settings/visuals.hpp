#pragma once
// How a breathing session is shown: full screen or not, which visualization paces it, and the
// colour theme of the windows.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

enum class FlatOrbAnimationMode { Default, Uneven };

struct FlatOrbVisualization {
    FlatOrbAnimationMode orb_animation_mode{FlatOrbAnimationMode::Uneven};
    double orb_unevenness{20.0};
    bool operator==(const FlatOrbVisualization&) const = default;
};

struct Orb3DVisualization {
    bool operator==(const Orb3DVisualization&) const = default;
};

// Points at a row of the custom visualization table. The pages fall back to the 3D orb when
// the row is missing or the module fails.
struct CustomVisualizationRef {
    std::int32_t id{};
    bool operator==(const CustomVisualizationRef&) const = default;
};

struct BreathVisualization : std::variant<FlatOrbVisualization, Orb3DVisualization, CustomVisualizationRef> {
    using variant::variant;
    BreathVisualization() : variant(Orb3DVisualization{}) {}
};

// Light or dark, or whatever the desktop is set to. Dark is the default.
enum class ThemeMode { System, Light, Dark };

struct VisualsSettings {
    bool fullscreen{true};
    BreathVisualization visualization;
    ThemeMode theme{ThemeMode::Dark};

    bool operator==(const VisualsSettings&) const = default;
};

// The current shape as read. `theme` may be missing: files written before it existed are still
// in the current shape, and a patch that leaves it out keeps the stored theme.
struct VisualsSettingsRepr {
    bool fullscreen{};
    BreathVisualization visualization;
    std::optional<ThemeMode> theme;

    bool operator==(const VisualsSettingsRepr&) const = default;
};

// The oldest shape, which knew only the flat orb and no theme; every member has a default.
struct VisualsSettingsV1 {
    bool fullscreen{true};
    std::string orb_animation_mode{"uneven"};
    double orb_unevenness{20.0};

    bool operator==(const VisualsSettingsV1&) const = default;
};

// Either shape as read; the current one is tried first.
struct VisualsSettingsVersioned : std::variant<VisualsSettingsRepr, VisualsSettingsV1> {
    using V2 = VisualsSettingsRepr;
    using V1 = VisualsSettingsV1;
    using variant::variant;
};

// Converts either shape to the current record. Ranges are not checked here; validation runs on
// the result.
VisualsSettings to_visuals_settings(VisualsSettingsVersioned read);

// Flat orb unevenness finite and within 0 to 100, a custom visualization id at least 1.
template <>
struct Validate<BreathVisualization> {
    static void check(BreathVisualization& visualization, Check& check);
};

// Only the nested "visualization" has rules; `fullscreen` and `theme` have none.
template <>
struct Validate<VisualsSettings> {
    static void check(VisualsSettings& visuals, Check& check);
};

}  // namespace zeduv_data::settings
