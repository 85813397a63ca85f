/*
 * Assembles the auto-pause monitor and carries its findings to the scheduler and the tray.
 * Start-up gathers the conditions, hands them with the polling period to a SystemMonitor, and
 * passes along the callback that receives the new state and its reason. That callback looks up
 * both services on each call, so it holds nothing but the app's address between reports.
 */
#include "system_monitor/system_monitor.hpp"

#include "ipc/command_table.hpp"
#include "platform/log/log.hpp"
#include "scheduler/scheduler.hpp"
#include "scheduler/tray_controller.hpp"
#include "state/state.hpp"
#include "system_monitor/game.hpp"
#include "system_monitor/monitor.hpp"

namespace zeduv_lib::system_monitor {

namespace {

constexpr std::chrono::seconds kPoll{2};

// A reason of camera becomes Some("camera") and an empty optional becomes None.
std::string optional_reason(const std::optional<std::string>& reason) {
    return reason ? fmt::format("Some(\"{}\")", *reason) : std::string("None");
}

}  // namespace

// The app is captured by address, so it must outlive the returned callback.
ChangeCallback auto_pause_callback(platform::shell::App& app) {
    return [app = &app](bool active, std::optional<std::string> reason) {
        platform::log::info("zeduv_lib", "auto-pause {} reason={}", active ? "engaged" : "cleared",
                            optional_reason(reason));
        // The scheduler goes first because the tray's icon refresh asks it whether reminders are
        // paused. The reason is moved only in the last call, after the log line has read it.
        service<scheduler::ReminderScheduler>(*app)->set_auto_paused(active);
        service<scheduler::TrayController>(*app)->set_auto_paused(active, std::move(reason));
    };
}

void start(platform::shell::App& app) {
    std::vector<std::unique_ptr<AutoPauseCondition>> conditions;
    conditions.push_back(std::make_unique<MicrophoneInUseCondition>());
    conditions.push_back(std::make_unique<CameraInUseCondition>());
    conditions.push_back(GameCondition::create());
    start(SystemMonitor(std::move(conditions), kPoll), app, auto_pause_callback(app));
}

#ifdef ZEDUV_TEST_HOOKS
namespace {
void test_auto_pause_callback(platform::shell::App& app, bool active, std::optional<std::string> reason) {
    auto_pause_callback(app)(active, std::move(reason));
}
// The monitor's report (scheduler, then tray) without its log line, from a task on the run time.
void test_tray_set_auto_paused(platform::shell::App& app, bool active, std::optional<std::string> reason) {
    service<scheduler::ReminderScheduler>(app)->set_auto_paused(active);
    service<scheduler::TrayController>(app)->set_auto_paused(active, std::move(reason));
}
}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    commands.as_task("test_auto_pause_callback", ipc::args("active", "reason"), &test_auto_pause_callback);
    commands.as_task("test_tray_set_auto_paused", ipc::args("active", "reason"), &test_tray_set_auto_paused);
}
#endif

}  // namespace zeduv_lib::system_monitor
