#pragma once
// A periodic timer. When the consumer falls behind, missed ticks either fire back to back
// (Burst) until it has caught up, or are skipped so the next tick lands on the schedule (Skip).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace platform::async {

enum class MissedTicks { Burst, Skip };

using SteadyTime = std::chrono::steady_clock::time_point;

// The deadline that follows a tick due at `due` that fired at `now`.
SteadyTime next_deadline(SteadyTime due, SteadyTime now, std::chrono::steady_clock::duration period,
                         MissedTicks behaviour);

class Interval {
public:
    // The first tick fires after `first_delay` (at once by default), then every `period`.
    Interval(boost::asio::any_io_executor ex, std::chrono::steady_clock::duration period, MissedTicks behaviour,
             std::chrono::steady_clock::duration first_delay = {});

    // Waits for the next tick and returns the time it was due.
    boost::asio::awaitable<SteadyTime> tick();
    // Starts the schedule anew: the next tick is one period from now.
    void reset();

private:
    boost::asio::steady_timer timer_;
    std::chrono::steady_clock::duration period_;
    MissedTicks behaviour_;
    SteadyTime due_;
};

}  // namespace platform::async
