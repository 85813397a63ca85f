#pragma once
// The MCP tools Zeduv offers: what a client sees of each (name, title, description, hints, argument
// names, the schemas of its arguments and result) and the type of the function that runs it. The
// catalogue's order is the order of registration and of every listing.
//
// A tool function takes the application handle (except get_visualization_capabilities) and then
// its arguments; an optional argument is a std::optional. A coroutine runs on the run time, a plain
// function on the main thread under the runner's 30 s limit.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "custom_visualizations/records.hpp"
#include "display_info/display_info.hpp"
#include "sandbox/capabilities.hpp"
#include "scheduler/records.hpp"
#include "scheduler/reminder.hpp"
#include "toolgate/content.hpp"
#include "settings/settings.hpp"
#include "zeduv_data/settings/settings_patch.hpp"
#include "toolgate/dispatch.hpp"
#include "toolgate/tool.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"
#include "zeduv_data/data/playlist.hpp"
#include "zeduv_data/data/queued_pattern.hpp"

namespace zeduv_lib::mcp {

using toolgate::AppHandle;
template <class T>
using Task = boost::asio::awaitable<T>;
// A failure reaches the client as its text.
template <class T>
using Result = std::expected<T, std::string>;
using SessionResult = std::expected<std::string, scheduler::ReminderSchedulerError>;

namespace zd = zeduv_data::data;
namespace cv = custom_visualizations;

// ---- the tool functions' types ----

// Breathing sessions, on the main thread.
using ShowMainBreathReminder = SessionResult(AppHandle app, std::optional<scheduler::ReminderMode> reminder_mode);
using ShowMicroBreathReminder = SessionResult(AppHandle app, std::optional<scheduler::ReminderMode> reminder_mode);
using ShowCustomBreathSession = SessionResult(AppHandle app, zd::QueuedPattern breathing_pattern,
                                              std::optional<scheduler::ReminderMode> reminder_mode);

// Settings, on the main thread.
using GetSettings = settings::Settings(AppHandle app);
using UpdateSettings = Result<void>(AppHandle app, settings::ds::SettingsPatch settings);

// Presets and playlists, on the run time.
using ListBreathPresets = Task<Result<std::vector<zd::BreathCyclePreset>>>(AppHandle app);
using GetBreathPreset = Task<Result<zd::BreathCyclePreset>>(AppHandle app, std::int32_t id);
using CreateBreathPreset = Task<Result<zd::BreathCyclePreset>>(AppHandle app, zd::BreathCyclePresetCreatePayload preset);
using UpdateBreathPreset = Task<Result<void>>(AppHandle app, zd::BreathCyclePreset preset);
using DeleteBreathPreset = Task<Result<void>>(AppHandle app, std::int32_t id);
using ListBreathPlaylists = Task<Result<std::vector<zd::Playlist>>>(AppHandle app);
using GetBreathPlaylist = Task<Result<zd::Playlist>>(AppHandle app, std::int32_t id);
using CreateBreathPlaylist = Task<Result<zd::Playlist>>(AppHandle app, zd::PlaylistCreatePayload playlist);
using UpdateBreathPlaylist = Task<Result<void>>(AppHandle app, zd::Playlist playlist);
using DeleteBreathPlaylist = Task<Result<void>>(AppHandle app, std::int32_t id);

// Custom visualizations, on the run time.
using ListCustomVisualizations = Task<Result<std::vector<cv::CustomVisualizationSummary>>>(AppHandle app);
using GetCustomVisualization = Task<Result<cv::CustomVisualization>>(AppHandle app, std::int32_t id);
using CreateCustomVisualization = Task<Result<cv::CustomVisualization>>(AppHandle app,
                                                                        cv::CustomVisualizationCreatePayload visualization);
using UpdateCustomVisualization = Task<Result<cv::CustomVisualization>>(AppHandle app, std::int32_t id,
                                                                        cv::CustomVisualizationPatch patch);
using DeleteCustomVisualization = Task<Result<void>>(AppHandle app, std::int32_t id);
using PreviewCustomVisualization = Task<Result<toolgate::ToolContent>>(
    AppHandle app, std::optional<std::int32_t> id, std::optional<std::string> source,
    std::optional<zd::BreathCyclePattern> pattern, std::optional<std::uint32_t> width,
    std::optional<std::uint32_t> height, std::optional<cv::PreviewBackground> background,
    std::optional<cv::CounterOffset> counter_offset);

// Display information and the sandbox's capabilities, on the main thread.
using GetDisplayInfo = Result<display_info::DisplayInfo>(AppHandle app);
using GetVisualizationCapabilities = sandbox::VisualizationCapabilities();

// ---- the catalogue ----

// The texts and hints of all tools, in the order of registration.
std::span<const toolgate::ToolInfo> tool_infos();

// The definitions of every tool, in catalogue order.
std::vector<toolgate::ToolDef> catalogue();

// One definition function per tool, each making a fresh definition.
toolgate::ToolDef __mcp_tool_show_main_breath_reminder();
toolgate::ToolDef __mcp_tool_show_micro_breath_reminder();
toolgate::ToolDef __mcp_tool_show_custom_breath_session();
toolgate::ToolDef __mcp_tool_get_settings();
toolgate::ToolDef __mcp_tool_update_settings();
toolgate::ToolDef __mcp_tool_list_breath_presets();
toolgate::ToolDef __mcp_tool_get_breath_preset();
toolgate::ToolDef __mcp_tool_create_breath_preset();
toolgate::ToolDef __mcp_tool_update_breath_preset();
toolgate::ToolDef __mcp_tool_delete_breath_preset();
toolgate::ToolDef __mcp_tool_list_breath_playlists();
toolgate::ToolDef __mcp_tool_get_breath_playlist();
toolgate::ToolDef __mcp_tool_create_breath_playlist();
toolgate::ToolDef __mcp_tool_update_breath_playlist();
toolgate::ToolDef __mcp_tool_delete_breath_playlist();
toolgate::ToolDef __mcp_tool_list_custom_visualizations();
toolgate::ToolDef __mcp_tool_get_custom_visualization();
toolgate::ToolDef __mcp_tool_create_custom_visualization();
toolgate::ToolDef __mcp_tool_update_custom_visualization();
toolgate::ToolDef __mcp_tool_delete_custom_visualization();
toolgate::ToolDef __mcp_tool_preview_custom_visualization();
toolgate::ToolDef __mcp_tool_get_display_info();
toolgate::ToolDef __mcp_tool_get_visualization_capabilities();

}  // namespace zeduv_lib::mcp
