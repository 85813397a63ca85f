#pragma once
// A view of the locked database connection that tells whether presets exist, handed by the preset
// repository to the settings side so that it can repair the settings' preset references. It lives
// only while the repository holds the connection's lock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "platform/sqlite/sqlite.hpp"
#include "zeduv_data/settings/pattern.hpp"

namespace zeduv_data::data {

class PresetLookup {
public:
    virtual ~PresetLookup() = default;

    // For a `Static` choice whose preset does not exist, switches to the built-in fallback, logs
    // "{} preset {} does not exist, falling back to {}" and answers true. For a `Playlist` choice
    // whose playlist does not exist, switches to the built-in fallback for the default rounds with
    // the playlist's countdown, logs "{} playlist {} does not exist, falling back to preset {}" and
    // answers true. Otherwise false.
    virtual std::expected<bool, platform::sqlite::Error> repair_pattern(settings::BreathingPatternConfig& pattern,
                                                                        std::string_view label) = 0;
    // Clears an id that names no stored preset, logs "{} preset {} does not exist, clearing it" and
    // answers true; otherwise false.
    virtual std::expected<bool, platform::sqlite::Error> repair_optional(std::optional<std::int32_t>& preset_id,
                                                                         std::string_view label) = 0;
};

}  // namespace zeduv_data::data
