#pragma once
// The data layer's view of the live settings, on the very mutex that guards the live copy: every
// call sees the current record and holds the lock only for its own duration.

#include "settings/store.hpp"
#include "zeduv_data/settings/access.hpp"

namespace zeduv_lib::settings {

class LiveSettingsAccess final : public ds::SettingsAccess {
public:
    explicit LiveSettingsAccess(SharedLiveSettings live) : live_(std::move(live)) {}

    std::vector<std::int32_t> referenced_preset_ids() const override;
    // Holds the settings lock across both lookups; the caller already holds the connection's.
    std::expected<bool, platform::sqlite::Error> repair_preset_references(
        zeduv_data::data::PresetLookup& lookup) override;
    std::optional<std::int32_t> selected_custom_visualization_id() const override;
    zeduv_data::data::stats::aggregation::SessionStreakCriteria streak_criteria() const override;

private:
    SharedLiveSettings live_;
};

}  // namespace zeduv_lib::settings
