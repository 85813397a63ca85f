#pragma once
// Tells the reminder scheduler when time moved in a way no timer sees: the wall clock was set
// (a timerfd armed with TFD_TIMER_CANCEL_ON_SET far in the future, which wakes only then) and the
// machine woke from sleep (logind's PrepareForSleep(false) on the system bus). Either way the
// scheduler looks at its clocks again at once, so a pause that ended or a snoozed reminder that
// came due meanwhile is acted on now rather than at the next minute's look. Neither costs
// anything while nothing happens.

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string_view>

namespace zeduv_lib::scheduler {

class ClockWatch {
public:
    // What is called, on the run time or the main thread, with why.
    using OnJump = std::function<void(std::string_view why)>;

    // Starts watching the wall clock on `executor` at once; `watch_sleep` is called on the main
    // thread later (see `watch_sleep`). Nothing is watched when the system gives no timerfd.
    ClockWatch(boost::asio::any_io_executor executor, OnJump on_jump);
    ~ClockWatch();
    ClockWatch(const ClockWatch&) = delete;
    ClockWatch& operator=(const ClockWatch&) = delete;

    // Subscribes to logind's sleep signal on the system bus; main thread only. Without a system
    // bus it logs one info line and watches nothing.
    void watch_sleep();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zeduv_lib::scheduler
