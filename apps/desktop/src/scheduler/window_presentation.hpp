#pragma once
// Reminders on the desktop: the main reminder found due is first offered on the notification
// card, and its answer decides: start now, finished, or no answer open the breathing window;
// skip and snooze release it without a window. Every other presentation opens its window at once.
// Opening a window announces "reminder-triggered" to every window; hiding announces
// "reminder-closed".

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
    // The card exchange: the user's answer, or none (no answer in time, or no card window).
    virtual boost::asio::awaitable<std::optional<notifications::BreathingPromptAction>> offer(
        notifications::Notification card) = 0;
    // Queues `work` on the main thread; the error's text when the main thread takes no more work.
    virtual std::expected<void, std::string> on_main(std::function<void()> work) = 0;
    // On the main thread: whether the reminder's window exists, one request to it, the two events.
    virtual bool has_window(Reminder reminder) = 0;
    virtual std::expected<void, std::string> request(Reminder reminder, WindowRequest request) = 0;
    virtual void emit(const ReminderTriggered& event) = 0;
    virtual void emit(const ReminderClosed& event) = 0;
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

    // Opens the reminder's window on the main thread and announces it. Returns at once.
    void show_window(Reminder reminder, ReminderMode mode);

private:
    struct Shared;
    static boost::asio::awaitable<void> run(std::shared_ptr<Shared> shared, Reminder reminder,
                                            std::optional<notifications::Notification> card, ReminderMode mode);
    static void show_window(const std::shared_ptr<Shared>& shared, Reminder reminder, ReminderMode mode);
    std::shared_ptr<Shared> shared_;
};

}  // namespace zeduv_lib::scheduler
