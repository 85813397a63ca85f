/*
 * Answers the data layer's questions about the settings by running a short function on the live
 * record through `with` or `with_mut`. Results are copied out, so nothing refers to the record
 * once the call returns.
 */
#include "settings/access.hpp"

#include "zeduv_data/data/preset_lookup.hpp"

namespace zeduv_lib::settings {

std::vector<std::int32_t> LiveSettingsAccess::referenced_preset_ids() const {
    return live_->with([](const Settings& s) {
        std::vector<std::int32_t> ids;
        // Only the `Static` pattern names a preset. The main prompt's id comes first, and
        // duplicates stay: if both reminders use preset 4, the result is 4, 4.
        if (const auto* fixed = std::get_if<ds::BreathingPatternConfig::Static>(&s.pattern))
            ids.push_back(fixed->preset_id);
        if (s.micro_reminders.preset_id) ids.push_back(*s.micro_reminders.preset_id);
        return ids;
    });
}

std::expected<bool, platform::sqlite::Error> LiveSettingsAccess::repair_preset_references(
    zeduv_data::data::PresetLookup& lookup) {
    return live_->with_mut([&lookup](Settings& s) -> std::expected<bool, platform::sqlite::Error> {
        auto main = lookup.repair_pattern(s.pattern, "main prompt");
        if (!main) return std::unexpected(std::move(main.error()));
        auto micro = lookup.repair_optional(s.micro_reminders.preset_id, "micro reminder");
        if (!micro) return std::unexpected(std::move(micro.error()));
        // Both lookups have already run here, so a repaired main pattern does not short-circuit
        // the micro reminder's repair.
        return *main || *micro;
    });
}

std::optional<std::int32_t> LiveSettingsAccess::selected_custom_visualization_id() const {
    return live_->with([](const Settings& s) -> std::optional<std::int32_t> {
        if (const auto* custom = std::get_if<ds::CustomVisualizationRef>(&s.visuals.visualization)) return custom->id;
        return std::nullopt;
    });
}

zeduv_data::data::stats::aggregation::SessionStreakCriteria LiveSettingsAccess::streak_criteria() const {
    return live_->with([](const Settings& s) { return s.streak_settings.criteria; });
}

}  // namespace zeduv_lib::settings
