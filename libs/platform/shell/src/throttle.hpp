#pragma once
// Keeps a repeated warning from flooding the log: the first occurrence is reported at once,
// later ones are counted and reported together at most once per period.

#include <chrono>
#include <cstdint>

namespace platform::shell::detail {

class ReportThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReportThrottle(Clock::duration period = std::chrono::seconds(1)) : period_(period) {}

    // One occurrence at `now`. Returns how many occurrences to report now (this one and those
    // held back), or 0 when it is held back; then `flush` must run once `due()` has come.
    std::uint64_t occur(Clock::time_point now) {
        if (!reported_ || now - last_ >= period_) {
            const std::uint64_t n = held_ + 1;
            held_ = 0;
            last_ = now;
            reported_ = true;
            return n;
        }
        ++held_;
        return 0;
    }

    // Reports what was held back, if anything, and starts a new period when it does.
    std::uint64_t flush(Clock::time_point now) {
        const std::uint64_t n = held_;
        if (n > 0) {
            held_ = 0;
            last_ = now;
        }
        return n;
    }

    std::uint64_t held() const { return held_; }
    // When the occurrences held back may be reported.
    Clock::time_point due() const { return last_ + period_; }

private:
    Clock::duration period_;
    Clock::time_point last_{};
    bool reported_ = false;
    std::uint64_t held_ = 0;
};

}  // namespace platform::shell::detail
