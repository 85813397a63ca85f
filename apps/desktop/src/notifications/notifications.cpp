#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "notifications/notification.hpp"
#include "notifications/presenter.hpp"

namespace zeduv_lib::notifications {

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    events.add<Notification>(commands.types());
    events.add<BreathingPromptAnswer>(commands.types());
    events.add<UpdateNotificationAnswer>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
namespace {
// One card of the given type and duration in the notification window, answered with its outcome
// as the log writes it ("Some(Snooze(60))", "None"; "Unseen" when its page never took it,
// "PageEnded" when its page ended while it waited).
boost::asio::awaitable<std::string> test_present_card(platform::shell::App& app, NotificationType notification_type,
                                                      std::uint32_t duration) {
    const Notification request{notification_type, duration};
    auto text = [](const auto& outcome) {
        if (outcome) return outcome_text(*outcome);
        return std::string(outcome.error().why == CardLost::Why::PageEnded ? "PageEnded" : "Unseen");
    };
    if (notification_type == NotificationType::BreathingPrompt) {
        co_return text(co_await present<BreathingPromptAction>(app, request));
    }
    co_return text(co_await present<UpdateNotificationAction>(app, request));
}
}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    commands.as_task("test_present_card", ipc::args("notification_type", "duration"), &test_present_card);
}
#endif

}  // namespace zeduv_lib::notifications
