#pragma once
// The five built-in presets. Their keys are their identity in stored data (the column
// `builtin_key` and JSON) and never change; older databases received them by their old ids.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/json/describe.hpp"

namespace zeduv_data::data {

struct BreathCyclePattern;

class BuiltinPreset {
public:
    enum Value : std::uint8_t { JustBreathe, Box, FourSevenEight, TrikonaA, TrikonaB };

    // The first variant; the JSON reader fills a default-made value.
    constexpr BuiltinPreset() : value_(JustBreathe) {}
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

namespace zeduv_data::data::detail {
// The JSON form of a built-in preset: its key, for reading, writing and the reflected type.
platform::json::Node builtin_preset_node();
}  // namespace zeduv_data::data::detail

namespace platform::json {
template <>
inline const auto description<zeduv_data::data::BuiltinPreset> =
    Described<zeduv_data::data::BuiltinPreset>(zeduv_data::data::detail::builtin_preset_node());
}  // namespace platform::json
