#include "ipc/builder.hpp"

#include "distribution.hpp"
#include "ipc/payloads.hpp"
#include "prompt_commands.hpp"
#include "services/services.hpp"

namespace zeduv_lib::ipc {

std::shared_ptr<Table> builder() {
    auto table = std::make_shared<Table>();
    CommandTable& c = table->commands;

    c.on_main("close_prompt", args("window"), &close_prompt);
    c.on_main("snooze_prompt", args("delay_seconds"), &snooze_prompt);
    c.on_main("scheduler_snapshot_subscribe", args("interval_ms", "on_snapshot"), &scheduler::ReminderScheduler::subscribe_snapshots,
              " Stream metrona snapshots to `on_snapshot` every `interval_ms`.\n"
              " Returns an id for `scheduler_snapshot_unsubscribe`.");
    c.on_main("scheduler_snapshot_unsubscribe", args("id"), &scheduler::ReminderScheduler::unsubscribe_snapshots);
    register_settings_commands(c);
    c.on_main("dev_save_to_downloads", args("file_name", "data_base64"), &dev_save_to_downloads,
              " Dev builds only: writes a base64 file to the system Downloads folder, for\n"
              " the visualization preview's snapshot button. Returns the saved path.");
    c.on_main("get_distribution_platform", args(), &distribution::get_distribution_platform);
    c.on_main("updater_status", args(), &services::Updater::status);
    c.as_task("updater_check", args(), &services::Updater::check,
              " \"Check for updates\" in Settings. No popup: the user is looking at the card.");
    c.as_task("updater_download", args(), &services::Updater::download);
    c.as_task("updater_restart_to_update", args(), &services::Updater::restart_to_update,
              " The one-click \"Restart to update\".");
    c.on_main("list_available_shortcuts", args(), &services::Shortcuts::list_available);
    register_library_commands(c);
    c.as_task("custom_visualization_find_by_id", args("id"), &services::CustomVisualizations::find_by_id);
    c.as_task("custom_visualization_list", args(), &services::CustomVisualizations::list);
    c.as_task("custom_visualization_rename", args("id", "name"), &services::CustomVisualizations::rename);
    c.as_task("custom_visualization_set_show_counter", args("id", "show_counter"),
              &services::CustomVisualizations::set_show_counter);
    c.as_task("custom_visualization_delete", args("id"), &services::CustomVisualizations::remove);
    c.as_task("custom_visualization_report_error", args("id", "revision", "error"), &services::CustomVisualizations::report_error,
              " Called by the frontend when the runner reports a failure. Errors for an\n"
              " outdated `revision` are dropped: the agent has already replaced that source.");
    c.as_task("custom_visualization_clear_error", args("id", "revision"), &services::CustomVisualizations::clear_error,
              " Called by the frontend once `revision` has run without failing for a\n"
              " while, so an error from an earlier run doesn't keep showing.");
    c.on_main("custom_visualization_preview_host_ready", args(), &services::VisualizationPreviewer::host_ready);
    c.on_main("custom_visualization_preview_complete", args("request_id", "result"),
              &services::VisualizationPreviewer::complete);
    c.as_task("breath_session_stats_create", args("entity"), &services::SessionStatistics::create,
              " Sessions are only ever recorded from the frontend; reads go through the\n"
              " aggregation and insights commands.");
    c.as_task("get_stats_aggregation", args("query"), &services::SessionStatistics::aggregation);
    c.as_task("get_streaks_aggregation", args("query"), &services::SessionStatistics::streaks);
    c.as_task("get_todays_streak_completion_progress", args(), &services::SessionStatistics::todays_progress);
    c.as_task("get_stats_insights", args("query"), &services::SessionStatistics::insights);

    auto& types = c.types();
    EventRegistry& e = table->events;
    e.add<scheduler::ReminderTriggered>(types);
    e.add<scheduler::ReminderClosed>(types);
    e.add<Notification>(types);
    e.add<BreathingPromptAction>(types);
    e.add<UpdateNotificationAction>(types);
    e.add<UpdateStatus>(types);
    e.add<OnboardingCompleted>(types);
    e.add<SettingsChanged>(types);
    e.add<DataChanged>(types);
    e.add<CustomVisualizationChanged>(types);
    e.add<CustomVisualizationPreviewRequested>(types);
    e.add<CustomVisualizationPreviewCancelled>(types);
    return table;
}

}  // namespace zeduv_lib::ipc
