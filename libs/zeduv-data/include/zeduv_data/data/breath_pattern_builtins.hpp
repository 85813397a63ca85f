#pragma once
// The five built-in presets. Their keys are their identity in stored data (the column
// `builtin_key` and JSON) and never change; older databases received them by their old ids.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zeduv_data::data {

struct BreathCyclePattern;

class BuiltinPreset {
public:
    enum Value : std::uint8_t { JustBreathe, Box, FourSevenEight, TrikonaA, TrikonaB };

    constexpr BuiltinPreset(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "just_breathe", "box", "4_7_8", "trikona_a", "trikona_b".
    std::string_view key() const;
    // The variant whose key equals `key` exactly (case-sensitive, no trimming).
    static std::optional<BuiltinPreset> from_key(std::string_view key);

    std::string_view label() const;
    std::string_view description() const;
    const BreathCyclePattern& pattern() const;

    // All five, in enumeration order (the order of the start-up synchronisation).
    static const std::array<BuiltinPreset, 5>& all();

private:
    Value value_;
};

}  // namespace zeduv_data::data
