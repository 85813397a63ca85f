#pragma once
// What the reminder scheduler reaches outside itself: its clock, the live settings, the run time
// and the tray's pause look. Start-up fills the host from the application; tests fill it with fakes.

#include "metrona/activity.hpp"
#include "scheduler/records.hpp"
#include "settings/settings.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <string>

namespace zeduv_lib::scheduler {

// The engine's clock with the local hour beside it, so that the gates, the decisions, the pauses
// and the engine all read one clock.
class LocalClock : public metrona::Clock {
public:
    // The hour (0 to 23) the wall clock shows at `t` in the computer's time zone.
    virtual unsigned local_hour_at(metrona::UtcTime t) const = 0;
    // The hour the wall clock shows now.
    unsigned local_hour() const { return local_hour_at(now_utc()); }
};

// The system's clocks; the local hour is the wall clock's hour (`localtime_r`), also on a day
// the clocks change.
class SystemLocalClock final : public LocalClock {
public:
    SystemLocalClock();
    std::string debug_text() const override { return "SystemClock"; }
    metrona::Instant now() const override { return system_.now(); }
    metrona::UtcTime now_utc() const override { return system_.now_utc(); }
    unsigned local_hour_at(metrona::UtcTime t) const override;

private:
    metrona::SystemClock system_;
};

class SchedulerHost {
public:
    virtual ~SchedulerHost() = default;
    // A copy of the live settings, taken under their lock.
    virtual settings::Settings settings() = 0;
    // The asynchronous run time the engine and the scheduler's tasks run on.
    virtual boost::asio::any_io_executor executor() = 0;
    // Sets the tray's pause item and icon; returns at once, never waits for the main thread.
    virtual void set_tray_paused(bool paused) = 0;
    // The user's pause changed (set, made indefinite, cleared or elapsed); never waits.
    virtual void pause_changed(const std::optional<Pause>& pause) { (void)pause; }
};

}  // namespace zeduv_lib::scheduler
