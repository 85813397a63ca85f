#pragma once
// The rhythm of one breath cycle, and the presets of the breathing library that name one.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/json/describe.hpp"
#include "zeduv_data/data/breath_pattern_builtins.hpp"

namespace zeduv_data::data {

// The longest a single phase may last, in seconds; also written in the range message.
inline constexpr double kMaxPhaseSeconds = 127;

// Four phase lengths in seconds, fractions allowed; 0 skips a phase. The record does not
// enforce its rules: `validate` checks it where a pattern enters the library or is played.
struct BreathCyclePattern {
    double inhale{};
    double hold_in{};
    double exhale{};
    double hold_out{};

    // Each phase finite and within 0..127 s, and at least one longer than 0; else the message.
    std::expected<void, std::string> validate() const;
    // inhale + hold_in + exhale + hold_out, added in that order; checks nothing.
    double cycle_seconds() const;

    friend bool operator==(const BreathCyclePattern&, const BreathCyclePattern&) = default;
};

// A stored preset. `builtin_key` is set for the five built-in presets, which are read-only.
struct BreathCyclePreset {
    std::int32_t id{};
    std::string label;
    std::string description;
    BreathCyclePattern pattern;
    std::optional<BuiltinPreset> builtin_key;

    friend bool operator==(const BreathCyclePreset&, const BreathCyclePreset&) = default;
};

// A new user preset: no id (the database assigns it) and no key.
struct BreathCyclePresetCreatePayload {
    std::string label;
    std::string description;
    BreathCyclePattern pattern;

    friend bool operator==(const BreathCyclePresetCreatePayload&, const BreathCyclePresetCreatePayload&) = default;
};

}  // namespace zeduv_data::data

namespace platform::json {

template <>
inline const auto description<zeduv_data::data::BreathCyclePattern> = record<zeduv_data::data::BreathCyclePattern>(
    "BreathCyclePattern", "zeduv_data::data::breathing_patterns",
    field("inhale", &zeduv_data::data::BreathCyclePattern::inhale).doc(" Seconds, fractions allowed."),
    field("hold_in", &zeduv_data::data::BreathCyclePattern::hold_in)
        .doc(" Seconds, fractions allowed. 0 skips the phase."),
    field("exhale", &zeduv_data::data::BreathCyclePattern::exhale).doc(" Seconds, fractions allowed."),
    field("hold_out", &zeduv_data::data::BreathCyclePattern::hold_out)
        .doc(" Seconds, fractions allowed. 0 skips the phase."));

template <>
inline const auto description<zeduv_data::data::BreathCyclePreset> = record<zeduv_data::data::BreathCyclePreset>(
    "BreathCyclePreset", "zeduv_data::data::breathing_patterns", field("id", &zeduv_data::data::BreathCyclePreset::id),
    field("label", &zeduv_data::data::BreathCyclePreset::label),
    field("description", &zeduv_data::data::BreathCyclePreset::description),
    field("pattern", &zeduv_data::data::BreathCyclePreset::pattern),
    field("builtin_key", &zeduv_data::data::BreathCyclePreset::builtin_key)
        .doc(" Set for built-in presets, which are read-only and are brought up to date\n"
             " from the table in `breath_pattern_builtins` at every start."));

template <>
inline const auto description<zeduv_data::data::BreathCyclePresetCreatePayload> =
    record<zeduv_data::data::BreathCyclePresetCreatePayload>(
        "BreathCyclePresetCreatePayload", "zeduv_data::data::breathing_patterns",
        field("label", &zeduv_data::data::BreathCyclePresetCreatePayload::label),
        field("description", &zeduv_data::data::BreathCyclePresetCreatePayload::description),
        field("pattern", &zeduv_data::data::BreathCyclePresetCreatePayload::pattern));

}  // namespace platform::json
