#pragma once
// Stands in for the reminder scheduler until reminder scheduling is built. It keeps the calls it
// received (test builds show them to the system tests), and hiding hides the window and announces
// "reminder-closed" as the scheduler would. A reminder asked for at once is shown as the scheduler
// would show it, and counts as on screen until it is released or hidden.

#include "ipc/events.hpp"
#include "scheduler/scheduler.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace zeduv_lib::scheduler {

class StandInScheduler final : public ReminderScheduler {
public:
    explicit StandInScheduler(platform::shell::App& app) : app_(&app), events_(app) {}

    void release(Reminder reminder, std::optional<std::chrono::seconds> delay) override;
    void hide(Reminder reminder) override;
    std::uint32_t subscribe_snapshots(std::chrono::milliseconds period,
                                      ipc::TypedChannel<SchedulerSnapshot> on_snapshot) override;
    void unsubscribe_snapshots(std::uint32_t id) override;
    void reschedule() override;
    void set_auto_paused(bool) override {}
    bool is_presenting() override;
    std::expected<std::string, ReminderSchedulerError> present_now(Reminder reminder,
                                                                   std::optional<ReminderMode> mode) override;

    // The calls received so far, oldest first ("release BreathingPrompt delay=300s", "hide MicroBreath").
    std::vector<std::string> calls() const;

private:
    void record(std::string call);
    platform::shell::App* app_;  // for window operations on the main thread
    ipc::EventSink events_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::optional<Reminder> on_screen_;
    std::uint32_t next_subscription_ = 0;
};

}  // namespace zeduv_lib::scheduler
