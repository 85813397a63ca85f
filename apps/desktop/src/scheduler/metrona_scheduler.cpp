/*
 * Decides whether a reminder that has come due is shown, skipped or tried again. The engine's due
 * messages reach the dispatch loop, which runs the gates under the state mutex and hands what
 * passes to the presentation. A shown reminder's acknowledgement stays in the state until its
 * release answers the engine. Requests made by hand take the same on-screen slot but pass no other
 * gate. Changes to pauses or settings signal the gates, which wakes the warm-up loop. The
 * coroutines hold the scheduler by value, and with it the shared state.
 */
#include "scheduler/metrona_scheduler.hpp"

#include "platform/async/interval.hpp"
#include "platform/log/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>

namespace zeduv_lib::scheduler {

namespace asio = boost::asio;
namespace pa = platform::async;
using metrona::ActivitySchedule;
using metrona::ActivitySpec;
using metrona::Duration;
using metrona::FixedInterval;
using metrona::RandomInterval;

namespace {

// Widened before multiplying: 100,000,000 minutes is 6,000,000,000 seconds, more than 32 bits
// hold.
Duration minutes(std::uint32_t m) { return Duration::from_secs(std::uint64_t{m} * 60); }

// Whole local hours, start inclusive, end exclusive, no wrap past midnight; none admits all.
bool within_active_hours(const settings::Settings& s, unsigned hour) {
    const auto& hours = s.scheduler.active_hours;
    // Hours 9 to 17 admit 9 up to 16. Equal start and end admit no hour at all.
    return !hours || (hours->start <= hour && hour < hours->end);
}

// The outcome of the gates and the screen rule, with the reason of anything but Show.
struct Decision {
    Outcome outcome;
    std::optional<std::string_view> reason;
};

// The gates in their order, then the screen rule. Interval reminders pass all of them; a snoozed
// one-shot only the pause, auto-pause and screen rules.
Decision decide(bool interval, Reminder r, const std::optional<Pause>& pause, bool auto_paused,
                const settings::Settings& s, unsigned hour, const std::optional<Presenting>& presenting) {
    // The first gate that holds gives the recorded reason: a reminder due during a pause and
    // outside the active hours is recorded as paused.
    if (pause) return {Outcome::Skip, kReasonPaused};
    if (auto_paused) return {Outcome::Skip, kReasonAutoPaused};
    if (interval) {
        if (!s.completed_onboarding) return {Outcome::Skip, kReasonOnboarding};
        if (r == Reminder::MicroBreath && !s.micro_reminders.enabled) return {Outcome::Skip, kReasonMicroDisabled};
        if (!within_active_hours(s, hour)) return {Outcome::Skip, kReasonOutsideHours};
    }
    if (!presenting) return {Outcome::Show, std::nullopt};
    // A micro reminder due while the main one is up is dropped, and so is a second showing of the
    // same reminder. The main reminder due while a micro one is up passes this line and is
    // retried, so it is not lost to a short interruption.
    if (presenting->reminder == r || r == Reminder::MicroBreath) return {Outcome::Skip, kReasonOnScreen};
    return {Outcome::Retry, kReasonMicroOnScreen};
}

std::string optional_reminder(const std::optional<Presenting>& presenting) {
    return presenting ? fmt::format("Some({})", presenting->reminder) : std::string("None");
}

}  // namespace

std::vector<ActivitySpec<Ritual>> interval_specs(const settings::Settings& s) {
    ActivitySchedule main;
    if (const auto* fixed = std::get_if<zeduv_data::settings::IntervalMode::Fixed>(&s.scheduler.interval)) {
        // Zero minutes is raised to one, so the engine is never given an empty interval from here.
        main = FixedInterval{minutes(std::max<std::uint32_t>(1, fixed->minutes))};
    } else {
        const auto& random = std::get<zeduv_data::settings::IntervalMode::Random>(s.scheduler.interval);
        const std::uint32_t m = std::max<std::uint32_t>(1, random.min_minutes);
        // A range needs a maximum above the raised minimum. 10 to 20 stays random, 10 to 5 becomes
        // a fixed 10 minutes, and 0 to 1 a fixed single minute.
        if (random.max_minutes > m) main = RandomInterval{minutes(m), minutes(random.max_minutes)};
        else main = FixedInterval{minutes(m)};
    }
    const ActivitySchedule micro =
        FixedInterval{minutes(std::max<std::uint32_t>(1, s.micro_reminders.interval_minutes))};
    return {{main, Ritual::interval(Reminder::BreathingPrompt)}, {micro, Ritual::interval(Reminder::MicroBreath)}};
}

// ---- start and dispatch ----

asio::awaitable<std::expected<MetronaScheduler, metrona::MetronaError>> MetronaScheduler::start(
    std::shared_ptr<SchedulerHost> host, std::shared_ptr<Presentation> presentation,
    std::shared_ptr<const LocalClock> clock, settings::Settings settings, Duration recheck) {
    metrona::Metrona<Ritual> engine = metrona::make_metrona<Ritual>(host->executor(), clock, kEngineCapacity, recheck);
    std::vector<ActivitySpec<Ritual>> specs = interval_specs(settings);
    for (const auto& spec : specs) platform::log::info(kTarget, "scheduling {} schedule={}", spec.id, spec.schedule);
    // Registration comes before run(), which consumes this engine object. A failure returns here,
    // before any task is spawned or the presentation is attached.
    auto registered = co_await engine.register_many(std::move(specs));
    if (!registered) co_return std::unexpected(registered.error());
    auto [running, due] = std::move(engine).run();

    auto shared = std::make_shared<Shared>();
    shared->host = std::move(host);
    shared->presentation = std::move(presentation);
    shared->clock = std::move(clock);
    shared->engine = std::make_shared<Engine>(std::move(running));
    // The presentation reaches `release` through a weak handle: it is owned by the scheduler.
    shared->presentation->attach(
        [weak = std::weak_ptr<Shared>(shared)](Reminder r, std::optional<std::chrono::seconds> d) {
            if (auto alive = weak.lock()) MetronaScheduler(std::move(alive)).release(r, d);
        });
    MetronaScheduler self(std::move(shared));
    // Spawned after the presentation is attached, so that a reminder shown by the first due
    // message can already be released.
    self.spawn(dispatch(self, std::move(due)), "reminder dispatch");
    self.spawn(warm_up(self, self.engine().due_times(), self.shared_->gates_changed.subscribe()), "warm-up");
    co_return self;
}

asio::awaitable<void> MetronaScheduler::dispatch(MetronaScheduler self, pa::Receiver<metrona::Due<Ritual>> due) {
    for (;;) {
        // An empty result means the engine's channel has closed, which ends the loop. Due messages
        // are handled one after another, because on_due does not suspend.
        std::optional<metrona::Due<Ritual>> next = co_await due.recv();
        if (!next) break;
        self.on_due(next->id, std::move(next->ack));
    }
    platform::log::warn(kTarget, "reminder scheduler stopped");
}

void MetronaScheduler::spawn(asio::awaitable<void> task, std::string_view name) const {
    // The name is copied into the handler, which runs when the task ends, long after the caller's
    // string view may be gone. An exception ends only its own task and is logged here.
    asio::co_spawn(shared_->host->executor(), std::move(task), [name = std::string(name)](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& err) {
            platform::log::error(kTarget, "{} failed: {}", name, err.what());
        } catch (...) {
            platform::log::error(kTarget, "{} failed", name);
        }
    });
}

settings::Settings MetronaScheduler::settings() const { return shared_->host->settings(); }

// ---- due handling ----

void MetronaScheduler::on_due(Ritual ritual, Ack ack) {
    const std::optional<Reminder> reminder = ritual.reminder();
    if (!reminder) {
        on_end_pause(std::move(ack));
        return;
    }
    const Reminder r = *reminder;
    // The settings are copied before anything else is taken: their lock is never held with ours.
    const settings::Settings s = settings();
    const unsigned hour = shared_->clock->local_hour();

    std::unique_lock lock(shared_->state_mutex);
    State& state = shared_->state;
    // A timed pause that has ended is over even when its end has not been delivered yet (both
    // came due in the same look, after a sleep or a clock change): the reminder is not held
    // back by it, and the end, when it arrives, finds nothing to do.
    const bool pause_elapsed = end_elapsed_pause(state);
    const Decision d = decide(ritual.is_interval(), r, state.pause, state.auto_paused, s, hour, state.presenting);
    // Making room before appending keeps this step from growing the list past kDecisionsKept. The
    // order stays oldest first.
    if (state.decisions.size() >= kDecisionsKept) state.decisions.erase(state.decisions.begin());
    state.decisions.push_back(DecisionRecord{ritual, d.outcome,
                                             d.reason ? std::optional<std::string>(*d.reason) : std::nullopt,
                                             metrona::to_string(shared_->clock->now_utc())});

    if (d.outcome == Outcome::Show) {
        // The slot is taken in the same locked section as the decision, so a present_now on
        // another thread cannot claim it in between. The acknowledgement is kept unsent, so the
        // engine hears that the reminder is done only when it leaves the screen.
        state.presenting = Presenting{r, std::move(ack)};
        lock.unlock();
        if (pause_elapsed) pause_ended();
        platform::log::info(kTarget, "{} due, showing", ritual);
        // The main reminder is offered on the notification card first.
        std::optional<notifications::Notification> card;
        if (r == Reminder::BreathingPrompt)
            card = notifications::Notification{notifications::NotificationType::BreathingPrompt, 30};
        // Called with the mutex released, because release takes that mutex and the presentation
        // holds a callback to it.
        shared_->presentation->present(r, card, ReminderMode{});
        return;
    }
    // Logged before unlocking because it reads the shared state. The reason is set for every
    // outcome but Show, so it has a value here.
    platform::log::info(kTarget, "{} due, {}: {} pause={} auto_paused={} active={} local_hour={} active_hours={}",
                        ritual, d.outcome == Outcome::Skip ? "skipping" : "retrying later", *d.reason,
                        debug_text(state.pause), state.auto_paused, optional_reminder(state.presenting), hour,
                        zeduv_data::settings::debug_string(s.scheduler.active_hours));
    lock.unlock();
    if (pause_elapsed) pause_ended();
    // A skip is done (the next full interval starts now); a retry comes due again in 60 s.
    metrona::AckMessage answer;
    // Without retry_after the answer means done.
    if (d.outcome == Outcome::Retry) answer.retry_after = kRetryDelay;
    ack.send(answer);
}

void MetronaScheduler::on_end_pause(Ack ack) {
    // The one-shot is done whatever became of its pause. If a pause until 10:00 was replaced by
    // one until 10:30, a message arriving at 10:00 finds an end still ahead and leaves the new
    // pause in place.
    ack.send({});
    std::unique_lock lock(shared_->state_mutex);
    if (!end_elapsed_pause(shared_->state)) return;
    lock.unlock();
    pause_ended();
}

// The caller must hold state_mutex. An end equal to the present moment counts as elapsed, and a
// pause without an end is never cleared here. A true result obliges the caller to call pause_ended
// once it has unlocked.
bool MetronaScheduler::end_elapsed_pause(State& state) const {
    const auto until = state.pause ? state.pause->until() : std::nullopt;
    if (!until || *until > shared_->clock->now_utc()) return false;
    state.pause.reset();
    return true;
}

void MetronaScheduler::pause_ended() {
    gates_changed();
    platform::log::info(kTarget, "timed pause elapsed, reminders resumed");
    shared_->host->set_tray_paused(false);
}

// ---- release ----

void MetronaScheduler::release(Reminder reminder, std::optional<std::chrono::seconds> delay) {
    std::unique_lock lock(shared_->state_mutex);
    std::optional<Presenting>& presenting = shared_->state.presenting;
    // Releasing twice, or releasing a reminder that another has replaced, changes nothing. Without
    // the comparison a late release could take down the wrong reminder and answer its
    // acknowledgement.
    if (!presenting || presenting->reminder != reminder) {
        lock.unlock();
        platform::log::debug(kTarget, "{} released but it is not on screen", reminder);
        return;
    }
    // Moved out under the lock, so of two releases at once only one gets to answer the engine. The
    // slot is free before that answer is sent, so a reminder coming due in response does not find
    // the old one on screen.
    Presenting released = std::move(*presenting);
    presenting.reset();
    lock.unlock();
    gates_changed();
    if (released.ack) {
        // Scheduled: again after the delay, or done (the next interval starts now).
        metrona::AckMessage answer;
        if (delay) answer.retry_after = Duration::from(*delay);
        released.ack->send(answer);
        return;
    }
    // A reminder requested by hand has no engine activity waiting for an answer, so its snooze
    // needs a one-shot of its own. With a delay of 300 s it comes due five minutes from now; with
    // no delay nothing more happens.
    if (delay) spawn(schedule_snoozed(*this, reminder, Duration::from(*delay)), "snooze");
}

asio::awaitable<void> MetronaScheduler::schedule_snoozed(MetronaScheduler self, Reminder reminder, Duration delay) {
    const auto due = metrona::checked_add(self.shared_->clock->now_utc(), delay);
    if (!due) co_return;  // a delay of whole 32-bit seconds always fits
    // A reset replaces an older pending snooze of the same reminder.
    ActivitySpec<Ritual> spec{metrona::Scheduled{*due}, Ritual::snoozed(reminder)};
    // When it comes due it passes through on_due like the others, but as a one-shot it skips the
    // onboarding, micro and active-hours gates.
    auto reset = co_await self.engine().reset(std::move(spec));
    if (!reset) platform::log::error(kTarget, "failed to schedule snoozed {}: {}", reminder, reset.error().text());
}

std::expected<std::string, ReminderSchedulerError> MetronaScheduler::present_now(
    Reminder reminder, std::optional<notifications::Notification> notification, std::optional<ReminderMode> mode) {
    {
        // Tested and set in one locked section, so two requests at once cannot both be shown.
        std::unique_lock lock(shared_->state_mutex);
        std::optional<Presenting>& presenting = shared_->state.presenting;
        if (presenting) {
            const Reminder active = presenting->reminder;
            lock.unlock();
            platform::log::warn(kTarget, "{} requested but {} is already on screen, ignoring", reminder, active);
            return std::unexpected(ReminderSchedulerError{RequestedActive{reminder}});
        }
        // The empty acknowledgement marks the reminder as requested by hand, which release uses to
        // choose between answering the engine and scheduling a snooze.
        presenting = Presenting{reminder, std::nullopt};
    }
    platform::log::info(kTarget, "{} requested", reminder);
    shared_->presentation->present(reminder, std::move(notification), mode.value_or(ReminderMode{}));
    return fmt::format("Session {} started.", reminder);
}

bool MetronaScheduler::is_presenting() {
    std::lock_guard lock(shared_->state_mutex);
    return shared_->state.presenting.has_value();
}

// ---- rescheduling ----

void MetronaScheduler::reschedule() { spawn(reschedule_now(), "rescheduling"); }

asio::awaitable<void> MetronaScheduler::reschedule_task(MetronaScheduler self) {
    // Held across the awaits below, so overlapping passes run one after another. The settings are
    // read only after it is taken; read earlier, a pass that had waited could put an older
    // schedule back over a newer one.
    auto guard = co_await self.shared_->schedule_lock.lock();
    const settings::Settings s = self.settings();
    const std::vector<metrona::Activity<Ritual>> activities = co_await self.engine().snapshot();
    std::vector<ActivitySpec<Ritual>> changed;
    for (auto& spec : interval_specs(s)) {
        // A reminder whose schedule is unchanged is left out of the reset, so saving an unrelated
        // setting does not start its running interval afresh.
        const bool same = std::any_of(activities.begin(), activities.end(),
                                      [&](const auto& a) { return a.id == spec.id && a.schedule == spec.schedule; });
        if (!same) changed.push_back(std::move(spec));
    }
    // Onboarding, micro reminders and active hours are gates: the warm-up looks again.
    self.gates_changed();
    if (changed.empty()) co_return;
    for (const auto& spec : changed)
        platform::log::info(kTarget, "rescheduling {} schedule={}", spec.id, spec.schedule);
    auto reset = co_await self.engine().reset_many(std::move(changed));
    if (!reset) platform::log::error(kTarget, "failed to reschedule reminders: {}", reset.error().text());
}

// ---- pauses ----

std::expected<void, std::string> MetronaScheduler::pause_for(Duration duration) {
    // The end is a wall-clock moment. An overflow is refused before the state is touched, so an
    // existing pause stays as it was.
    const auto end = metrona::checked_add(shared_->clock->now_utc(), duration);
    if (!end) return std::unexpected(std::string("the pause would end past the last moment the clock can hold"));
    {
        std::lock_guard lock(shared_->state_mutex);
        // Replaces a pause of either kind. The gates hold from this point, before the engine knows
        // of the end; the task spawned below only arranges for the pause to be lifted.
        shared_->state.pause = Pause(PauseUntil{*end});
    }
    gates_changed();
    platform::log::info(kTarget, "reminders paused for {}s", duration.secs());
    spawn(register_end_of_pause(*this), "end of timed pause");
    return {};
}

asio::awaitable<void> MetronaScheduler::register_end_of_pause(MetronaScheduler self) {
    // Takes the same lock as rescheduling, so that reading the end and registering it form one
    // step among these tasks. After a pause of 10 minutes and then one of 30, both tasks may read
    // the later end and register it twice, and the second reset merely repeats the first.
    auto guard = co_await self.shared_->schedule_lock.lock();
    std::optional<metrona::UtcTime> until;
    {
        std::lock_guard lock(self.shared_->state_mutex);
        // Toggled off or made indefinite meanwhile: nothing to end. A later timed pause wins.
        if (self.shared_->state.pause) until = self.shared_->state.pause->until();
    }
    if (!until) co_return;
    ActivitySpec<Ritual> spec{metrona::Scheduled{*until}, Ritual::end_pause()};
    auto reset = co_await self.engine().reset(std::move(spec));
    if (!reset) platform::log::error(kTarget, "failed to schedule end of timed pause: {}", reset.error().text());
}

bool MetronaScheduler::toggle_pause() {
    bool paused = false;
    {
        std::lock_guard lock(shared_->state_mutex);
        // Toggling during a timed pause clears it rather than making it indefinite. The end
        // already registered with the engine stays there and finds nothing to clear when it
        // arrives.
        if (shared_->state.pause) shared_->state.pause.reset();
        else shared_->state.pause = Pause(PauseIndefinite{});
        paused = shared_->state.pause.has_value();
    }
    gates_changed();
    return paused;
}

bool MetronaScheduler::is_paused() {
    std::lock_guard lock(shared_->state_mutex);
    // Counts the automatic pause too, whereas the snapshot reports the two separately.
    return shared_->state.pause.has_value() || shared_->state.auto_paused;
}

void MetronaScheduler::set_auto_paused(bool paused) {
    {
        std::lock_guard lock(shared_->state_mutex);
        // Kept apart from the user's pause, so lifting the automatic one does not resume reminders
        // the user has paused.
        shared_->state.auto_paused = paused;
    }
    gates_changed();
}

// ---- warm-up ----

void MetronaScheduler::recheck() {
    engine().nudge();
    // Wakes the warm-up to work out its wait again: its steady timer does not count time the
    // machine spent asleep, so the wait it had set may now be too long.
    gates_changed();
}

// Asks the gates about the due moment rather than the present one, and records no decision. The
// ritual must carry a reminder, because its value is read unchecked below; warm_up passes over
// those without one.
bool MetronaScheduler::would_show(const Ritual& ritual, metrona::Instant due_at) const {
    const settings::Settings s = settings();
    const LocalClock& clock = *shared_->clock;
    const metrona::Instant now = clock.now();
    // Carries the remaining time over to the wall clock, to learn the local hour at the due
    // moment. With active hours from 9, a reminder due at 09:00:05 passes even when asked about at
    // 08:59:50. A moment already past counts as now.
    const metrona::UtcTime due_utc =
        clock.now_utc() + (due_at > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(due_at - now)
                                        : std::chrono::nanoseconds::zero());
    const unsigned hour = clock.local_hour_at(due_utc);
    std::lock_guard lock(shared_->state_mutex);
    const State& state = shared_->state;
    // A timed pause that ends by the due moment holds nothing back then.
    std::optional<Pause> pause = state.pause;
    if (const auto until = pause ? pause->until() : std::nullopt; until && *until <= due_utc) pause.reset();
    const Decision d =
        decide(ritual.is_interval(), *ritual.reminder(), pause, state.auto_paused, s, hour, state.presenting);
    // A retry counts as showing, since what blocks it is another reminder on screen, which may be
    // gone by the due moment.
    return d.outcome != Outcome::Skip;
}

// Follows the engine's due times: kWarmLead before a reminder's due moment (at once when it is
// nearer) the presentation is told to get ready, once per due moment and only when the gates
// would let the reminder through. A moment that moves (a reschedule, a snooze) is a new one; a
// reminder held back by a gate is looked at again whenever a gate changes.
asio::awaitable<void> MetronaScheduler::warm_up(MetronaScheduler self,
                                                pa::WatchReceiver<metrona::DueTimes<Ritual>> due_times,
                                                pa::WatchReceiver<std::uint64_t> gates) {
    using namespace boost::asio::experimental::awaitable_operators;
    // Two readings of one due moment differ by the jitter of converting dates; a second apart
    // they are different moments.
    constexpr auto kSameMoment = std::chrono::seconds(1);
    const auto near = [&](metrona::Instant a, metrona::Instant b) { return (a > b ? a - b : b - a) < kSameMoment; };
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The due moment each activity was last warmed for.
    std::unordered_map<Ritual, metrona::Instant> warmed;
    for (;;) {
        // Both values are read before the pass looks at any gate, so a change that lands midway is
        // left for the wait below to notice.
        gates.borrow_and_update();
        const metrona::DueTimes<Ritual> upcoming = due_times.borrow_and_update();
        const metrona::Instant now = self.clock().now();
        std::optional<metrona::Instant::duration> sleep;
        std::unordered_map<Ritual, metrona::Instant> kept;
        for (const auto& next : upcoming) {
            const std::optional<Reminder> reminder = next.id.reminder();
            if (!reminder) continue;
            // Warmed already for this moment, so only the record is carried over. A due time moved
            // by 400 ms still matches; one moved by a minute does not and is treated as new.
            if (auto it = warmed.find(next.id); it != warmed.end() && near(it->second, next.at)) {
                kept.insert(*it);
                continue;
            }
            const auto ahead = next.at > now ? next.at - now : metrona::Instant::duration::zero();
            if (ahead > kWarmLead) {
                // The shortest wait wins. If the lead were 10 s, reminders due in 90 s and 200 s
                // would give 80 s and 190 s, and the loop would wake after 80 s.
                const auto until = ahead - kWarmLead;
                sleep = sleep ? std::min(*sleep, until) : until;
                continue;
            }
            // A reminder held back is neither recorded nor given a wake time, so the next pass,
            // whatever causes it, asks again.
            if (!self.would_show(next.id, next.at)) continue;
            platform::log::debug(kTarget, "warming {} due in {}", next.id, Duration::from(ahead));
            self.presentation().warm(*reminder);
            kept.emplace(next.id, next.at);
        }
        // Only records confirmed in this pass survive, so activities that are gone or have moved
        // do not pile up.
        warmed = std::move(kept);
        if (sleep) {
            timer.expires_after(*sleep);
            // The first to finish ends the wait and cancels the others. Index 1 is the due times,
            // whose false result means their source has ended; the timer and the gates simply lead
            // to another pass.
            auto woke = co_await (timer.async_wait(asio::use_awaitable) || due_times.changed() || gates.changed());
            if (woke.index() == 1 && !std::get<1>(woke)) break;
        } else {
            // With no timer in the group the due times move to index 0, so the test differs from
            // the one above.
            auto woke = co_await (due_times.changed() || gates.changed());
            if (woke.index() == 0 && !std::get<0>(woke)) break;
        }
    }
    // The engine's driver ended: nothing comes due any more.
}

// ---- snapshots ----

std::uint32_t MetronaScheduler::subscribe_snapshots(std::chrono::milliseconds period,
                                                    ipc::TypedChannel<SchedulerSnapshot> on_snapshot) {
    const std::uint32_t id = shared_->next_subscription_id.fetch_add(1);
    const std::chrono::milliseconds effective = std::max(period, kSnapshotFloor);
    platform::log::debug(kTarget, "snapshot subscription {} started interval={}", id, Duration::from(effective));
    pa::CancellationToken token;
    // Held over both the spawn and the insertion. A stream that ended at once on another thread
    // would otherwise erase its id before it was stored, leaving a dead entry behind.
    std::lock_guard lock(shared_->subscriptions_mutex);
    spawn(stream_snapshots(*this, id, effective, std::move(on_snapshot), token), "snapshot subscription");
    shared_->subscriptions.insert_or_assign(id, std::move(token));
    return id;
}

void MetronaScheduler::unsubscribe_snapshots(std::uint32_t id) {
    std::optional<pa::CancellationToken> token;
    {
        std::lock_guard lock(shared_->subscriptions_mutex);
        if (auto it = shared_->subscriptions.find(id); it != shared_->subscriptions.end()) {
            // Taken out under the lock and cancelled after it. A second call with the same id, or
            // one after the stream ended by itself, finds no entry and only logs a warning.
            token = std::move(it->second);
            shared_->subscriptions.erase(it);
        }
    }
    if (!token) {
        platform::log::warn(kTarget, "unsubscribe from unknown snapshot subscription {}", id);
        return;
    }
    token->cancel();
    platform::log::debug(kTarget, "snapshot subscription {} stopped", id);
}

asio::awaitable<SchedulerSnapshot> MetronaScheduler::snapshot() const {
    SchedulerSnapshot out;
    // The engine is awaited before the state is locked, because a mutex must not be held across a
    // suspension. The activities and the gates are therefore read at slightly different moments.
    for (const auto& activity : co_await engine().snapshot()) out.activities.push_back(view_of(activity));
    const settings::Settings s = settings();
    const unsigned hour = shared_->clock->local_hour();
    {
        std::lock_guard lock(shared_->state_mutex);
        const State& state = shared_->state;
        out.gates.paused = state.pause.has_value();
        if (const auto until = state.pause ? state.pause->until() : std::nullopt)
            out.gates.paused_until = metrona::to_string(*until);
        out.gates.auto_paused = state.auto_paused;
        if (state.presenting) out.gates.on_screen = state.presenting->reminder;
        out.decisions = state.decisions;
    }
    out.gates.completed_onboarding = s.completed_onboarding;
    out.gates.micro_enabled = s.micro_reminders.enabled;
    out.gates.within_active_hours = within_active_hours(s, hour);
    co_return out;
}

asio::awaitable<void> MetronaScheduler::stream_snapshots(MetronaScheduler self, std::uint32_t id,
                                                         std::chrono::milliseconds period,
                                                         ipc::TypedChannel<SchedulerSnapshot> channel,
                                                         pa::CancellationToken token) {
    using namespace boost::asio::experimental::awaitable_operators;
    // The first tick is at once; a pass that overruns skips the ticks it missed.
    pa::Interval ticks(co_await asio::this_coro::executor, period, pa::MissedTicks::Skip);
    for (;;) {
        auto tick = co_await (ticks.tick() || token.cancelled());
        if (tick.index() == 1) co_return;
        // Cancelling also interrupts a snapshot being built. The further check on the token
        // catches a cancellation that came just as the snapshot finished, so that one is not sent.
        auto built = co_await (self.snapshot() || token.cancelled());
        if (built.index() == 1 || token.is_cancelled()) co_return;
        if (!channel.send(std::get<0>(built))) break;
    }
    platform::log::debug(kTarget, "snapshot subscription {} ended, channel closed: {}", id,
                         "the page has reloaded or gone");
    std::lock_guard lock(self.shared_->subscriptions_mutex);
    // Reached only when the channel has closed. The cancelled paths return without erasing, since
    // unsubscribe_snapshots removed the entry before it cancelled.
    self.shared_->subscriptions.erase(id);
}

// ---- reading the state ----

std::vector<DecisionRecord> MetronaScheduler::decisions() const {
    std::lock_guard lock(shared_->state_mutex);
    // A copy made under the lock, so the caller can read it while new decisions are added.
    return shared_->state.decisions;
}

std::optional<Pause> MetronaScheduler::pause() const {
    std::lock_guard lock(shared_->state_mutex);
    return shared_->state.pause;
}

bool MetronaScheduler::auto_paused() const {
    std::lock_guard lock(shared_->state_mutex);
    return shared_->state.auto_paused;
}

std::optional<Reminder> MetronaScheduler::on_screen() const {
    std::lock_guard lock(shared_->state_mutex);
    if (!shared_->state.presenting) return std::nullopt;
    return shared_->state.presenting->reminder;
}

}  // namespace zeduv_lib::scheduler
