#include "scheduler/window_presentation.hpp"

#include "platform/log/log.hpp"
#include "windows/window_table.hpp"

#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <mutex>
#include <vector>

namespace zeduv_lib::scheduler {

namespace asio = boost::asio;
using notifications::BreathingPromptAction;

namespace {
constexpr std::string_view kTarget = "zeduv_lib::scheduler";
}  // namespace

struct WindowPresentation::Shared {
    std::shared_ptr<ReminderDesktop> desktop;
    asio::any_io_executor executor;
    std::function<bool()> fullscreen;
    mutable std::mutex mutex;
    Release release_fn;
    // Counts the showings of each reminder's window, so that the late report of an earlier one
    // never closes a later one.
    std::uint64_t shown[2] = {0, 0};

    std::uint64_t next_showing(Reminder reminder) {
        std::lock_guard lock(mutex);
        return ++shown[static_cast<int>(reminder)];
    }
    bool is_current(Reminder reminder, std::uint64_t showing) const {
        std::lock_guard lock(mutex);
        return shown[static_cast<int>(reminder)] == showing;
    }

    void release(Reminder reminder, std::optional<std::chrono::seconds> delay) const {
        Release fn;
        {
            std::lock_guard lock(mutex);
            fn = release_fn;
        }
        if (fn) fn(reminder, delay);
    }
};

WindowPresentation::WindowPresentation(std::shared_ptr<ReminderDesktop> desktop, asio::any_io_executor executor,
                                       std::function<bool()> fullscreen)
    : shared_(std::make_shared<Shared>()) {
    shared_->desktop = std::move(desktop);
    shared_->executor = std::move(executor);
    shared_->fullscreen = std::move(fullscreen);
}

void WindowPresentation::attach(Release release) {
    std::lock_guard lock(shared_->mutex);
    shared_->release_fn = std::move(release);
}

void WindowPresentation::present(Reminder reminder, std::optional<notifications::Notification> card,
                                 ReminderMode mode) {
    asio::co_spawn(shared_->executor, run(shared_, reminder, std::move(card), std::move(mode)),
                   [](std::exception_ptr e) {
                       if (!e) return;
                       try {
                           std::rethrow_exception(e);
                       } catch (const std::exception& err) {
                           platform::log::error(kTarget, "presenting a reminder failed: {}", err.what());
                       } catch (...) {
                           platform::log::error(kTarget, "presenting a reminder failed");
                       }
                   });
}

asio::awaitable<void> WindowPresentation::run(std::shared_ptr<Shared> shared, Reminder reminder,
                                              std::optional<notifications::Notification> card, ReminderMode mode) {
    if (!card) {
        show_window(shared, reminder, std::move(mode));
        co_return;
    }
    // The window the answer may open gets ready while the card is up.
    (void)shared->desktop->on_main([desktop = shared->desktop, reminder] { desktop->warm(reminder); });
    auto offering = shared->desktop->offer(*card);
    const notifications::CardOutcome<BreathingPromptAction> outcome = co_await std::move(offering);
    if (!outcome) {
        // Nobody saw the card, or its page ended: nothing to open, and the reminder must not stay
        // on screen's books. It counts as dismissed: the next interval comes as usual.
        if (outcome.error().why == notifications::CardLost::Why::PageEnded)
            platform::log::warn(kTarget, "{}: the page of its card ended; dismissed for this interval", reminder);
        shared->release(reminder, std::nullopt);
        co_return;
    }
    const std::optional<BreathingPromptAction>& answer = *outcome;
    // Only skip and snooze leave the window closed; an unanswered card opens it too.
    if (answer && std::holds_alternative<notifications::Skip>(*answer)) {
        shared->release(reminder, std::nullopt);
    } else if (const auto* snooze = answer ? std::get_if<notifications::Snooze>(&*answer) : nullptr) {
        shared->release(reminder, std::chrono::seconds(snooze->seconds));
    } else {
        show_window(shared, reminder, std::move(mode));
    }
}

void WindowPresentation::show_window(Reminder reminder, ReminderMode mode) {
    show_window(shared_, reminder, std::move(mode));
}

void WindowPresentation::show_window(const std::shared_ptr<Shared>& shared, Reminder reminder, ReminderMode mode) {
    const bool fullscreen = shared->fullscreen ? shared->fullscreen() : false;
    const std::uint64_t showing = shared->next_showing(reminder);
    auto queued = shared->desktop->on_main([shared, reminder, mode, fullscreen, showing] {
        ReminderDesktop& desktop = *shared->desktop;
        if (!desktop.has_window(reminder)) {
            platform::log::error(kTarget, "{}: window {} missing", reminder,
                                 windows::label(windows::window_of(reminder)));
            shared->release(reminder, std::nullopt);
            return;
        }
        // The micro window is configured always on top and unfocusable: it is only shown. The
        // breathing window leaves full screen explicitly when the setting is off, so a window
        // left full screen by an earlier session comes back at its own size.
        std::vector<WindowRequest> requests{WindowRequest::Show};
        if (reminder == Reminder::BreathingPrompt) {
            requests = {fullscreen ? WindowRequest::FullscreenOn : WindowRequest::FullscreenOff,
                        WindowRequest::AlwaysOnTopOn, WindowRequest::Show, WindowRequest::Focus};
        }
        // The first refused request ends the sequence; the window is announced all the same.
        for (const WindowRequest request : requests) {
            if (!desktop.request(reminder, request)) break;
        }
        // A window whose page does not start never hears of its reminder: it is closed again, so
        // that it does not stay up empty and every later reminder is not refused.
        desktop.emit(ReminderTriggered{reminder, mode}, [shared, reminder, showing](bool delivered) {
            if (delivered || !shared->is_current(reminder, showing)) return;
            platform::log::error(kTarget, "{}: the page of window {} did not start; closing it", reminder,
                                 windows::label(windows::window_of(reminder)));
            shared->release(reminder, std::nullopt);
            hide(shared, reminder);
        });
    });
    if (!queued) {
        platform::log::error(kTarget, "{}: failed to show window on main thread: {}", reminder, queued.error());
        // Nothing will show it: left marked, every later reminder would be skipped as on screen.
        shared->release(reminder, std::nullopt);
    }
}

void WindowPresentation::hide(Reminder reminder) { hide(shared_, reminder); }

void WindowPresentation::hide(const std::shared_ptr<Shared>& shared, Reminder reminder) {
    (void)shared->desktop->on_main([desktop = shared->desktop, reminder] {
        if (desktop->has_window(reminder)) (void)desktop->request(reminder, WindowRequest::Hide);
        desktop->emit(ReminderClosed{reminder});
    });
}

void WindowPresentation::warm(Reminder reminder) {
    (void)shared_->desktop->on_main([desktop = shared_->desktop, reminder] { desktop->warm(reminder); });
}

}  // namespace zeduv_lib::scheduler
