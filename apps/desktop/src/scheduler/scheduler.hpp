#pragma once
// The reminder scheduler as the rest of the core sees it: a cheap handle whose copies share one
// scheduler. The scheduler itself sits behind `SchedulerBackend`; until the reminder scheduling
// is built, start-up gives the handle the stand-in of services/fakes.hpp.

#include "ipc/channel.hpp"
#include "scheduler/reminder.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace zeduv_lib::scheduler {

class SchedulerBackend {
public:
    virtual ~SchedulerBackend() = default;
    // Releases the reminder on screen: acknowledged with the delay, or as done without one.
    virtual void release(Reminder reminder, std::optional<std::chrono::seconds> delay) = 0;
    // Hides the reminder's window and emits "reminder-closed".
    virtual void hide(Reminder reminder) = 0;
    virtual std::uint32_t subscribe_snapshots(std::chrono::milliseconds period,
                                              ipc::TypedChannel<nlohmann::json> channel) = 0;
    virtual void unsubscribe_snapshots(std::uint32_t id) = 0;
};

class ReminderScheduler {
public:
    explicit ReminderScheduler(std::shared_ptr<SchedulerBackend> backend) : backend_(std::move(backend)) {}

    void release(Reminder reminder, std::optional<std::chrono::seconds> delay) { backend_->release(reminder, delay); }
    void hide(Reminder reminder) { backend_->hide(reminder); }
    std::uint32_t subscribe_snapshots(std::chrono::milliseconds period, ipc::TypedChannel<nlohmann::json> channel) {
        return backend_->subscribe_snapshots(period, std::move(channel));
    }
    void unsubscribe_snapshots(std::uint32_t id) { backend_->unsubscribe_snapshots(id); }
    SchedulerBackend& backend() { return *backend_; }

private:
    std::shared_ptr<SchedulerBackend> backend_;
};

}  // namespace zeduv_lib::scheduler
