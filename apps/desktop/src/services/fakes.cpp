/*
 * Gives start-up a full `Subsystems` of inert or in-memory implementations, so that the start-up
 * sequence and the command table can run without the real ones. Operations with nothing to return
 * resolve to one shared error text, while listings succeed with an empty result. Only the
 * scheduler and the statistics keep state, each behind its own mutex, and their accessors hand out
 * copies taken under that lock. The scheduler's `hide` also reaches the user interface, through a
 * task posted to the main thread.
 */
#include "services/fakes.hpp"

#include "ipc/events.hpp"
#include "platform/log/log.hpp"

#include <algorithm>
#include <ctime>

namespace zeduv_lib::services {

namespace {
const std::string kNotBuilt = "not available in this build";


class FakeUpdater : public Updater {
public:
    // The state is constant: a refused check or download leaves it as it is.
    Json status() override { return Json{{"state", "Idle"}}; }
    asio::awaitable<Fallible<void>> check() override { co_return std::unexpected(kNotBuilt); }
    asio::awaitable<Fallible<void>> download() override { co_return std::unexpected(kNotBuilt); }
    asio::awaitable<Fallible<void>> restart_to_update() override { co_return std::unexpected(kNotBuilt); }
    // Finishes at once, so the background task that start-up launches for it simply ends.
    asio::awaitable<void> run_loop() override { co_return; }
};

// The local calendar day of a moment, as year * 10000 + month * 100 + day.
int local_day(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    // `localtime_r` fills the caller's own `tm`, so calls on different threads do not share a
    // buffer.
    localtime_r(&t, &tm);
    // `tm_year` counts from 1900 and `tm_mon` from 0: the fields 124, 2 and 5 give 20240305.
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

class FakeCustomVisualizations : public CustomVisualizations {
public:
    asio::awaitable<Fallible<Json>> find_by_id(std::int32_t) override { co_return std::unexpected(kNotBuilt); }
    // An empty list is a success, so a caller sees no visualizations rather than a failure.
    asio::awaitable<Fallible<Json>> list() override { co_return Json::array(); }
    asio::awaitable<Fallible<Json>> rename(platform::shell::App&, std::int32_t, std::string) override {
        co_return std::unexpected(kNotBuilt);
    }
    asio::awaitable<Fallible<Json>> set_show_counter(platform::shell::App&, std::int32_t, bool) override {
        co_return std::unexpected(kNotBuilt);
    }
    asio::awaitable<Fallible<void>> remove(platform::shell::App&, std::int32_t) override {
        co_return std::unexpected(kNotBuilt);
    }
    asio::awaitable<Fallible<void>> report_error(platform::shell::App&, std::int32_t, std::int32_t, Json) override {
        co_return std::unexpected(kNotBuilt);
    }
    asio::awaitable<Fallible<void>> clear_error(platform::shell::App&, std::int32_t, std::int32_t) override {
        co_return std::unexpected(kNotBuilt);
    }
};

class FakePreviewer : public VisualizationPreviewer {
public:
    void host_ready() override {}
    void complete(std::uint32_t, Json) override {}
};

class FakeShortcuts : public Shortcuts {
public:
    Fallible<std::vector<Json>> list_available() override { return std::vector<Json>{}; }
    void start_listeners(platform::shell::App&) override {}
};

// The settings are ignored. The scheduler keeps a reference to `*app`, so the pointer must not be
// null and the application must outlive the scheduler.
asio::awaitable<Fallible<scheduler::ReminderScheduler>> start_fake_scheduler(platform::shell::App* app,
                                                                              settings::Settings) {
    co_return scheduler::ReminderScheduler(std::make_shared<FakeScheduler>(*app));
}

}  // namespace

// The caller gets a copy with an id, while the kept payload stays as it was received, without one.
// The id is the record count before the insertion plus one, so the first session gets 1; the lock
// covers both steps, so two calls cannot get the same id. Nothing is awaited while the lock is
// held.
asio::awaitable<Fallible<Json>> FakeStatistics::create(Json entity) {
    std::lock_guard lock(mutex_);
    Json stored = entity;
    stored["id"] = static_cast<std::int32_t>(records_.size() + 1);
    records_.push_back({std::move(entity), std::chrono::system_clock::now()});
    co_return stored;
}

asio::awaitable<Fallible<Json>> FakeStatistics::aggregation(Json) { co_return std::unexpected(kNotBuilt); }
asio::awaitable<Fallible<Json>> FakeStatistics::streaks(Json) { co_return std::unexpected(kNotBuilt); }
asio::awaitable<Fallible<Json>> FakeStatistics::insights(Json) { co_return std::unexpected(kNotBuilt); }

asio::awaitable<Fallible<Json>> FakeStatistics::todays_progress() {
    std::lock_guard lock(mutex_);
    const int today = local_day(std::chrono::system_clock::now());
    int current = 0;
    for (const auto& r : records_) {
        // Calendar days are compared, not the last 24 hours: at 00:10 a session received at 23:50
        // no longer counts. A payload without `completion_type` reads as empty and is passed over.
        if (local_day(r.received) == today && r.payload.value("completion_type", "") == "finished") ++current;
    }
    const int target = 3;
    // Only the percentage is capped: two sessions give about 66.7, and four give 100 while
    // `current` still says 4.
    const double progress = std::min(100.0, current * 100.0 / target);
    co_return Json{{"MinSessionCount", {{"target", target}, {"current", current}, {"progress", progress}}}};
}

std::vector<Json> FakeStatistics::records() const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& r : records_) out.push_back(r.payload);
    return out;
}

// Takes the mutex itself, so a method that already holds it must append to `calls_` directly, as
// `subscribe_snapshots` does.
void FakeScheduler::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> FakeScheduler::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeScheduler::release(scheduler::Reminder reminder, std::optional<std::chrono::seconds> delay) {
    // The test is whether a delay was given, not its length: a delay of zero is still written as
    // "delay=0s".
    record(delay ? fmt::format("release {} delay={}s", reminder, delay->count()) : fmt::format("release {}", reminder));
}

void FakeScheduler::hide(scheduler::Reminder reminder) {
    record(fmt::format("hide {}", reminder));
    // The task captures the application and not this object, so it may run after the scheduler is
    // gone. The call is recorded before posting and therefore shows even while the main thread is
    // busy.
    platform::shell::post_to_main([app = &app_, reminder] {
        if (auto* window = app->window(scheduler::window_label(reminder))) window->hide();
        // Sent even when the window does not exist, so listeners still learn that the reminder
        // closed.
        ipc::emit(*app, scheduler::ReminderClosed{reminder});
    });
}

// The channel is dropped, so no snapshot is ever sent through it. Ids start at 1, and one lock
// covers the log entry and the id, which keeps both in the same order.
std::uint32_t FakeScheduler::subscribe_snapshots(std::chrono::milliseconds period, ipc::TypedChannel<nlohmann::json>) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("subscribe period={}ms", period.count()));
    return ++next_subscription_;
}

void FakeScheduler::unsubscribe_snapshots(std::uint32_t id) { record(fmt::format("unsubscribe {}", id)); }

Subsystems fake_subsystems() {
    // Designated initializers must follow the order in which `Subsystems` declares its fields. The
    // tray builder reports success, because an error there would fail start-up.
    return Subsystems{
        .previewer = [] { return std::make_shared<FakePreviewer>(); },
        .statistics = [] { return std::make_shared<FakeStatistics>(); },
        .custom_visualizations = [] { return std::make_shared<FakeCustomVisualizations>(); },
        .mcp_server = [] { return std::make_shared<settings::MissingMcpServer>(); },
        .build_tray = [](platform::shell::App&) -> Fallible<void> { return {}; },
        .start_scheduler = &start_fake_scheduler,
        .start_system_monitor = [](platform::shell::App&, scheduler::ReminderScheduler) {},
        .shortcuts = [] { return std::make_shared<FakeShortcuts>(); },
        .updater = [](platform::shell::App&) { return std::make_shared<FakeUpdater>(); },
    };
}

}  // namespace zeduv_lib::services
