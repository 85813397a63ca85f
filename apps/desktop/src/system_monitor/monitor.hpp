#pragma once
// The auto-pause monitor: a fixed list of conditions polled every period. An enabled condition
// active on two polls in a row engages auto-pause with its name as the reason; the pause is
// released once no enabled condition is active and the engaging one has been quiet for its
// release time. A condition that throws is disabled for the rest of the session. When no
// condition has a source that could make it active, there is nothing to poll and no poll runs.

#include "zeduv_data/settings/settings.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {
class App;
}

namespace zeduv_lib::system_monitor {

using AutoPauseSettings = zeduv_data::settings::AutoPauseSettings;
using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kTarget = "zeduv_lib::system_monitor";

class AutoPauseCondition {
public:
    virtual ~AutoPauseCondition() = default;
    // The reason of an engagement and the name in log lines.
    virtual std::string_view name() const = 0;
    virtual bool is_active() = 0;
    // How long the condition must have been quiet before a pause it engaged is released.
    virtual std::chrono::nanoseconds release_after() const { return {}; }
    // Whether the user wants the condition watched.
    virtual bool enabled(const AutoPauseSettings& settings) const = 0;
    // Whether anything on this platform can make the condition active; one without a source
    // answers false on every poll.
    virtual bool has_source() const { return true; }
};

// Watched with `meetings`; no detector on this platform, so never active.
class MicrophoneInUseCondition final : public AutoPauseCondition {
public:
    std::string_view name() const override { return "microphone"; }
    bool is_active() override { return false; }
    bool enabled(const AutoPauseSettings& s) const override { return s.meetings; }
    bool has_source() const override { return false; }
};
class CameraInUseCondition final : public AutoPauseCondition {
public:
    std::string_view name() const override { return "camera"; }
    bool is_active() override { return false; }
    bool enabled(const AutoPauseSettings& s) const override { return s.meetings; }
    bool has_source() const override { return false; }
};

struct Monitored {
    std::unique_ptr<AutoPauseCondition> condition;
    // Set when the condition threw; stays set for the life of the process.
    bool failed = false;

    // The condition's `enabled`, under the guard; false once failed.
    bool is_enabled(const AutoPauseSettings& settings);
    // The condition's `is_active`, under the guard.
    bool is_active();
};

// The first enabled, active condition of a poll.
struct Active {
    std::string name;
    std::chrono::nanoseconds release_after{};
};

class SystemMonitor {
public:
    SystemMonitor(std::vector<std::unique_ptr<AutoPauseCondition>> conditions, std::chrono::nanoseconds poll);

    // The first enabled condition, in list order, that is active now; later ones are not asked.
    std::optional<Active> check(const AutoPauseSettings& settings);
    // The entry named `name`, or null.
    Monitored* find(std::string_view name);

    std::chrono::nanoseconds poll() const { return poll_; }
    // Whether any condition has a source: without one no poll can change anything.
    bool needs_polling() const;
    // ["microphone", "camera", "game"]
    std::string names() const;

private:
    std::vector<Monitored> conditions_;
    std::chrono::nanoseconds poll_;
};

struct Observation {
    enum class Kind { NoChange, Engaged, Cleared };
    Kind kind = Kind::NoChange;
    std::optional<std::string> reason;
    friend bool operator==(const Observation&, const Observation&) = default;
};

// The hysteresis between polls and engagements.
class AutoPauseTracker {
public:
    Observation observe(const std::optional<Active>& active, Clock::time_point now, SystemMonitor& monitor,
                        const AutoPauseSettings& settings);

private:
    struct Engaged {
        std::string reason;
        std::chrono::nanoseconds release_after{};
        Clock::time_point last_active;
    };
    std::optional<Engaged> engaged_;
    std::uint32_t active_streak_ = 0;
};

// Told of every change: engaged (true, the reason) or cleared (false, none).
using ChangeCallback = std::function<void(bool active, std::optional<std::string> reason)>;

// Logs the start line and polls in the background until the process ends (when there is
// anything to poll).
void start(SystemMonitor monitor, platform::shell::App& app, ChangeCallback on_change);

}  // namespace zeduv_lib::system_monitor
