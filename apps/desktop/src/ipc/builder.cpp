#include "ipc/builder.hpp"

#include "distribution.hpp"
#include "ipc/payloads.hpp"
#include "prompt_commands.hpp"
#include "services/services.hpp"

namespace zeduv_lib::ipc {

namespace {

using services::Fallible;
using services::Json;
using services::Service;
namespace sv = services;

std::uint32_t scheduler_snapshot_subscribe(scheduler::ReminderScheduler& scheduler, std::uint32_t interval_ms,
                                           TypedChannel<Json> on_snapshot) {
    return scheduler.subscribe_snapshots(std::chrono::milliseconds(interval_ms), std::move(on_snapshot));
}
void scheduler_snapshot_unsubscribe(scheduler::ReminderScheduler& scheduler, std::uint32_t id) {
    scheduler.unsubscribe_snapshots(id);
}

Json updater_status(Service<sv::Updater>& u) { return u->status(); }
asio::awaitable<Fallible<void>> updater_check(Service<sv::Updater>& u) { return u->check(); }
asio::awaitable<Fallible<void>> updater_download(Service<sv::Updater>& u) { return u->download(); }
asio::awaitable<Fallible<void>> updater_restart_to_update(Service<sv::Updater>& u) { return u->restart_to_update(); }

Fallible<std::vector<Json>> list_available_shortcuts(Service<sv::Shortcuts>& s) { return s->list_available(); }

using CustomVis = Service<sv::CustomVisualizations>;
asio::awaitable<Fallible<Json>> custom_visualization_find_by_id(CustomVis& r, std::int32_t id) { return r->find_by_id(id); }
asio::awaitable<Fallible<Json>> custom_visualization_list(CustomVis& r) { return r->list(); }
asio::awaitable<Fallible<Json>> custom_visualization_rename(App& app, CustomVis& r, std::int32_t id, std::string name) {
    return r->rename(app, id, std::move(name));
}
asio::awaitable<Fallible<Json>> custom_visualization_set_show_counter(App& app, CustomVis& r, std::int32_t id,
                                                                      bool show_counter) {
    return r->set_show_counter(app, id, show_counter);
}
asio::awaitable<Fallible<void>> custom_visualization_delete(App& app, CustomVis& r, std::int32_t id) {
    return r->remove(app, id);
}
asio::awaitable<Fallible<void>> custom_visualization_report_error(App& app, CustomVis& r, std::int32_t id,
                                                                  std::int32_t revision, Json error) {
    return r->report_error(app, id, revision, std::move(error));
}
asio::awaitable<Fallible<void>> custom_visualization_clear_error(App& app, CustomVis& r, std::int32_t id,
                                                                 std::int32_t revision) {
    return r->clear_error(app, id, revision);
}
void custom_visualization_preview_host_ready(Service<sv::VisualizationPreviewer>& p) { p->host_ready(); }
void custom_visualization_preview_complete(Service<sv::VisualizationPreviewer>& p, std::uint32_t request_id,
                                           Json result) {
    p->complete(request_id, std::move(result));
}

using Stats = Service<sv::SessionStatistics>;
asio::awaitable<Fallible<Json>> breath_session_stats_create(Stats& s, Json entity) { return s->create(std::move(entity)); }
asio::awaitable<Fallible<Json>> get_stats_aggregation(Stats& s, Json query) { return s->aggregation(std::move(query)); }
asio::awaitable<Fallible<Json>> get_streaks_aggregation(Stats& s, Json query) { return s->streaks(std::move(query)); }
asio::awaitable<Fallible<Json>> get_todays_streak_completion_progress(Stats& s) { return s->todays_progress(); }
asio::awaitable<Fallible<Json>> get_stats_insights(Stats& s, Json query) { return s->insights(std::move(query)); }

}  // namespace

std::shared_ptr<Table> builder() {
    auto table = std::make_shared<Table>();
    CommandTable& c = table->commands;

    c.on_main("close_prompt", args("window"), &close_prompt);
    c.on_main("snooze_prompt", args("delay_seconds"), &snooze_prompt);
    c.on_main("scheduler_snapshot_subscribe", args("interval_ms", "on_snapshot"), &scheduler_snapshot_subscribe,
              " Stream metrona snapshots to `on_snapshot` every `interval_ms`.\n"
              " Returns an id for `scheduler_snapshot_unsubscribe`.");
    c.on_main("scheduler_snapshot_unsubscribe", args("id"), &scheduler_snapshot_unsubscribe);
    register_settings_commands(c);
    c.on_main("dev_save_to_downloads", args("file_name", "data_base64"), &dev_save_to_downloads,
              " Dev builds only: writes a base64 file to the system Downloads folder, for\n"
              " the visualization preview's snapshot button. Returns the saved path.");
    c.on_main("get_distribution_platform", args(), &distribution::get_distribution_platform);
    c.on_main("updater_status", args(), &updater_status);
    c.as_task("updater_check", args(), &updater_check,
              " \"Check for updates\" in Settings. No popup: the user is looking at the card.");
    c.as_task("updater_download", args(), &updater_download);
    c.as_task("updater_restart_to_update", args(), &updater_restart_to_update,
              " The one-click \"Restart to update\".");
    c.on_main("list_available_shortcuts", args(), &list_available_shortcuts);
    register_library_commands(c);
    c.as_task("custom_visualization_find_by_id", args("id"), &custom_visualization_find_by_id);
    c.as_task("custom_visualization_list", args(), &custom_visualization_list);
    c.as_task("custom_visualization_rename", args("id", "name"), &custom_visualization_rename);
    c.as_task("custom_visualization_set_show_counter", args("id", "show_counter"),
              &custom_visualization_set_show_counter);
    c.as_task("custom_visualization_delete", args("id"), &custom_visualization_delete);
    c.as_task("custom_visualization_report_error", args("id", "revision", "error"), &custom_visualization_report_error,
              " Called by the frontend when the runner reports a failure. Errors for an\n"
              " outdated `revision` are dropped: the agent has already replaced that source.");
    c.as_task("custom_visualization_clear_error", args("id", "revision"), &custom_visualization_clear_error,
              " Called by the frontend once `revision` has run without failing for a\n"
              " while, so an error from an earlier run doesn't keep showing.");
    c.on_main("custom_visualization_preview_host_ready", args(), &custom_visualization_preview_host_ready);
    c.on_main("custom_visualization_preview_complete", args("request_id", "result"),
              &custom_visualization_preview_complete);
    c.as_task("breath_session_stats_create", args("entity"), &breath_session_stats_create,
              " Sessions are only ever recorded from the frontend; reads go through the\n"
              " aggregation and insights commands.");
    c.as_task("get_stats_aggregation", args("query"), &get_stats_aggregation);
    c.as_task("get_streaks_aggregation", args("query"), &get_streaks_aggregation);
    c.as_task("get_todays_streak_completion_progress", args(), &get_todays_streak_completion_progress);
    c.as_task("get_stats_insights", args("query"), &get_stats_insights);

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
