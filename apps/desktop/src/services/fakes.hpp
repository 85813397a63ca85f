#pragma once
// Stand-ins for the subsystems that are not built yet. They answer in the shapes the pages
// expect and do nothing else, except the scheduler's, which also keeps the calls it received
// (test builds show them to the system tests) and hides the window as the scheduler would, and
// the statistics', which keep the recorded sessions in memory (shown to the system tests too)
// and answer today's progress as three finished sessions a day.

#include "services/services.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zeduv_lib::services {

class FakeScheduler : public scheduler::SchedulerBackend {
public:
    explicit FakeScheduler(platform::shell::App& app) : app_(app) {}
    void release(scheduler::Reminder reminder, std::optional<std::chrono::seconds> delay) override;
    void hide(scheduler::Reminder reminder) override;
    std::uint32_t subscribe_snapshots(std::chrono::milliseconds period,
                                      ipc::TypedChannel<nlohmann::json> channel) override;
    void unsubscribe_snapshots(std::uint32_t id) override;

    // The calls received so far, oldest first ("release BreathingPrompt delay=300s", "hide MicroBreath").
    std::vector<std::string> calls() const;

private:
    void record(std::string call);
    platform::shell::App& app_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::uint32_t next_subscription_ = 0;
};

class FakeStatistics : public SessionStatistics {
public:
    asio::awaitable<Fallible<Json>> create(Json entity) override;
    asio::awaitable<Fallible<Json>> aggregation(Json query) override;
    asio::awaitable<Fallible<Json>> streaks(Json query) override;
    // {"MinSessionCount": {target 3, current: today's finished sessions, progress}}.
    asio::awaitable<Fallible<Json>> todays_progress() override;
    asio::awaitable<Fallible<Json>> insights(Json query) override;

    // The payloads recorded so far, oldest first.
    std::vector<Json> records() const;

private:
    struct Recorded {
        Json payload;
        std::chrono::system_clock::time_point received;
    };
    mutable std::mutex mutex_;
    std::vector<Recorded> records_;
};

}  // namespace zeduv_lib::services
