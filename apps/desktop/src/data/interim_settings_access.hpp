/*
 * Answers the library's questions about settings from one default-constructed record and lets a
 * preset lookup repair that record in place. Each method that touches the record holds the one
 * mutex for its whole body, so readers never see a half-finished repair. The class itself saves
 * nothing and announces nothing.
 */
#pragma once
// The settings view over an in-memory default settings record, used until the settings store
// places the view of the live settings in the state store.

#include <mutex>

#include "settings/settings.hpp"
#include "zeduv_data/data/preset_lookup.hpp"
#include "zeduv_data/settings/access.hpp"

namespace zeduv_lib::data {

class InterimSettingsAccess final : public zeduv_data::settings::SettingsAccess {
public:
    std::vector<std::int32_t> referenced_preset_ids() const override {
        std::lock_guard lock(mutex_);
        // The main pattern comes first, then the micro reminders. A main pattern that is a
        // playlist adds nothing here, and a preset used in both places is listed twice.
        std::vector<std::int32_t> ids;
        if (auto* chosen = std::get_if<zeduv_data::settings::BreathingPatternConfig::Static>(&settings_.pattern))
            ids.push_back(chosen->preset_id);
        if (settings_.micro_reminders.preset_id) ids.push_back(*settings_.micro_reminders.preset_id);
        return ids;
    }
    std::expected<bool, platform::sqlite::Error> repair_preset_references(
        zeduv_data::data::PresetLookup& lookup) override {
        std::lock_guard lock(mutex_);
        auto main = lookup.repair_pattern(settings_.pattern, "main prompt");
        if (!main) return main;
        auto micro = lookup.repair_optional(settings_.micro_reminders.preset_id, "micro reminder");
        if (!micro) return micro;
        // Both repairs have run by now, so a change to the first does not skip the second; either
        // one makes the result true.
        return *main || *micro;
    }
    std::optional<std::int32_t> selected_custom_visualization_id() const override { return std::nullopt; }
    zeduv_data::data::stats::aggregation::SessionStreakCriteria streak_criteria() const override {
        std::lock_guard lock(mutex_);
        return settings_.streak_settings.criteria;
    }
    std::optional<std::int32_t> selected_playlist_id() const override {
        std::lock_guard lock(mutex_);
        if (auto* chosen = std::get_if<zeduv_data::settings::BreathingPatternConfig::Playlist>(&settings_.pattern))
            return chosen->playlist_id;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    settings::Settings settings_;
};

}  // namespace zeduv_lib::data
