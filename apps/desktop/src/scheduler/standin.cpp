#include "scheduler/standin.hpp"

#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"

namespace zeduv_lib::scheduler {

namespace {
constexpr std::string_view kTarget = "zeduv_lib::scheduler::standin";
}

void StandInScheduler::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> StandInScheduler::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void StandInScheduler::release(Reminder reminder, std::optional<std::chrono::seconds> delay) {
    record(delay ? fmt::format("release {} delay={}s", reminder, delay->count()) : fmt::format("release {}", reminder));
}

void StandInScheduler::hide(Reminder reminder) {
    record(fmt::format("hide {}", reminder));
    platform::shell::post_to_main([app = app_, events = events_, reminder] {
        if (auto* window = app->window(windows::label(windows::window_of(reminder)))) window->hide();
        events.emit(ReminderClosed{reminder});
    });
}

std::uint32_t StandInScheduler::subscribe_snapshots(std::chrono::milliseconds period,
                                                    ipc::TypedChannel<SchedulerSnapshot>) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("subscribe period={}ms", period.count()));
    return ++next_subscription_;
}

void StandInScheduler::unsubscribe_snapshots(std::uint32_t id) { record(fmt::format("unsubscribe {}", id)); }

void StandInScheduler::reschedule() { platform::log::debug(kTarget, "no reminder scheduler to reschedule"); }

}  // namespace zeduv_lib::scheduler
