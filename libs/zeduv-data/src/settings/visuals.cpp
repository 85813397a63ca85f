#include "zeduv_data/settings/visuals.hpp"

namespace zeduv_data::settings {

VisualsSettings to_visuals_settings(VisualsSettingsVersioned read) {
    if (auto* current = std::get_if<VisualsSettingsRepr>(&read)) {
        return {.fullscreen = current->fullscreen,
                .visualization = std::move(current->visualization),
                .theme = current->theme.value_or(ThemeMode::Dark)};
    }
    // The oldest shape knew only the flat orb; its mode was free text, and only the exact
    // lower-case "default" meant the default animation.
    const auto& older = std::get<VisualsSettingsV1>(read);
    const auto mode =
        older.orb_animation_mode == "default" ? FlatOrbAnimationMode::Default : FlatOrbAnimationMode::Uneven;
    return {.fullscreen = older.fullscreen,
            .visualization = {FlatOrbVisualization{.orb_animation_mode = mode, .orb_unevenness = older.orb_unevenness}},
            .theme = ThemeMode::Dark};
}

void Validate<BreathVisualization>::check(BreathVisualization& visualization, Check& check) {
    if (auto* flat = std::get_if<FlatOrbVisualization>(&visualization)) {
        check.finite_range("orb_unevenness", flat->orb_unevenness, 0.0, 100.0, 20.0);
    } else if (auto* custom = std::get_if<CustomVisualizationRef>(&visualization)) {
        check.at_least("id", custom->id, 1);
    }
}

void Validate<VisualsSettings>::check(VisualsSettings& visuals, Check& check) {
    check.section("visualization", visuals.visualization);
}

}  // namespace zeduv_data::settings
