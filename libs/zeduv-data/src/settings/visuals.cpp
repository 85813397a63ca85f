#include "zeduv_data/settings/visuals.hpp"

#include <variant>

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

namespace {

// One rule set per kind of visualization: a kind added to `BreathVisualization` fails to compile
// here until it has one.
void check_kind(FlatOrbVisualization& flat, Check& check) {
    check.finite_range("orb_unevenness", flat.orb_unevenness, 0.0, 100.0, 20.0);
}
void check_kind(Orb3DVisualization& /*orb*/, Check& /*check*/) {}
void check_kind(CustomVisualizationRef& custom, Check& check) { check.at_least("id", custom.id, 1); }

}  // namespace

void Validate<BreathVisualization>::check(BreathVisualization& visualization, Check& check) {
    std::visit([&check](auto& kind) { check_kind(kind, check); },
               static_cast<BreathVisualization::variant&>(visualization));
}

void Validate<VisualsSettings>::check(VisualsSettings& visuals, Check& check) {
    check.section("visualization", visuals.visualization);
}

}  // namespace zeduv_data::settings
