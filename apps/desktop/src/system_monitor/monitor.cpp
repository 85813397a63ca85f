/*
 * Polls auto-pause conditions in a background coroutine and reports engagements and releases
 * through a callback. Each round waits, copies the auto-pause settings, lets the monitor pick an
 * active condition and hands the result to the tracker, which decides whether anything changed.
 * The tracker asks the monitor again about the engaged condition, so both get the same settings
 * copy. The coroutine owns monitor and tracker and runs its rounds one after another, without a
 * lock on either.
 */
#include "system_monitor/monitor.hpp"

#include "metrona/time.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"
#include "settings/store.hpp"
#include "state/state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zeduv_lib::system_monitor {

namespace asio = boost::asio;

namespace {

// Runs a call into a condition; an escaping exception disables the condition for the session
// and counts as false.
template <class F>
bool guarded(Monitored& entry, F call) {
    try {
        return call();
    } catch (...) {
        platform::log::error(kTarget, "auto-pause condition {} panicked, disabled for this session",
                             entry.condition->name());
        entry.failed = true;
        return false;
    }
}

}  // namespace

bool Monitored::is_enabled(const AutoPauseSettings& settings) {
    if (failed) return false;
    return guarded(*this, [&] { return condition->enabled(settings); });
}

// Does not test `failed` itself, so is_enabled has to be asked first, as check does.
bool Monitored::is_active() {
    return guarded(*this, [&] { return condition->is_active(); });
}

SystemMonitor::SystemMonitor(std::vector<std::unique_ptr<AutoPauseCondition>> conditions, std::chrono::nanoseconds poll)
    : poll_(poll) {
    for (auto& c : conditions) conditions_.push_back(Monitored{std::move(c), false});
}

std::optional<Active> SystemMonitor::check(const AutoPauseSettings& settings) {
    for (auto& entry : conditions_) {
        if (!entry.is_enabled(settings)) continue;
        if (entry.is_active()) return Active{std::string(entry.condition->name()), entry.condition->release_after()};
    }
    return std::nullopt;
}

Monitored* SystemMonitor::find(std::string_view name) {
    for (auto& entry : conditions_)
        if (entry.condition->name() == name) return &entry;
    return nullptr;
}

bool SystemMonitor::needs_polling() const {
    // Conditions the user has switched off count too, since they can be enabled while the loop
    // runs.
    return std::any_of(conditions_.begin(), conditions_.end(),
                       [](const Monitored& entry) { return entry.condition->has_source(); });
}

std::string SystemMonitor::names() const {
    std::string out = "[";
    for (std::size_t i = 0; i < conditions_.size(); ++i)
        out += fmt::format("{}\"{}\"", i ? ", " : "", conditions_[i].condition->name());
    return out + "]";
}

Observation AutoPauseTracker::observe(const std::optional<Active>& active, Clock::time_point now,
                                      SystemMonitor& monitor, const AutoPauseSettings& settings) {
    using Kind = Observation::Kind;
    if (active) {
        // The streak counts polls with any condition active: microphone on one and camera on the
        // next reach 2 and engage as camera. It stops at the maximum instead of wrapping to 0.
        if (active_streak_ < std::numeric_limits<std::uint32_t>::max()) ++active_streak_;
        if (!engaged_) {
            if (active_streak_ < 2) return {};
            engaged_ = Engaged{active->name, active->release_after, now};
            return {Kind::Engaged, active->name};
        }
        // Compared before engaged_ is overwritten. The overwrite restarts the quiet time on each
        // active poll, and a different reason is reported at once, without a second poll.
        const bool same = engaged_->reason == active->name;
        engaged_ = Engaged{active->name, active->release_after, now};
        if (same) return {};
        return {Kind::Engaged, active->name};
    }
    active_streak_ = 0;
    if (!engaged_) return {};
    const auto idle = now > engaged_->last_active ? now - engaged_->last_active : Clock::duration::zero();
    Monitored* entry = monitor.find(engaged_->reason);
    // All three must hold to keep the pause, so a condition switched off or failed releases it on
    // the first quiet poll. With a release time of 20 s and last activity at 100 s, a poll at 115
    // s keeps it and one at 120 s clears it.
    if (entry && entry->is_enabled(settings) && idle < engaged_->release_after) return {};
    engaged_.reset();
    return {Kind::Cleared, std::nullopt};
}

namespace {

asio::awaitable<void> poll_loop(SystemMonitor monitor, settings::SharedLiveSettings live, ChangeCallback on_change) {
    AutoPauseTracker tracker;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // The wait comes first and restarts after each round: with a 5 s poll, the first check
        // falls at about 5 s and an engagement at about 10 s at the earliest.
        timer.expires_after(monitor.poll());
        co_await timer.async_wait(asio::use_awaitable);
        // Only the auto-pause section is copied, under the settings lock.
        const AutoPauseSettings wanted = live->with([](const settings::Settings& s) { return s.auto_pause; });
        const std::optional<Active> active = monitor.check(wanted);
        const Observation seen = tracker.observe(active, Clock::now(), monitor, wanted);
        if (seen.kind == Observation::Kind::Engaged) on_change(true, seen.reason);
        if (seen.kind == Observation::Kind::Cleared) on_change(false, std::nullopt);
    }
}

}  // namespace

void start(SystemMonitor monitor, platform::shell::App& app, ChangeCallback on_change) {
    platform::log::info(kTarget, "system monitor started poll={} conditions={}",
                        metrona::Duration::from(monitor.poll()), monitor.names());
    // Nothing here can become active: the answers stay "not auto-paused" without any work.
    if (!monitor.needs_polling()) return;
    // Looked up after the early return, so a monitor with nothing to poll needs neither the
    // settings nor the runtime in the state store.
    auto live = stored<settings::SharedLiveSettings>(app);
    auto executor = stored<std::shared_ptr<platform::async::Runtime>>(app)->executor();
    asio::co_spawn(executor, poll_loop(std::move(monitor), live, std::move(on_change)), asio::detached);
}

}  // namespace zeduv_lib::system_monitor
