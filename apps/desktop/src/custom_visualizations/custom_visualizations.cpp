#include "custom_visualizations/custom_visualizations.hpp"

#include "custom_visualizations/standin.hpp"
#include "ipc/command_table.hpp"
#include "state.hpp"

namespace zeduv_lib::custom_visualizations {

void install_previewer(platform::shell::App& app) {
    provide<VisualizationPreviewer>(app, std::make_shared<StandInPreviewer>());
}

void start(platform::shell::App& app) {
    provide<CustomVisualizations>(app, std::make_shared<StandInCustomVisualizations>());
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    using ipc::args;
    using Store = CustomVisualizations;
    commands.as_task("custom_visualization_find_by_id", args("id"), &Store::find_by_id);
    commands.as_task("custom_visualization_list", args(), &Store::list);
    commands.as_task("custom_visualization_rename", args("id", "name"), &Store::rename);
    commands.as_task("custom_visualization_set_show_counter", args("id", "show_counter"), &Store::set_show_counter);
    commands.as_task("custom_visualization_delete", args("id"), &Store::remove);
    commands.as_task("custom_visualization_report_error", args("id", "revision", "error"), &Store::report_error,
                     " Called by the frontend when the runner reports a failure. Errors for an\n"
                     " outdated `revision` are dropped: the agent has already replaced that source.");
    commands.as_task("custom_visualization_clear_error", args("id", "revision"), &Store::clear_error,
                     " Called by the frontend once `revision` has run without failing for a\n"
                     " while, so an error from an earlier run doesn't keep showing.");
    commands.on_main("custom_visualization_preview_host_ready", args(), &VisualizationPreviewer::host_ready);
    commands.on_main("custom_visualization_preview_complete", args("request_id", "result"),
                     &VisualizationPreviewer::complete);
    events.add<CustomVisualizationChanged>(commands.types());
    events.add<CustomVisualizationPreviewRequested>(commands.types());
    events.add<CustomVisualizationPreviewCancelled>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::custom_visualizations
