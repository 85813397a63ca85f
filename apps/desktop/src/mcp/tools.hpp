/*
 * Declares the operations an MCP client can reach: starting breathing sessions, reading and
 * patching settings, managing presets, playlists and custom visualizations, and describing the
 * display and the drawing capabilities. Those returning a Task must be awaited for their result;
 * the others have finished when they return. Arguments are taken by value, so a suspended call
 * does not depend on the caller's objects.
 */
#pragma once
// The functions behind the MCP tools, one per tool and named after it; the catalogue
// (catalogue.hpp) gives their types and turns them into tool definitions.

#include "mcp/catalogue.hpp"

namespace zeduv_lib::mcp {

// An empty reminder_mode is valid for all three session tools and leaves the choice to the
// scheduler.
SessionResult show_main_breath_reminder(AppHandle app, std::optional<scheduler::ReminderMode> reminder_mode);
SessionResult show_micro_breath_reminder(AppHandle app, std::optional<scheduler::ReminderMode> reminder_mode);
// Fails with InvalidPattern, starting nothing, when the countdown, the rounds or a custom pattern
// breaks its limits.
SessionResult show_custom_breath_session(AppHandle app, zd::QueuedPattern breathing_pattern,
                                         std::optional<scheduler::ReminderMode> reminder_mode);

settings::Settings get_settings(AppHandle app);
// The argument is a patch, so settings it leaves out keep their current values.
Result<void> update_settings(AppHandle app, settings::ds::SettingsPatch settings);

Task<Result<std::vector<zd::BreathCyclePreset>>> list_breath_presets(AppHandle app);
Task<Result<zd::BreathCyclePreset>> get_breath_preset(AppHandle app, std::int32_t id);
// Successful creates, updates and deletes of presets and playlists emit "data-changed"; reads and
// failures do not.
Task<Result<zd::BreathCyclePreset>> create_breath_preset(AppHandle app, zd::BreathCyclePresetCreatePayload preset);
Task<Result<void>> update_breath_preset(AppHandle app, zd::BreathCyclePreset preset);
Task<Result<void>> delete_breath_preset(AppHandle app, std::int32_t id);
Task<Result<std::vector<zd::Playlist>>> list_breath_playlists(AppHandle app);
Task<Result<zd::Playlist>> get_breath_playlist(AppHandle app, std::int32_t id);
Task<Result<zd::Playlist>> create_breath_playlist(AppHandle app, zd::PlaylistCreatePayload playlist);
Task<Result<void>> update_breath_playlist(AppHandle app, zd::Playlist playlist);
Task<Result<void>> delete_breath_playlist(AppHandle app, std::int32_t id);

Task<Result<std::vector<cv::CustomVisualizationSummary>>> list_custom_visualizations(AppHandle app);
Task<Result<cv::CustomVisualization>> get_custom_visualization(AppHandle app, std::int32_t id);
Task<Result<cv::CustomVisualization>> create_custom_visualization(AppHandle app,
                                                                  cv::CustomVisualizationCreatePayload visualization);
// The id is passed apart from the patch, whereas preset and playlist updates take one whole
// record.
Task<Result<cv::CustomVisualization>> update_custom_visualization(AppHandle app, std::int32_t id,
                                                                  cv::CustomVisualizationPatch patch);
Task<Result<void>> delete_custom_visualization(AppHandle app, std::int32_t id);
Task<Result<toolgate::ToolContent>> preview_custom_visualization(
    AppHandle app, std::optional<std::int32_t> id, std::optional<std::string> source,
    std::optional<zd::BreathCyclePattern> pattern, std::optional<std::uint32_t> width,
    std::optional<std::uint32_t> height, std::optional<cv::PreviewBackground> background,
    std::optional<cv::CounterOffset> counter_offset);

Result<display_info::DisplayInfo> get_display_info(AppHandle app);
sandbox::VisualizationCapabilities get_visualization_capabilities();

}  // namespace zeduv_lib::mcp
