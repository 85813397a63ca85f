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
    {
        std::lock_guard lock(mutex_);
        if (on_screen_ == reminder) on_screen_.reset();
    }
    record(delay ? fmt::format("release {} delay={}s", reminder, delay->count()) : fmt::format("release {}", reminder));
}

void StandInScheduler::hide(Reminder reminder) {
    {
        std::lock_guard lock(mutex_);
        if (on_screen_ == reminder) on_screen_.reset();
    }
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

bool StandInScheduler::is_presenting() {
    std::lock_guard lock(mutex_);
    return on_screen_.has_value();
}

std::expected<std::string, ReminderSchedulerError> StandInScheduler::present_now(Reminder reminder,
                                                                                 std::optional<ReminderMode> mode) {
    {
        std::lock_guard lock(mutex_);
        if (on_screen_) {
            platform::log::warn(kTarget, "{} requested but {} is already on screen, ignoring", reminder, *on_screen_);
            return std::unexpected(RequestedActive{reminder});
        }
        on_screen_ = reminder;
        calls_.push_back(fmt::format("present_now {}", reminder));
    }
    platform::log::info(kTarget, "{} requested", reminder);
    platform::shell::post_to_main([app = app_, events = events_, reminder, mode = mode.value_or(ReminderMode{})] {
        if (auto* window = app->window(windows::label(windows::window_of(reminder)))) {
            window->show();
            window->focus();
        }
        events.emit(ReminderTriggered{reminder, mode});
    });
    return fmt::format("Session {} started.", reminder);
}

void StandInScheduler::reschedule() { platform::log::debug(kTarget, "no reminder scheduler to reschedule"); }

}  // namespace zeduv_lib::scheduler
