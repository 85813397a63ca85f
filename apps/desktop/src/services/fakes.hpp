#pragma once
// Stand-ins for the subsystems that are not built yet. They answer in the shapes the pages
// expect and do nothing else, except the scheduler's, which also keeps the calls it received
// (test builds show them to the system tests) and hides the window as the scheduler would.

#include "services/services.hpp"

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

}  // namespace zeduv_lib::services
