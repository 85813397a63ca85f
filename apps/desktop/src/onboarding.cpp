/*
 * Keeps the settings window on top during first use and lets go once its page reports the end. The
 * event listener sends into a watch channel, and a spawned coroutine waits on the receiver between
 * two posts to the main thread. The two sides share only that channel, so the listener itself
 * never touches the window.
 */
#include "onboarding.hpp"

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "platform/async/watch.hpp"
#include "platform/log/log.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace zeduv_lib::onboarding {

namespace {
namespace asio = boost::asio;
using platform::shell::App;
constexpr std::string_view kTarget = "zeduv_lib::onboarding";
constexpr std::string_view kSettings = "settings";

// Window operations go to the main thread; the task does not wait for them.
void on_settings_window(App* app, void (*op)(platform::shell::Window&)) {
    platform::shell::post_to_main([app, op] {
        // Looked up when the posted call runs, not when it is posted, so a window missing by then
        // is skipped.
        if (auto* window = app->window(kSettings)) op(*window);
    });
}

asio::awaitable<void> onboarding_task(App* app, platform::async::WatchReceiver<bool> completed) {
    asio::steady_timer delay(co_await asio::this_coro::executor, kShowDelay);
    co_await delay.async_wait(asio::use_awaitable);
    platform::log::info(kTarget, "onboarding started");
    on_settings_window(app, [](platform::shell::Window& w) {
        w.fit_to_work_area(true);
        w.show();
        w.set_always_on_top(true);
        w.set_focusable(true);
        w.focus();
    });
    // A completion that came during the delay is still pending here.
    auto changed = completed.changed();
    (void)co_await std::move(changed);
    platform::log::info(kTarget, "onboarding completed");
    on_settings_window(app, [](platform::shell::Window& w) { w.set_always_on_top(false); });
}
}  // namespace

void run_onboarding(App& app, platform::async::Runtime& runtime) {
    auto completed = std::make_shared<platform::async::WatchSender<bool>>(false);
    // Subscribed before the listener exists, so the receiver is in place for the earliest possible
    // send.
    auto receiver = completed->subscribe();
    // The captured shared pointer keeps the sender alive after this function returns.
    ipc::listen<OnboardingCompleted>(app, [completed](OnboardingCompleted) { completed->send(true); });
    if (!app.window(kSettings)) return;
    runtime.spawn(onboarding_task(&app, std::move(receiver)), "onboarding");
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    events.add<OnboardingCompleted>(commands.types());
}

}  // namespace zeduv_lib::onboarding
