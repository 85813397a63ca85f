#pragma once
// Stands in for the presentation of reminders until it is built. It keeps the calls it received
// (test builds show them to the system tests), and hiding hides the window and announces
// "reminder-closed" as presentation would. It shows nothing: a reminder the scheduler marked on
// screen stays marked until the reminder-window commands release it.

#include "ipc/events.hpp"
#include "scheduler/presentation.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace platform::shell {
class App;
}

namespace zeduv_lib::scheduler {

class StandInPresentation final : public Presentation {
public:
    explicit StandInPresentation(platform::shell::App& app) : app_(&app), events_(app) {}

    void present(Reminder reminder, std::optional<notifications::Notification> card, ReminderMode mode) override;
    void hide(Reminder reminder) override;

    // The calls received so far, oldest first ("present BreathingPrompt card=BreathingPrompt 30s
    // mode=Immediate", "hide MicroBreath").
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
