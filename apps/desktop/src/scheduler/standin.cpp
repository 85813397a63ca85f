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

void StandInScheduler::set_auto_paused(bool auto_paused) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("set_auto_paused {}", auto_paused));
    auto_paused_ = auto_paused;
}

std::expected<std::string, ReminderSchedulerError> StandInScheduler::present_now(
    Reminder reminder, std::optional<notifications::Notification> notification, ReminderMode mode) {
    const std::string_view mode_text = std::holds_alternative<ReminderOffer>(mode) ? "Offer" : "Immediate";
    record(fmt::format("present_now {} notification={} mode={}", reminder,
                       notification ? fmt::format("{}", *notification) : std::string("None"), mode_text));
    return fmt::format("Session {} started.", reminder);
}

std::expected<void, std::string> StandInScheduler::pause_for(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("pause_for {}s", std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
    paused_ = true;
    return {};
}

bool StandInScheduler::toggle_pause() {
    std::lock_guard lock(mutex_);
    paused_ = !paused_;
    calls_.push_back(fmt::format("toggle_pause -> {}", paused_));
    return paused_;
}

bool StandInScheduler::is_paused() {
    std::lock_guard lock(mutex_);
    return paused_ || auto_paused_;
}

}  // namespace zeduv_lib::scheduler
