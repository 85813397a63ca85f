#include "mcp/catalogue.hpp"

#include "mcp/tools.hpp"

#include <string_view>

namespace zeduv_lib::mcp {

namespace {

using toolgate::ToolDef;

constexpr toolgate::ToolInfo kTools[] = {
    {.name = "show_main_breath_reminder",
     .title = "Start main breath session",
     .description =
         "Starts a guided breathwork session in the zeduv app with the user's main\n"
         "breath preset or playlist from the settings."},
    {.name = "show_micro_breath_reminder",
     .title = "Show micro breath reminder",
     .description =
         "Shows a short micro breath reminder in the zeduv app, with the preset\n"
         "configured for micro reminders."},
    {.name = "show_custom_breath_session",
     .title = "Start custom breath session",
     .description =
         "Starts a breathwork session in the zeduv app with a stored preset or\n"
         "playlist, or a one-off custom pattern, without changing the settings."},
    {.name = "get_settings",
     .title = "Get settings",
     .description =
         "Gets the user's zeduv app settings: breath pattern, reminder schedule,\n"
         "micro reminders, auto pause, visuals and more.",
     .read_only_hint = true},
    {.name = "update_settings",
     .title = "Update settings",
     .description =
         "Updates the user's zeduv app settings. Only the sections given change, and\n"
         "each given section is replaced whole, so get_settings first when changing\n"
         "part of one.",
     .idempotent_hint = true},
    {.name = "list_breath_presets",
     .title = "List breath presets",
     .description =
         "Lists the breath pattern presets in the zeduv app, builtin and custom.",
     .read_only_hint = true},
    {.name = "get_breath_preset",
     .title = "Get breath preset",
     .description =
         "Gets a breath pattern preset in the zeduv app by id.",
     .read_only_hint = true},
    {.name = "create_breath_preset",
     .title = "Create breath preset",
     .description =
         "Creates a custom breath pattern preset in the zeduv app.",
     .idempotent_hint = false},
    {.name = "update_breath_preset",
     .title = "Update breath preset",
     .description =
         "Updates a custom breath pattern preset in the zeduv app, replacing all its\n"
         "fields. Builtin presets are read-only.",
     .idempotent_hint = true},
    {.name = "delete_breath_preset",
     .title = "Delete breath preset",
     .description =
         "Deletes a custom breath pattern preset in the zeduv app. Builtin presets,\n"
         "and presets used by the settings or a playlist, can't be deleted.",
     .destructive_hint = true,
     .idempotent_hint = true},
    {.name = "list_breath_playlists",
     .title = "List breath playlists",
     .description =
         "Lists the breath pattern playlists in the zeduv app.",
     .read_only_hint = true},
    {.name = "get_breath_playlist",
     .title = "Get breath playlist",
     .description =
         "Gets a breath pattern playlist in the zeduv app by id.",
     .read_only_hint = true},
    {.name = "create_breath_playlist",
     .title = "Create breath playlist",
     .description =
         "Creates a breath pattern playlist in the zeduv app. Each section runs a\n"
         "preset, by preset id, for a number of rounds.",
     .idempotent_hint = false},
    {.name = "update_breath_playlist",
     .title = "Update breath playlist",
     .description =
         "Updates a breath pattern playlist in the zeduv app, replacing all its\n"
         "fields. The sections given replace all existing sections.",
     .idempotent_hint = true},
    {.name = "delete_breath_playlist",
     .title = "Delete breath playlist",
     .description =
         "Deletes a breath pattern playlist in the zeduv app.",
     .destructive_hint = true,
     .idempotent_hint = true},
    {.name = "list_custom_visualizations",
     .title = "List custom visualizations",
     .description =
         "Lists the custom breathing visualizations in the zeduv app, without their\n"
         "source. Each has its last runtime error, if any.",
     .read_only_hint = true},
    {.name = "get_custom_visualization",
     .title = "Get custom visualization",
     .description =
         "Gets a custom breathing visualization in the zeduv app by id, with its\n"
         "module source and its last runtime error (null when the current revision\n"
         "has not failed).",
     .read_only_hint = true},
    {.name = "create_custom_visualization",
     .title = "Create custom visualization",
     .description =
         "Creates a custom breathing visualization in the zeduv app from an ES\n"
         "module run in a sandboxed worker:\n"
         "`export default function create({ canvas, size, THREE })` returning\n"
         "`{ render(sequences, state, canvas, session), resize(size), dispose() }`.\n"
         "Read the zeduv custom-visualizations skill for the full API, workflow and\n"
         "examples, and check the module with `preview_custom_visualization` first.",
     .idempotent_hint = false},
    {.name = "update_custom_visualization",
     .title = "Update custom visualization",
     .description =
         "Updates a custom breathing visualization in the zeduv app. Only the patch\n"
         "fields given change. Open windows reload it right away and its last error\n"
         "is cleared.",
     .idempotent_hint = true},
    {.name = "delete_custom_visualization",
     .title = "Delete custom visualization",
     .description =
         "Deletes a custom breathing visualization in the zeduv app. The\n"
         "visualization selected in the settings can't be deleted; select another\n"
         "one first.",
     .destructive_hint = true,
     .idempotent_hint = true},
    {.name = "preview_custom_visualization",
     .title = "Preview custom visualization",
     .description =
         "Renders a custom breathing visualization off screen, without changing the\n"
         "settings or showing anything to the user, and returns snapshots of one\n"
         "breath cycle as images plus any error and render timings. Pass `id` for a\n"
         "saved visualization or `source` for a draft. With `counter_offset`, or for\n"
         "a saved visualization with `show_counter` on, a cross-hair marks where the\n"
         "app draws the phase countdown. Use it to check your work before creating\n"
         "or updating; see the zeduv custom-visualizations skill.",
     .read_only_hint = true},
    {.name = "get_display_info",
     .title = "Get display info",
     .description =
         "Gets the user's displays and the sizes custom visualizations render at on\n"
         "each.",
     .read_only_hint = true},
    {.name = "get_visualization_capabilities",
     .title = "Get visualization capabilities",
     .description =
         "Gets what custom visualization modules can use in this version of Zeduv:\n"
         "the API version, and the libraries `requires` can name with their\n"
         "versions, context keys, exports and deliberately unavailable exports. Call\n"
         "it before writing a module; older versions of Zeduv don't have this tool\n"
         "and only offer `three`.",
     .read_only_hint = true},
};

consteval const toolgate::ToolInfo& info(std::string_view name) {
    for (const auto& tool : kTools)
        if (tool.name == name) return tool;
    throw "no such tool";
}

}  // namespace

std::span<const toolgate::ToolInfo> tool_infos() { return kTools; }

ToolDef __mcp_tool_show_main_breath_reminder() { return toolgate::define<&show_main_breath_reminder>(info("show_main_breath_reminder"), "reminderMode"); }
ToolDef __mcp_tool_show_micro_breath_reminder() { return toolgate::define<&show_micro_breath_reminder>(info("show_micro_breath_reminder"), "reminderMode"); }
ToolDef __mcp_tool_show_custom_breath_session() { return toolgate::define<&show_custom_breath_session>(info("show_custom_breath_session"), "breathingPattern", "reminderMode"); }
ToolDef __mcp_tool_get_settings() { return toolgate::define<&get_settings>(info("get_settings")); }
ToolDef __mcp_tool_update_settings() { return toolgate::define<&update_settings>(info("update_settings"), "settings"); }
ToolDef __mcp_tool_list_breath_presets() { return toolgate::define<&list_breath_presets>(info("list_breath_presets")); }
ToolDef __mcp_tool_get_breath_preset() { return toolgate::define<&get_breath_preset>(info("get_breath_preset"), "id"); }
ToolDef __mcp_tool_create_breath_preset() { return toolgate::define<&create_breath_preset>(info("create_breath_preset"), "preset"); }
ToolDef __mcp_tool_update_breath_preset() { return toolgate::define<&update_breath_preset>(info("update_breath_preset"), "preset"); }
ToolDef __mcp_tool_delete_breath_preset() { return toolgate::define<&delete_breath_preset>(info("delete_breath_preset"), "id"); }
ToolDef __mcp_tool_list_breath_playlists() { return toolgate::define<&list_breath_playlists>(info("list_breath_playlists")); }
ToolDef __mcp_tool_get_breath_playlist() { return toolgate::define<&get_breath_playlist>(info("get_breath_playlist"), "id"); }
ToolDef __mcp_tool_create_breath_playlist() { return toolgate::define<&create_breath_playlist>(info("create_breath_playlist"), "playlist"); }
ToolDef __mcp_tool_update_breath_playlist() { return toolgate::define<&update_breath_playlist>(info("update_breath_playlist"), "playlist"); }
ToolDef __mcp_tool_delete_breath_playlist() { return toolgate::define<&delete_breath_playlist>(info("delete_breath_playlist"), "id"); }

ToolDef __mcp_tool_list_custom_visualizations() { return toolgate::define<&list_custom_visualizations>(info("list_custom_visualizations")); }
ToolDef __mcp_tool_get_custom_visualization() { return toolgate::define<&get_custom_visualization>(info("get_custom_visualization"), "id"); }
ToolDef __mcp_tool_create_custom_visualization() { return toolgate::define<&create_custom_visualization>(info("create_custom_visualization"), "visualization"); }
ToolDef __mcp_tool_update_custom_visualization() { return toolgate::define<&update_custom_visualization>(info("update_custom_visualization"), "id", "patch"); }
ToolDef __mcp_tool_delete_custom_visualization() { return toolgate::define<&delete_custom_visualization>(info("delete_custom_visualization"), "id"); }
ToolDef __mcp_tool_preview_custom_visualization() {
    return toolgate::define<&preview_custom_visualization>(info("preview_custom_visualization"), "id", "source", "pattern", "width",
                                                           "height", "background", "counterOffset");
}
ToolDef __mcp_tool_get_display_info() { return toolgate::define<&get_display_info>(info("get_display_info")); }
ToolDef __mcp_tool_get_visualization_capabilities() { return toolgate::define<&get_visualization_capabilities>(info("get_visualization_capabilities")); }

std::vector<ToolDef> catalogue() {
    std::vector<ToolDef> tools;
    for (auto* define : {&__mcp_tool_show_main_breath_reminder, &__mcp_tool_show_micro_breath_reminder,
                         &__mcp_tool_show_custom_breath_session, &__mcp_tool_get_settings, &__mcp_tool_update_settings,
                         &__mcp_tool_list_breath_presets, &__mcp_tool_get_breath_preset,
                         &__mcp_tool_create_breath_preset, &__mcp_tool_update_breath_preset,
                         &__mcp_tool_delete_breath_preset, &__mcp_tool_list_breath_playlists,
                         &__mcp_tool_get_breath_playlist, &__mcp_tool_create_breath_playlist,
                         &__mcp_tool_update_breath_playlist, &__mcp_tool_delete_breath_playlist,
                         &__mcp_tool_list_custom_visualizations, &__mcp_tool_get_custom_visualization,
                         &__mcp_tool_create_custom_visualization, &__mcp_tool_update_custom_visualization,
                         &__mcp_tool_delete_custom_visualization, &__mcp_tool_preview_custom_visualization,
                         &__mcp_tool_get_display_info, &__mcp_tool_get_visualization_capabilities})
        tools.push_back(define());
    return tools;
}

}  // namespace zeduv_lib::mcp
