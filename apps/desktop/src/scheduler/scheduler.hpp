#pragma once
// The reminder scheduler as the rest of the core sees it. The state store holds it as
// `Service<ReminderScheduler>`: `start` stores it, and everything else (the reminder-window
// commands, a saved settings change, the auto-pause monitor, the tray) reaches whatever
// implementation is stored at the time of the call. `start` stores the scheduler on the metrona
// engine (metrona_scheduler.hpp) with the desktop's presentation (window_presentation.hpp).

#include "ipc/channel.hpp"
#include "notifications/notification.hpp"
#include "scheduler/records.hpp"
#include "scheduler/reminder.hpp"
#include "scheduler/snapshot.hpp"
#include "settings/followers.hpp"
#include "settings/settings.hpp"
#include "windows/app_window.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::scheduler {

// Every operation may be called from any thread and returns without waiting for the main thread.
class ReminderScheduler : public settings::Rescheduler {
public:
    ~ReminderScheduler() override = default;

    // Releases the reminder on screen: acknowledged with the delay, or as done without one. A
    // reminder that is not on screen is left alone.
    virtual void release(Reminder reminder, std::optional<std::chrono::seconds> delay) = 0;
    // Hides the reminder's window and emits "reminder-closed".
    virtual void hide(Reminder reminder) = 0;
    // Sends a snapshot over the channel every period (50 ms at least) until unsubscribed; the
    // subscription's id.
    virtual std::uint32_t subscribe_snapshots(std::chrono::milliseconds period,
                                              ipc::TypedChannel<SchedulerSnapshot> on_snapshot) = 0;
    virtual void unsubscribe_snapshots(std::uint32_t id) = 0;
    // After a saved settings change: resets the reminders whose schedule changed.
    void reschedule() override = 0;
    // Pauses reminders until now + `duration` and schedules the end of the pause; a duration
    // whose end the clock cannot hold is refused.
    virtual std::expected<void, std::string> pause_for(std::chrono::nanoseconds duration) = 0;
    // Clears any pause, or pauses until resumed; true when reminders are paused by the user now.
    virtual bool toggle_pause() = 0;
    // True while a pause of either kind is set or reminders are auto-paused.
    virtual bool is_paused() = 0;
    // From the auto-pause monitor.
    virtual void set_auto_paused(bool auto_paused) = 0;
    // True while a reminder is on screen.
    virtual bool is_presenting() = 0;
    // Shows the reminder now, outside the schedule and its gates (on the card first when
    // `notification` is given; `Immediate` when no mode is given): "Session {reminder} started.",
    // or `RequestedActive` while any reminder is on screen. Returns without waiting for the window.
    virtual std::expected<std::string, ReminderSchedulerError> present_now(
        Reminder reminder, std::optional<notifications::Notification> notification,
        std::optional<ReminderMode> mode) = 0;
};

// Starts the scheduler with the settings and stores it; start-up waits for it on the run time,
// so it must not need the main thread. An error fails start-up.
boost::asio::awaitable<std::expected<void, std::string>> start(platform::shell::App& app, settings::Settings settings);

// `scheduler_snapshot_subscribe`, `scheduler_snapshot_unsubscribe`; "reminder-triggered",
// "reminder-closed".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// `test_pause_for`, `test_toggle_pause`, `test_is_paused`, `test_set_auto_paused`; and
// `test_trigger`, which makes an engine activity come due at once.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::scheduler
