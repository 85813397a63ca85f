/*
 * Keeps a schedule of absolute due times: each tick waits for the current one, then derives the
 * next from it, so late wake-ups do not add up to drift.
 */
#include "platform/async/interval.hpp"

namespace platform::async {

SteadyTime next_deadline(SteadyTime due, SteadyTime now, std::chrono::steady_clock::duration period,
                         MissedTicks behaviour) {
    SteadyTime next = due + period;
    if (behaviour == MissedTicks::Skip && next <= now) {
        // Land on the first point of the original schedule that is still ahead.
        const auto behind = (now - due) / period;
        // With due 0, period 10 and now 35, behind is 3 and next is 40; with now exactly 40 it is
        // 50, strictly ahead.
        next = due + (behind + 1) * period;
    }
    return next;
}

Interval::Interval(boost::asio::any_io_executor ex, std::chrono::steady_clock::duration period, MissedTicks behaviour,
                   std::chrono::steady_clock::duration first_delay)
    : timer_(std::move(ex)),
      period_(period),
      behaviour_(behaviour),
      due_(std::chrono::steady_clock::now() + first_delay) {}

boost::asio::awaitable<SteadyTime> Interval::tick() {
    timer_.expires_at(due_);
    co_await timer_.async_wait(boost::asio::use_awaitable);
    const SteadyTime fired = due_;
    // Reached only if the wait succeeds; a cancelled tick throws and leaves due_ unchanged.
    due_ = next_deadline(due_, std::chrono::steady_clock::now(), period_, behaviour_);
    co_return fired;
}

void Interval::reset() { due_ = std::chrono::steady_clock::now() + period_; }

}  // namespace platform::async
