// Records and enumerations used by the tests, the fuzz target and the benchmark: shaped like
// the settings document, so that every attribute of a description is exercised.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/describe.hpp"

namespace sample {

namespace pj = platform::json;

// Tests fill this by position, so {4, 0, 8, 0.25} depends on the member order inhale, hold_in,
// exhale, hold_out.
struct Pattern {
    double inhale{}, hold_in{}, exhale{}, hold_out{};
    friend bool operator==(const Pattern&, const Pattern&) = default;
};

// Has no description of its own: the field is listed inside that of IntervalMode, so this never
// becomes a named type in a collection.
struct Fixed {
    std::uint32_t minutes{};
    friend bool operator==(const Fixed&, const Fixed&) = default;
};
struct Random {
    std::uint32_t min_minutes{}, max_minutes{};
    friend bool operator==(const Random&, const Random&) = default;
};
// Internally tagged ("mode"), snake_case variant names.
struct IntervalMode : std::variant<Fixed, Random> {
    using variant::variant;
};

// The range is half open: start 9 with end 17 covers the hours 9 to 16, eight in all.
struct ActiveHours {
    std::uint32_t start{}, end{};
    friend bool operator==(const ActiveHours&, const ActiveHours&) = default;
};

// A default-built scheduler holds Fixed with 0 minutes, because a std::variant starts with its
// first alternative. An empty active_hours is written as null rather than left out.
struct Scheduler {
    IntervalMode interval;
    std::optional<ActiveHours> active_hours;
};

enum class Theme { System, Light, Dark };
// Unlike Theme, this is described with a tag, so a value is written as an object such as
// {"type":"tidal"} and not as a bare string.
enum class Haptic : std::uint8_t { Metronome, Tidal };

struct FlatOrb {
    std::string mode;
    double unevenness{};
};
// Without fields it is written as {} and declared in TypeScript as Record<string, never>.
struct Orb3D {};
struct CustomRef {
    std::int32_t id{};
};
// Externally tagged, every variant with data.
struct Visualization : std::variant<FlatOrb, Orb3D, CustomRef> {
    using variant::variant;
};

// Current shape and an older shape, read through an untagged choice.
struct AutoPauseRepr {
    // Both start false here but true in AutoPause; the conversion there copies both, so these
    // initial values never mix with its own.
    bool meetings{}, games{};
};
// The older shape has one switch over everything plus one for games. Its initial values convert to
// meetings and games both true, the same as a default AutoPause.
struct AutoPauseV1 {
    bool enabled = true;
    bool games = true;
};
struct AutoPauseVersioned : std::variant<AutoPauseRepr, AutoPauseV1> {
    using variant::variant;
};
// The declared constructors make this a class rather than an aggregate, so {true, false} calls the
// two-argument constructor.
struct AutoPause {
    bool meetings = true, games = true;
    // Has to be spelled out, since the other constructors suppress the implicit one and Settings
    // builds this member without arguments.
    AutoPause() = default;
    AutoPause(bool m, bool g) : meetings(m), games(g) {}
    // Folds either shape into the current one. Being explicit, it keeps a versioned value from
    // turning into an AutoPause unnoticed.
    explicit AutoPause(AutoPauseVersioned v) {
        if (auto* r = std::get_if<AutoPauseRepr>(&v)) {
            meetings = r->meetings;
            games = r->games;
        } else {
            // With two alternatives, ruling out the first leaves this one, so std::get finds what
            // it asks for.
            auto& o = std::get<AutoPauseV1>(v);
            meetings = o.enabled;
            // The old main switch overrides the one for games: enabled false with games true gives
            // false for both, while enabled true with games false gives meetings only.
            games = o.enabled && o.games;
        }
    }
    friend bool operator==(const AutoPause&, const AutoPause&) = default;
};

// Serves as a map key, and JSON keys are strings, so its description carries no tag. The map
// iterates in declaration order, BreathingStarted first.
enum class Event { BreathingStarted, BreathingEnded };
struct Shortcut {
    std::string name;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
// Described as transparent, so the member name map never shows in the JSON: the events are the
// keys of the object itself.
struct Shortcuts {
    std::map<Event, std::vector<Shortcut>> map;
};

// Has one member for each number width, to test limits and rounding. Settings does not refer to
// it, so it stays out of that collection.
struct Ints {
    std::int8_t i8{};
    std::int16_t i16{};
    std::int32_t i32{};
    std::int64_t i64{};
    std::uint8_t u8{};
    std::uint16_t u16{};
    std::uint32_t u32{};
    std::uint64_t u64{};
    float f32{};
    double f64{};
};

// Has no equality operator, as several of its members lack one; the write tests compare two
// settings by their text instead.
struct Settings {
    Pattern pattern;
    Scheduler scheduler;
    AutoPause auto_pause;
    // Set explicitly, because a default-built Visualization would hold FlatOrb, the first
    // alternative.
    Visualization visualization = Orb3D{};
    // Without this initializer the value would be System, the enumerator equal to zero under value
    // initialization.
    Theme theme = Theme::Dark;
    bool launch_at_login = true;
    Shortcuts shortcuts;
    Haptic haptic = Haptic::Tidal;
    std::optional<std::int32_t> preset_id;
    std::vector<std::string> tags;
};

}  // namespace sample

namespace platform::json {
using namespace sample;

// An explicit specialization must be declared before any use that would instantiate the template
// for that type. The descriptions below therefore go from parts to wholes, with Settings last;
// keep that order when adding one.
template <>
inline const auto description<Pattern> = record<Pattern>(
    "Pattern", "sample::breathing", field("inhale", &Pattern::inhale).doc(" Seconds, fractions allowed."),
    field("hold_in", &Pattern::hold_in).doc(" Seconds, fractions allowed. 0 skips the phase."),
    field("exhale", &Pattern::exhale).doc(" Seconds, fractions allowed."),
    field("hold_out", &Pattern::hold_out).doc(" Seconds, fractions allowed. 0 skips the phase."));

// The tag sits beside the variant's own fields: Random{10, 20} becomes
// {"mode":"random","min_minutes":10,"max_minutes":20}. A variant field called mode would collide
// with it.
template <>
inline const auto description<IntervalMode> =
    variants<IntervalMode>("IntervalMode", "sample::reminders",
                           struct_variant<Fixed>("Fixed", field("minutes", &Fixed::minutes)),
                           struct_variant<Random>("Random", field("min_minutes", &Random::min_minutes),
                                                  field("max_minutes", &Random::max_minutes)))
        .tag("mode")
        .rename_all(Case::Snake);

template <>
inline const auto description<ActiveHours> = record<ActiveHours>("ActiveHours", "sample::reminders",
                                                                 field("start", &ActiveHours::start),
                                                                 field("end", &ActiveHours::end))
                                                 .doc(" Whole local hours, `start` inclusive and `end` exclusive.");

// Neither field is marked or_default; a std::optional member only makes the value nullable.
template <>
inline const auto description<Scheduler> = record<Scheduler>("Scheduler", "sample::reminders",
                                                             field("interval", &Scheduler::interval),
                                                             field("active_hours", &Scheduler::active_hours));

template <>
inline const auto description<Theme> = enumeration<Theme>("Theme", "sample::visuals", unit(Theme::System, "System"),
                                                          unit(Theme::Light, "Light"), unit(Theme::Dark, "Dark"));

// Both variants are units, so the tag is the sole member of the written object.
template <>
inline const auto description<Haptic> =
    enumeration<Haptic>("Haptic", "sample::haptics", unit(Haptic::Metronome, "Metronome").doc(" A tap on every count."),
                        unit(Haptic::Tidal, "Tidal").doc(" A swell that rises and falls with the breath."))
        .tag("type")
        .rename_all(Case::Snake);

// This mode is an ordinary string field, unrelated to the tag of the same name in IntervalMode.
template <>
inline const auto description<FlatOrb> = record<FlatOrb>("FlatOrb", "sample::visuals", field("mode", &FlatOrb::mode),
                                                         field("unevenness", &FlatOrb::unevenness));
// Here defaults() marks the whole record, giving the type itself the default attribute, whereas
// or_default() marks a single field.
template <>
inline const auto description<Orb3D> = record<Orb3D>("Orb3D", "sample::visuals").defaults();
template <>
inline const auto description<CustomRef> = record<CustomRef>("CustomRef", "sample::visuals",
                                                             field("id", &CustomRef::id));
// With no tag set, the variant name becomes the one key around the data. These names differ from
// the type names: an Orb3D is written as {"Orb3DVisualization":{}}.
template <>
inline const auto description<Visualization> = variants<Visualization>("Visualization", "sample::visuals",
                                                                       newtype<FlatOrb>("FlatOrbVisualization"),
                                                                       newtype<Orb3D>("Orb3DVisualization"),
                                                                       newtype<CustomRef>("CustomVisualization"));

template <>
inline const auto description<AutoPauseRepr> = record<AutoPauseRepr>("AutoPauseRepr", "sample::reminders",
                                                                     field("meetings", &AutoPauseRepr::meetings),
                                                                     field("games", &AutoPauseRepr::games));
// With both fields marked or_default this shape requires no key, which makes it the looser of the
// two; it is listed after AutoPauseRepr below.
template <>
inline const auto description<AutoPauseV1> = record<AutoPauseV1>("AutoPauseV1", "sample::reminders",
                                                                 field("enabled", &AutoPauseV1::enabled).or_default(),
                                                                 field("games", &AutoPauseV1::games).or_default());
// Being untagged, the choice leaves no trace of the names V2 and V1 in the JSON.
template <>
inline const auto description<AutoPauseVersioned> = variants<AutoPauseVersioned>("AutoPauseVersioned",
                                                                                 "sample::reminders",
                                                                                 newtype<AutoPauseRepr>("V2"),
                                                                                 newtype<AutoPauseV1>("V1"))
                                                        .untagged();
// Reading and writing differ: input resolves to AutoPauseVersioned and then passes through the
// explicit constructor, while output uses the two fields listed here. The companion type is
// registered along with this one.
template <>
inline const auto description<AutoPause> =
    record<AutoPause>("AutoPause", "sample::reminders",
                      field("meetings", &AutoPause::meetings).doc(" Pause while the microphone or camera is in use."),
                      field("games", &AutoPause::games))
        .read_through<AutoPauseVersioned>();

template <>
inline const auto description<Event> = enumeration<Event>("Event", "sample::shortcuts",
                                                          unit(Event::BreathingStarted, "BreathingStarted"),
                                                          unit(Event::BreathingEnded, "BreathingEnded"));
template <>
inline const auto description<Shortcut> =
    record<Shortcut>("Shortcut", "sample::shortcuts", field("name", &Shortcut::name)).doc(" A shortcut, by its name.");
template <>
inline const auto description<Shortcuts> =
    wrapper<Shortcuts>("Shortcuts", "sample::shortcuts", &Shortcuts::map).transparent();

template <>
inline const auto description<Ints> = record<Ints>("Ints", "sample::numbers", field("i8", &Ints::i8),
                                                   field("i16", &Ints::i16), field("i32", &Ints::i32),
                                                   field("i64", &Ints::i64), field("u8", &Ints::u8),
                                                   field("u16", &Ints::u16), field("u32", &Ints::u32),
                                                   field("u64", &Ints::u64), field("f32", &Ints::f32),
                                                   field("f64", &Ints::f64))
                                          .defaults();

// The order of the fields here is the order of the written text, and the reflection tests address
// them by index. Only pattern and scheduler are required; a new field without or_default() would
// make older documents unreadable.
template <>
inline const auto description<Settings> = record<Settings>(
    "Settings", "sample::settings", field("pattern", &Settings::pattern), field("scheduler", &Settings::scheduler),
    field("auto_pause", &Settings::auto_pause).or_default(),
    field("visualization", &Settings::visualization).or_default(), field("theme", &Settings::theme).or_default(),
    field("launch_at_login", &Settings::launch_at_login).or_default(),
    field("shortcuts", &Settings::shortcuts).or_default(), field("haptic", &Settings::haptic).or_default(),
    field("preset_id", &Settings::preset_id).or_default(), field("tags", &Settings::tags).or_default());

}  // namespace platform::json
