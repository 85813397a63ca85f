// The reminder windows and events of the running program: the card exchange through the
// notification presenter, window work on the main thread, events to every window.
#include "ipc/events.hpp"
#include "notifications/presenter.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/on_main.hpp"
#include "scheduler/window_presentation.hpp"
#include "windows/window_table.hpp"

namespace zeduv_lib::scheduler {

namespace {

using platform::shell::App;

// Maps each reminder to its window through windows::window_of and looks the window up again on
// each call, so no window pointer is kept that could outlast its window.
class AppReminderDesktop final : public ReminderDesktop {
public:
    explicit AppReminderDesktop(App& app) : app_(&app) {}

    boost::asio::awaitable<notifications::CardOutcome<notifications::BreathingPromptAction>> offer(
        notifications::Notification card) override {
        return notifications::present<notifications::BreathingPromptAction>(*app_, card);
    }

    // Hands back the queueing result: an error means the work was not queued, while success does
    // not say that it has run.
    std::expected<void, std::string> on_main(std::function<void()> work) override {
        return platform::shell::queue_on_main(std::move(work));
    }

    bool has_window(Reminder reminder) override { return window(reminder) != nullptr; }

    // Fails only when the reminder has no window. The window calls report nothing back, so an
    // empty success means the request was passed on, not that the window has changed.
    std::expected<void, std::string> request(Reminder reminder, WindowRequest request) override {
        auto* w = window(reminder);
        if (!w)
            return std::unexpected(fmt::format("window {} not found", windows::label(windows::window_of(reminder))));
        switch (request) {
            case WindowRequest::Show: w->show(); break;
            case WindowRequest::Hide: w->hide(); break;
            case WindowRequest::Focus: w->focus(); break;
            case WindowRequest::AlwaysOnTopOn: w->set_always_on_top(true); break;
            case WindowRequest::FullscreenOn: w->set_fullscreen(true); break;
            case WindowRequest::FullscreenOff: w->set_fullscreen(false); break;
        }
        return {};
    }

    void emit(const ReminderTriggered& event, std::function<void(bool)> delivered) override {
        // The callback travels with the label of the reminder's own window, which ties the
        // delivery report to that window. The closing event below asks for no such report.
        ipc::emit(*app_, event,
                  platform::shell::Delivery{std::string(windows::label(windows::window_of(event.reminder))),
                                            std::move(delivered)});
    }
    void emit(const ReminderClosed& event) override { ipc::emit(*app_, event); }

    void warm(Reminder reminder) override {
        // A missing window is passed over silently, since getting ready is only a head start. The
        // card's window is looked up separately, so it is warmed even when the reminder's own
        // window is missing.
        if (auto* w = window(reminder)) w->warm();
        // The main reminder is offered on the card first.
        if (reminder == Reminder::BreathingPrompt)
            if (auto* card = app_->window(windows::label(windows::AppWindow::Notification))) card->warm();
    }

private:
    platform::shell::Window* window(Reminder reminder) {
        return app_->window(windows::label(windows::window_of(reminder)));
    }
    App* app_;  // outlives the run time's tasks
};

}  // namespace

std::shared_ptr<ReminderDesktop> app_reminder_desktop(App& app) { return std::make_shared<AppReminderDesktop>(app); }

}  // namespace zeduv_lib::scheduler
