#pragma once
// The reminder scheduler on the metrona engine: turns the settings into the engine's two recurring
// activities, passes every reminder that comes due through its gates (pause, auto-pause,
// onboarding, micro reminders off, active hours, something on screen), keeps the last eight
// decisions, resets only what a saved change altered, and holds reminders back while paused. A
// reminder it decides to show goes to its presentation, which is told to get ready shortly before
// a reminder is due. A cheap handle: copies share one scheduler.

#include "metrona/metrona.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/mutex.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/watch.hpp"
#include "scheduler/host.hpp"
#include "scheduler/presentation.hpp"
#include "scheduler/records.hpp"
#include "scheduler/scheduler.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zeduv_lib::scheduler {

inline constexpr std::string_view kTarget = "zeduv_lib::scheduler";

using Engine = metrona::RunningMetrona<Ritual>;
using Ack = platform::async::OneShotSender<metrona::AckMessage>;

// The two recurring activities the settings ask for, main reminder first.
std::vector<metrona::ActivitySpec<Ritual>> interval_specs(const settings::Settings& settings);

// The reminder on screen; `ack` answers the engine's delivery (absent when started by hand).
struct Presenting {
    Reminder reminder{};
    std::optional<Ack> ack;
};

class MetronaScheduler final : public ReminderScheduler {
public:
    static constexpr std::size_t kEngineCapacity = 256;
    static constexpr std::size_t kDecisionsKept = 8;
    static constexpr metrona::Duration kRetryDelay = metrona::Duration::from_secs(60);
    // The engine looks at its activities at least this often, for clock changes and sleep.
    static constexpr metrona::Duration kRecheck = metrona::Duration::from_secs(60);
    // How long before a reminder is due its presentation is told to get ready.
    static constexpr std::chrono::seconds kWarmLead{25};
    static constexpr std::chrono::milliseconds kSnapshotFloor{50};

    // Builds the engine with the two interval activities of `settings`, runs it (re-checking its
    // clocks at least every `recheck`) and starts handling what comes due. Fails only when the
    // engine refuses the specs.
    static boost::asio::awaitable<std::expected<MetronaScheduler, metrona::MetronaError>> start(
        std::shared_ptr<SchedulerHost> host, std::shared_ptr<Presentation> presentation,
        std::shared_ptr<const LocalClock> clock, settings::Settings settings, metrona::Duration recheck = kRecheck);

    // A copy of the live settings.
    settings::Settings settings() const;

    // Decides about one delivery of the engine: the end of a timed pause, or a reminder that
    // passes its gates and is shown, skipped or retried. Never waits.
    void on_due(Ritual ritual, Ack ack);

    // Brings the engine's two recurring activities in line with the live settings, resetting
    // only those whose schedule changed. Returns at once; the work runs as a task.
    void reschedule() override;
    // The rescheduling itself, which `reschedule` starts as a task.
    boost::asio::awaitable<void> reschedule_now() const { return reschedule_task(*this); }

    // Pauses reminders until now + `duration` and schedules the end of the pause. Refused when
    // that end is past the last moment the clock can hold.
    std::expected<void, std::string> pause_for(metrona::Duration duration);
    std::expected<void, std::string> pause_for(std::chrono::nanoseconds duration) override {
        return pause_for(metrona::Duration::from(duration));
    }
    bool toggle_pause() override;
    bool is_paused() override;
    void set_auto_paused(bool paused) override;

    // Takes `reminder` off the screen's books: a scheduled one is answered to the engine (again
    // after `delay`, or done), a hand-started one snoozed comes back as a one-shot after `delay`.
    // A reminder that is not on screen is left alone.
    void release(Reminder reminder, std::optional<std::chrono::seconds> delay) override;
    bool is_presenting() override;
    // Marks `reminder` on screen with no engine delivery waiting for its answer and starts its
    // presentation; refused while any reminder is on screen. No gate is consulted.
    std::expected<std::string, ReminderSchedulerError> present_now(
        Reminder reminder, std::optional<notifications::Notification> notification,
        std::optional<ReminderMode> mode) override;

    // Presentation's, passed on to it.
    void hide(Reminder reminder) override { shared_->presentation->hide(reminder); }

    // Streams a snapshot over the channel every `period` (50 ms at least), the first at once,
    // until unsubscribed or the channel fails; the subscription's id (0, 1, ...).
    std::uint32_t subscribe_snapshots(std::chrono::milliseconds period,
                                      ipc::TypedChannel<SchedulerSnapshot> on_snapshot) override;
    void unsubscribe_snapshots(std::uint32_t id) override;
    // The engine's activities, the gates and the decisions as they are now.
    boost::asio::awaitable<SchedulerSnapshot> snapshot() const;

    // Looks at the clocks again now, as after a clock change or a wake from sleep that no timer
    // saw: the engine delivers what has come due, and the warm-up notices follow.
    void recheck();

    // What the state holds now (for snapshots and tests).
    std::vector<DecisionRecord> decisions() const;
    std::optional<Pause> pause() const;
    bool auto_paused() const;
    std::optional<Reminder> on_screen() const;

    Engine& engine() const { return *shared_->engine; }
    Presentation& presentation() const { return *shared_->presentation; }
    const LocalClock& clock() const { return *shared_->clock; }

private:
    struct State {
        std::optional<Presenting> presenting;
        // Oldest first, never more than kDecisionsKept.
        std::vector<DecisionRecord> decisions;
        std::optional<Pause> pause;
        bool auto_paused = false;
    };
    struct Shared {
        std::shared_ptr<SchedulerHost> host;
        std::shared_ptr<Presentation> presentation;
        std::shared_ptr<const LocalClock> clock;
        std::shared_ptr<Engine> engine;
        mutable std::mutex state_mutex;
        State state;
        // Orders rescheduling and the registration of the end of a pause; guards nothing else.
        platform::async::AsyncMutex schedule_lock;
        // The running snapshot subscriptions, by id: cancelling the token stops the task.
        std::mutex subscriptions_mutex;
        std::unordered_map<std::uint32_t, platform::async::CancellationToken> subscriptions;
        std::atomic<std::uint32_t> next_subscription_id{0};
        // Changes whenever a gate may have changed, so the warm-up looks again.
        platform::async::WatchSender<std::uint64_t> gates_changed{0};
    };
    explicit MetronaScheduler(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void on_end_pause(Ack ack);
    // Ends a timed pause whose end has passed; whether it did. The state lock is held.
    bool end_elapsed_pause(State& state) const;
    // What follows the end of a timed pause: the gates looked at again, the log line, the tray.
    void pause_ended();
    // Tells the warm-up that a gate may have changed.
    void gates_changed() const { shared_->gates_changed.send(0); }
    // Whether the gates known in advance would let `ritual` through at its due moment `due_at`
    // (on the engine's monotonic clock), with what is on screen now.
    bool would_show(const Ritual& ritual, metrona::Instant due_at) const;
    static boost::asio::awaitable<void> warm_up(MetronaScheduler self,
                                                platform::async::WatchReceiver<metrona::DueTimes<Ritual>> due_times,
                                                platform::async::WatchReceiver<std::uint64_t> gates);
    void spawn(boost::asio::awaitable<void> task, std::string_view name) const;
    static boost::asio::awaitable<void> dispatch(MetronaScheduler self,
                                                 platform::async::Receiver<metrona::Due<Ritual>> due);
    static boost::asio::awaitable<void> reschedule_task(MetronaScheduler self);
    static boost::asio::awaitable<void> register_end_of_pause(MetronaScheduler self);
    static boost::asio::awaitable<void> stream_snapshots(MetronaScheduler self, std::uint32_t id,
                                                         std::chrono::milliseconds period,
                                                         ipc::TypedChannel<SchedulerSnapshot> channel,
                                                         platform::async::CancellationToken token);
    static boost::asio::awaitable<void> schedule_snoozed(MetronaScheduler self, Reminder reminder,
                                                         metrona::Duration delay);

    std::shared_ptr<Shared> shared_;
};

}  // namespace zeduv_lib::scheduler
