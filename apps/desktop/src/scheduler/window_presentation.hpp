#pragma once
// Reminders on the desktop: the main reminder found due is first offered on the notification
// card, and its answer decides: start now, finished, or no answer open the breathing window;
// skip and snooze release it without a window. Every other presentation opens its window at once.
// Opening a window announces "reminder-triggered" to every window; hiding announces
// "reminder-closed". A reminder whose window's page does not start in time (it never hears of
// the reminder) is closed again, so that it never stays on the books empty. Shortly before a
// reminder is due, the windows it needs are warmed: their pages start before they are shown.

#include "scheduler/presentation.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>

namespace platform::shell {
class App;
}

namespace zeduv_lib::scheduler {

// One request to a reminder window.
enum class WindowRequest { Show, Hide, Focus, AlwaysOnTopOn, FullscreenOn, FullscreenOff };

// What the presentation needs of the desktop; the program's is made by `app_reminder_desktop`.
class ReminderDesktop {
public:
    virtual ~ReminderDesktop() = default;
    // The card exchange: the user's answer, or none (no answer in time, or no card window), or
    // that the card's page never started.
    virtual boost::asio::awaitable<notifications::CardOutcome<notifications::BreathingPromptAction>> offer(
        notifications::Notification card) = 0;
    // Queues `work` on the main thread; the error's text when the main thread takes no more work.
    virtual std::expected<void, std::string> on_main(std::function<void()> work) = 0;
    // On the main thread: whether the reminder's window exists, one request to it, the two events.
    virtual bool has_window(Reminder reminder) = 0;
    virtual std::expected<void, std::string> request(Reminder reminder, WindowRequest request) = 0;
    // "reminder-triggered" to every window; `delivered` hears (on any thread) whether the page of
    // the reminder's own window took it.
    virtual void emit(const ReminderTriggered& event, std::function<void(bool delivered)> delivered) = 0;
    virtual void emit(const ReminderClosed& event) = 0;
    // Makes the windows of `reminder` ready to show (on the main thread): for the main reminder
    // the card's window too.
    virtual void warm(Reminder reminder) = 0;
};

std::shared_ptr<ReminderDesktop> app_reminder_desktop(platform::shell::App& app);

class WindowPresentation final : public Presentation {
public:
    // `fullscreen` reads the live settings' `visuals.fullscreen` each time a window opens.
    WindowPresentation(std::shared_ptr<ReminderDesktop> desktop, boost::asio::any_io_executor executor,
                       std::function<bool()> fullscreen);

    void attach(Release release) override;
    void present(Reminder reminder, std::optional<notifications::Notification> card, ReminderMode mode) override;
    void hide(Reminder reminder) override;
    void warm(Reminder reminder) override;

    // Opens the reminder's window on the main thread and announces it. Returns at once.
    void show_window(Reminder reminder, ReminderMode mode);

private:
    struct Shared;
    static boost::asio::awaitable<void> run(std::shared_ptr<Shared> shared, Reminder reminder,
                                            std::optional<notifications::Notification> card, ReminderMode mode);
    static void show_window(const std::shared_ptr<Shared>& shared, Reminder reminder, ReminderMode mode);
    static void hide(const std::shared_ptr<Shared>& shared, Reminder reminder);
    std::shared_ptr<Shared> shared_;
};

}  // namespace zeduv_lib::scheduler
