#pragma once
// The data layer's narrow view of the live settings: the few facts the repositories and the
// statistics read, and the repair of preset references. The application implements it on the
// mutex that guards its one live settings record, so every call sees the current settings.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "zeduv_data/data/stats/streak_criteria.hpp"

namespace zeduv_data::data {
class PresetLookup;
}

namespace zeduv_data::settings {

class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;

    // The preset of a `Static` main pattern, then the micro reminders' preset when set.
    virtual std::vector<std::int32_t> referenced_preset_ids() const = 0;
    // Repairs the main pattern ("main prompt") and then the micro preset ("micro reminder") with
    // the lookup, under the settings lock; true when either changed. The caller holds the
    // database connection's lock: the order is always connection first, settings second.
    virtual std::expected<bool, platform::sqlite::Error> repair_preset_references(data::PresetLookup& lookup) = 0;
    // The id of the selected custom visualization, if the session uses one.
    virtual std::optional<std::int32_t> selected_custom_visualization_id() const = 0;
    // A copy of the streak criteria, rest days included.
    virtual data::stats::aggregation::SessionStreakCriteria streak_criteria() const = 0;
};

using SharedSettingsAccess = std::shared_ptr<SettingsAccess>;

}  // namespace zeduv_data::settings
