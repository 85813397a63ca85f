#pragma once
// Stands in for the reminder scheduler until reminder scheduling is built. It keeps the calls it
// received (test builds show them to the system tests), and hiding hides the window and announces
// "reminder-closed" as the scheduler would. Nothing is ever on screen.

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
    bool is_presenting() override { return false; }

    // The calls received so far, oldest first ("release BreathingPrompt delay=300s", "hide MicroBreath").
    std::vector<std::string> calls() const;

private:
    void record(std::string call);
    platform::shell::App* app_;  // for window operations on the main thread
    ipc::EventSink events_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::uint32_t next_subscription_ = 0;
};

}  // namespace zeduv_lib::scheduler
