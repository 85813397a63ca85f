/*
 * Holds the visuals settings as plain values and describes them to the JSON layer. A read goes
 * through `VisualsSettingsVersioned`: the JSON is tried as `VisualsSettingsRepr`, then as
 * `VisualsSettingsV1`, and the shape that fits is handed to `to_visuals_settings`, which yields a
 * `VisualsSettings`. The `Validate` specializations work on that converted record, so a read that
 * succeeds says nothing yet about ranges. The defaults matter to the choice of shape: a member
 * that gains or loses one in a description can change which shape an existing file is read in.
 */
#pragma once
// How a breathing session is shown: full screen or not, which visualization paces it, and the
// colour theme of the windows.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

// In the current shape the mode is written with the words given in the description below,
// "Default" and "Uneven". The oldest shape holds it as a free string instead, with "uneven" in
// lower case as its default.
enum class FlatOrbAnimationMode { Default, Uneven };

// Starts from the same pair as `VisualsSettingsV1`, uneven and 20, so the two sets of defaults
// should be changed together.
struct FlatOrbVisualization {
    FlatOrbAnimationMode orb_animation_mode{FlatOrbAnimationMode::Uneven};
    // The member takes whatever was read: 150 stays in place until `Validate` runs.
    double orb_unevenness{20.0};
    bool operator==(const FlatOrbVisualization&) const = default;
};

// Has no members, so two values always compare equal; picking this alternative is the whole
// setting.
struct Orb3DVisualization {
    bool operator==(const Orb3DVisualization&) const = default;
};

struct CustomVisualizationRef {
    // Starts at 0, which validation does not accept, so a default-constructed reference needs a
    // row's id before it is usable.
    std::int32_t id{};
    bool operator==(const CustomVisualizationRef&) const = default;
};

// Derives from the variant to be a type of its own, which `Validate` and `description` can be
// specialized for. The inherited constructors let a value be built straight from one of its
// alternatives.
struct BreathVisualization : std::variant<FlatOrbVisualization, Orb3DVisualization, CustomVisualizationRef> {
    using variant::variant;
    // A plain std::variant default-constructs its first alternative, which would be the flat orb.
    // This constructor makes the 3D orb the default instead, whatever the order of the
    // alternatives.
    BreathVisualization() : variant(Orb3DVisualization{}) {}
};

// The zero value is `System`, so `ThemeMode{}` is not the default theme; Dark comes from the
// initializer in `VisualsSettings`.
enum class ThemeMode { System, Light, Dark };

// The result of reading either shape. The theme is no longer optional here, so a missing one has
// to be settled during the conversion. A fresh record is full screen, with the 3D orb and the dark
// theme.
struct VisualsSettings {
    bool fullscreen{true};
    BreathVisualization visualization;
    ThemeMode theme{ThemeMode::Dark};

    bool operator==(const VisualsSettings&) const = default;
};

// The current shape as read. `theme` may be missing: files written before it existed are still
// in the current shape, and a patch that leaves it out keeps the stored theme.
struct VisualsSettingsRepr {
    // False here, unlike the `true` in `VisualsSettings`: the field is described without a
    // default, so the value has to come from the JSON.
    bool fullscreen{};
    BreathVisualization visualization;
    // Empty means that no theme was given, which is not the same as `System`; the conversion has
    // to keep the two apart.
    std::optional<ThemeMode> theme;

    bool operator==(const VisualsSettingsRepr&) const = default;
};

// The oldest shape, which knew only the flat orb and no theme; every member has a default.
struct VisualsSettingsV1 {
    bool fullscreen{true};
    // Being a string, it accepts an unknown word at this stage; turning it into a mode is left to
    // the conversion.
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

namespace platform::json {

// The quoted words are what stored settings contain. If one were changed, a flat orb saved with
// the old word would no longer fit the current shape and would be read as the oldest one, losing
// its visualization.
template <>
inline const auto description<zeduv_data::settings::FlatOrbAnimationMode> =
    enumeration<zeduv_data::settings::FlatOrbAnimationMode>("FlatOrbAnimationMode", "zeduv_data::settings::visuals",
                                                            unit(zeduv_data::settings::FlatOrbAnimationMode::Default,
                                                                 "Default"),
                                                            unit(zeduv_data::settings::FlatOrbAnimationMode::Uneven,
                                                                 "Uneven"));

// Without `.defaults()` both members are required, and the initializers in the struct do not fill
// a gap: an object with the mode but no `orb_unevenness` is not a flat orb.
template <>
inline const auto description<zeduv_data::settings::FlatOrbVisualization> =
    record<zeduv_data::settings::FlatOrbVisualization>(
        "FlatOrbVisualization", "zeduv_data::settings::visuals",
        field("orb_animation_mode", &zeduv_data::settings::FlatOrbVisualization::orb_animation_mode),
        field("orb_unevenness", &zeduv_data::settings::FlatOrbVisualization::orb_unevenness));

template <>
inline const auto description<zeduv_data::settings::Orb3DVisualization> =
    record<zeduv_data::settings::Orb3DVisualization>("Orb3DVisualization", "zeduv_data::settings::visuals").defaults();

template <>
inline const auto description<zeduv_data::settings::CustomVisualizationRef> =
    record<zeduv_data::settings::CustomVisualizationRef>("CustomVisualizationRef", "zeduv_data::settings::visuals",
                                                         field("id", &zeduv_data::settings::CustomVisualizationRef::id))
        .doc(
            " Points at a row in the `custom_visualization` table. The frontend falls\n"
            " back to the 3D orb when the row is missing or the module fails.");

// The entries follow the order of the variant's alternatives. The last one is tagged
// "CustomVisualization", which differs from its type name, so the tag cannot be derived from the
// type.
template <>
inline const auto description<zeduv_data::settings::BreathVisualization> =
    variants<zeduv_data::settings::BreathVisualization>(
        "BreathVisualization", "zeduv_data::settings::visuals",
        newtype<zeduv_data::settings::FlatOrbVisualization>("FlatOrbVisualization"),
        newtype<zeduv_data::settings::Orb3DVisualization>("Orb3DVisualization"),
        newtype<zeduv_data::settings::CustomVisualizationRef>("CustomVisualization"));

template <>
inline const auto description<zeduv_data::settings::ThemeMode> =
    enumeration<zeduv_data::settings::ThemeMode>("ThemeMode", "zeduv_data::settings::visuals",
                                                 unit(zeduv_data::settings::ThemeMode::System, "System"),
                                                 unit(zeduv_data::settings::ThemeMode::Light, "Light"),
                                                 unit(zeduv_data::settings::ThemeMode::Dark, "Dark"))
        .doc(
            " Light or dark, or whatever the OS is set to. Dark is the default on every\n"
            " platform, the website included (`WebThemeProvider`).");

// `or_default()` is on the theme alone. An object with `fullscreen` and `visualization` is read
// here with an empty theme, while one without `visualization` is refused and goes on to the oldest
// shape.
template <>
inline const auto description<zeduv_data::settings::VisualsSettingsRepr> =
    record<zeduv_data::settings::VisualsSettingsRepr>(
        "VisualsSettingsRepr", "zeduv_data::settings::visuals",
        field("fullscreen", &zeduv_data::settings::VisualsSettingsRepr::fullscreen),
        field("visualization", &zeduv_data::settings::VisualsSettingsRepr::visualization),
        field("theme", &zeduv_data::settings::VisualsSettingsRepr::theme).or_default())
        .doc(
            " Field-for-field mirror of [`VisualsSettings`], parsing the current shape\n"
            " without recursing back into `VisualsSettings::deserialize`.\n"
            "\n"
            " `theme` is optional because files written before it existed are still V2.\n"
            " Required, they would fall through to V1 and reset the visualization. It\n"
            " stays an `Option` past parsing so an MCP patch that leaves it out keeps the\n"
            " stored theme.");

// `defaults()` fills gaps from the struct's initializers: {"orb_unevenness": 35} lacks the members
// that the current shape requires, so it is read here as full screen, "uneven" and 35.
template <>
inline const auto description<zeduv_data::settings::VisualsSettingsV1> =
    record<zeduv_data::settings::VisualsSettingsV1>(
        "VisualsSettingsV1", "zeduv_data::settings::visuals",
        field("fullscreen", &zeduv_data::settings::VisualsSettingsV1::fullscreen),
        field("orb_animation_mode", &zeduv_data::settings::VisualsSettingsV1::orb_animation_mode),
        field("orb_unevenness", &zeduv_data::settings::VisualsSettingsV1::orb_unevenness))
        .defaults();

// Untagged means that "V2" and "V1" do not appear in the JSON; the members that are present decide
// the shape.
template <>
inline const auto description<zeduv_data::settings::VisualsSettingsVersioned> =
    variants<zeduv_data::settings::VisualsSettingsVersioned>("VisualsSettingsVersioned",
                                                             "zeduv_data::settings::visuals",
                                                             newtype<zeduv_data::settings::VisualsSettingsRepr>("V2"),
                                                             newtype<zeduv_data::settings::VisualsSettingsV1>("V1"))
        .untagged()
        .doc(
            " What `VisualsSettings` is read as. It has no reader of its own, so the two\n"
            " forms here are the only ones a visuals section can be read in.\n"
            "\n"
            " The order matters: the forms are tried first to last, and\n"
            " `VisualsSettingsV1` defaults every member, so it reads any object. The\n"
            " current form comes first and defaults none of its members; otherwise a file\n"
            " written in it would be read as the older form, which has no `visualization`,\n"
            " and the orb would fall back to `Uneven` / 20 on every save and every start.");

template <>
inline const auto description<zeduv_data::settings::VisualsSettings> =
    record<zeduv_data::settings::VisualsSettings>("VisualsSettings", "zeduv_data::settings::visuals",
                                                  field("fullscreen",
                                                        &zeduv_data::settings::VisualsSettings::fullscreen),
                                                  field("visualization",
                                                        &zeduv_data::settings::VisualsSettings::visualization),
                                                  field("theme", &zeduv_data::settings::VisualsSettings::theme))
        .read_through<zeduv_data::settings::VisualsSettingsVersioned>(
            +[](zeduv_data::settings::VisualsSettingsVersioned&& read) {
                // `read` has a name and therefore counts as an lvalue despite its type; without
                // the move the variant and its string would be copied into the parameter.
                return zeduv_data::settings::to_visuals_settings(std::move(read));
            });

}  // namespace platform::json
