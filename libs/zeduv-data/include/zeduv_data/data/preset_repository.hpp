#pragma once
// The store of breathing presets on the table `breath_cycle_presets`. Building it brings the five
// built-in presets up to date; built-in presets are read-only, and a preset that the settings or a
// playlist section names cannot be deleted.

#include <cstdint>
#include <string>
#include <vector>

#include "zeduv_data/data/breathing_patterns.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/preset_lookup.hpp"
#include "zeduv_data/data/repository.hpp"
#include "zeduv_data/settings/access.hpp"

namespace zeduv_data::data {

// Log target of the preset store and of its commands.
inline constexpr std::string_view kBreathingPatternsTarget = "zeduv_data::data::breathing_patterns";

class BreathCyclePresetRepository {
public:
    // Runs the built-in synchronisation (up to four attempts while the database is busy), then
    // returns the repository whatever its outcome; a failure is logged and the stored presets stay.
    BreathCyclePresetRepository(SharedConnection conn, settings::SharedSettingsAccess settings);

    RepositoryResult<BreathCyclePreset> find_by_id(std::int32_t id) const;
    RepositoryResult<std::vector<BreathCyclePreset>> find_all() const;
    RepositoryResult<BreathCyclePreset> create(BreathCyclePresetCreatePayload payload) const;
    RepositoryResult<void> update(BreathCyclePreset preset) const;
    RepositoryResult<void> remove(std::int32_t id) const;

    // Lets the settings replace preset ids that no longer exist, holding the connection's lock
    // while the settings take theirs. True when the live settings changed (saving is the caller's).
    platform::sqlite::Result<bool> repair_settings_references() const;

private:
    SharedConnection conn_;
    settings::SharedSettingsAccess settings_;
};

static_assert(Repository<BreathCyclePresetRepository, BreathCyclePreset, BreathCyclePresetCreatePayload>);

// The preset lookup on a connection whose lock the caller holds.
class ConnectionPresetLookup final : public PresetLookup {
public:
    explicit ConnectionPresetLookup(platform::sqlite::Connection& conn) : conn_(conn) {}

    std::expected<bool, platform::sqlite::Error> repair_pattern(settings::BreathingPatternConfig& pattern,
                                                                std::string_view label) override;
    std::expected<bool, platform::sqlite::Error> repair_optional(std::optional<std::int32_t>& preset_id,
                                                                 std::string_view label) override;

private:
    std::expected<bool, platform::sqlite::Error> repair_playlist(settings::BreathingPatternConfig& pattern,
                                                                 settings::BreathingPatternConfig::Playlist playlist,
                                                                 std::string_view label);

    platform::sqlite::Connection& conn_;
};

// Helpers on a locked connection.
platform::sqlite::Result<bool> preset_exists(platform::sqlite::Connection& conn, std::int32_t id);
platform::sqlite::Result<bool> playlist_exists(platform::sqlite::Connection& conn, std::int32_t id);
// In use when the settings name it (checked first) or a playlist section runs it.
platform::sqlite::Result<bool> is_in_use(platform::sqlite::Connection& conn,
                                         const std::vector<std::int32_t>& referenced, std::int32_t id);

// The pattern column's JSON text, and reading it back (a failure is a conversion error).
std::string pattern_column_text(const BreathCyclePattern& pattern);
platform::sqlite::Result<BreathCyclePattern> pattern_from_column(const platform::sqlite::Statement& row, int column);

}  // namespace zeduv_data::data
