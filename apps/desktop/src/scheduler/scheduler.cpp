/*
 * Assembles the reminder scheduler at start-up and puts it within reach of the rest of the
 * program. `start` builds a host over the application, hands it to the presentation and the
 * engine-backed scheduler, and stores the result only once the engine has started. A clock watch
 * then calls back into the scheduler whenever wall time may have jumped. The command registration
 * binds page calls to whichever scheduler the state store holds, and the test commands, built only
 * with their hook defined, drive that same object.
 */
#include "scheduler/scheduler.hpp"

#include "crash_restart/crash_restart.hpp"
#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "scheduler/clock_watch.hpp"
#include "scheduler/metrona_scheduler.hpp"
#include "scheduler/tray_controller.hpp"
#include "scheduler/window_presentation.hpp"
#include "settings/store.hpp"
#include "state/state.hpp"

namespace zeduv_lib::scheduler {

namespace {

// The scheduler's reach into the running program: the live settings, the run time and the tray
// in the state store. The tray is looked up at each call, so the one stored then is reached.
class AppSchedulerHost final : public SchedulerHost {
public:
    // The settings handle and the executor are fetched once and kept, so both must be in the store
    // before a host is built.
    explicit AppSchedulerHost(platform::shell::App& app)
        : app_(&app),
          live_(stored<settings::SharedLiveSettings>(app)),
          executor_(stored<std::shared_ptr<platform::async::Runtime>>(app)->executor()) {}

    // Returns a copy made inside `with`, so the caller can keep it while the live settings go on
    // changing.
    settings::Settings settings() override {
        return live_->with([](const settings::Settings& s) { return s; });
    }
    boost::asio::any_io_executor executor() override { return executor_; }
    void set_tray_paused(bool paused) override {
        // Without a stored tray the call is dropped; nothing here repeats it once a tray appears.
        if (auto tray = try_stored<TrayController>(*app_)) tray->set_paused(paused);
    }
    // A crash restarts the program with the pause in force.
    void pause_changed(const std::optional<Pause>& pause) override {
        // Three cases are told apart: no pause passes an empty optional, a pause until resumed
        // passes a `CarriedPause` with an empty `until`, and a timed pause passes its end.
        if (!pause) return crash_restart::note_pause(std::nullopt);
        std::optional<std::chrono::system_clock::time_point> until;
        // The cast drops whatever is finer than the system clock's tick: with microsecond ticks,
        // an end at 5.0000019 s is carried as 5.000001 s.
        if (auto end = pause->until()) until = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*end);
        crash_restart::note_pause(crash_restart::CarriedPause{until});
    }

private:
    // Not owned: the application must outlive this host.
    platform::shell::App* app_;
    settings::SharedLiveSettings live_;
    boost::asio::any_io_executor executor_;
};

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> start(platform::shell::App& app, settings::Settings settings) {
    auto host = std::make_shared<AppSchedulerHost>(app);
    // The lambda shares ownership of the host and asks for the full-screen setting at each call,
    // so a change applies without a restart. The host holds no reference back, so no ownership
    // cycle arises.
    auto presentation = std::make_shared<WindowPresentation>(app_reminder_desktop(app), host->executor(),
                                                             [host] { return host->settings().visuals.fullscreen; });
    auto started = co_await MetronaScheduler::start(host, std::move(presentation), std::make_shared<SystemLocalClock>(),
                                                    std::move(settings));
    // Nothing has been stored yet, so a failed start leaves neither a scheduler nor a watch in the
    // application.
    if (!started) co_return std::unexpected(std::string(started.error().text()));
    auto scheduler = std::make_shared<MetronaScheduler>(std::move(*started));
    // A wall clock set or a wake from sleep moves the dated activities (a pause's end, a snoozed
    // reminder) without any timer noticing: the scheduler looks again at once.
    auto watch = std::make_shared<ClockWatch>(
        host->executor(), [weak = std::weak_ptr<MetronaScheduler>(scheduler)](std::string_view why) {
            // The watch holds the scheduler weakly and so does not prolong its life; the locked
            // pointer keeps it alive for the length of the recheck.
            auto alive = weak.lock();
            if (!alive) return;
            platform::log::info(kTarget, "{}: looking at the reminders again", why);
            alive->recheck();
        });
    // Posted rather than awaited, because start-up waits for this coroutine and waiting for the
    // main thread here could block both. The lambda takes its own reference, so this has to come
    // before the watch is moved away below.
    platform::shell::post_to_main([watch] { watch->watch_sleep(); });
    app.manage(std::move(watch));
    // One object is stored under two interfaces. The first call copies the pointer and the second
    // moves it; moving first would leave the other entry null.
    provide<settings::Rescheduler>(app, scheduler);
    provide<ReminderScheduler>(app, std::move(scheduler));
    co_return std::expected<void, std::string>{};
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    using ipc::args;
    // Argument names pair by position with the method's parameters, so `interval_ms` fills the
    // `period` in milliseconds.
    commands.on_main("scheduler_snapshot_subscribe", args("interval_ms", "on_snapshot"),
                     &ReminderScheduler::subscribe_snapshots,
                     " Stream metrona snapshots to `on_snapshot` every `interval_ms`.\n"
                     " Returns an id for `scheduler_snapshot_unsubscribe`.");
    commands.on_main("scheduler_snapshot_unsubscribe", args("id"), &ReminderScheduler::unsubscribe_snapshots);
    // Event payloads go into the command table's type collection, so commands and events describe
    // their types in one place.
    events.add<ReminderTriggered>(commands.types());
    events.add<ReminderClosed>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
namespace {

// Null both when no scheduler is stored and when the stored one is not the metrona implementation.
std::shared_ptr<MetronaScheduler> running(platform::shell::App& app) {
    return std::dynamic_pointer_cast<MetronaScheduler>(try_stored<ReminderScheduler>(app));
}

std::expected<void, std::string> test_pause_for(ipc::State<ReminderScheduler> scheduler, std::uint32_t seconds) {
    // Even the largest argument survives the conversion to nanoseconds: 4,294,967,295 s is about
    // 4.29e18 ns, below the signed 64-bit limit of about 9.22e18.
    return scheduler->pause_for(std::chrono::seconds(seconds));
}

bool test_toggle_pause(ipc::State<ReminderScheduler> scheduler) { return scheduler->toggle_pause(); }

bool test_is_paused(ipc::State<ReminderScheduler> scheduler) { return scheduler->is_paused(); }

void test_set_auto_paused(ipc::State<ReminderScheduler> scheduler, bool auto_paused) {
    scheduler->set_auto_paused(auto_paused);
}

// Sets the activity's target to now; the engine, nudged by the command, delivers it at once.
boost::asio::awaitable<std::expected<void, std::string>> test_trigger(platform::shell::App& app, Ritual ritual) {
    auto scheduler = running(app);
    if (!scheduler) co_return std::unexpected(std::string("no reminder scheduler is running"));
    // This goes past the `ReminderScheduler` interface to the engine, hence the concrete type. The
    // local shared pointer keeps the scheduler alive while the coroutine is suspended.
    co_await scheduler->engine().scheduler().trigger(std::move(ritual));
    co_return std::expected<void, std::string>{};
}

}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    using ipc::args;
    commands.on_main("test_pause_for", args("seconds"), &test_pause_for);
    commands.on_main("test_toggle_pause", args(), &test_toggle_pause);
    commands.on_main("test_is_paused", args(), &test_is_paused);
    commands.on_main("test_set_auto_paused", args("auto_paused"), &test_set_auto_paused);
    commands.as_task("test_trigger", args("ritual"), &test_trigger);
}
#endif

}  // namespace zeduv_lib::scheduler
