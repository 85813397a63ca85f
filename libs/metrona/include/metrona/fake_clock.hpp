#pragma once
// A clock for tests: both readings stand still until the test moves them, together or apart.
// `Base` lets an owner's own clock interface (a Clock with more readings) have a fake too.

#include "metrona/activity.hpp"

#include <mutex>

namespace metrona {

template <class Base = Clock>
class BasicFakeClock : public Base {
public:
    explicit BasicFakeClock(UtcTime utc = UtcTime(std::chrono::seconds(1'740'821'400)))  // 2025-03-01T09:30:00Z
        : utc_(utc) {}

    std::string debug_text() const override { return "FakeClock"; }
    Instant now() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    UtcTime now_utc() const override {
        std::lock_guard lock(mutex_);
        return utc_;
    }

    // Moves both clocks on by `d`, as time passing on an awake machine does.
    void advance(Duration d) {
        std::lock_guard lock(mutex_);
        mono_ += std::chrono::duration_cast<Instant::duration>(d.to_chrono());
        utc_ += d.to_chrono();
    }
    // Moves only the wall clock, as a sleeping machine or a clock change does.
    void advance_utc(Duration d) {
        std::lock_guard lock(mutex_);
        utc_ += d.to_chrono();
    }
    void set_utc(UtcTime t) {
        std::lock_guard lock(mutex_);
        utc_ = t;
    }

private:
    mutable std::mutex mutex_;
    Instant mono_{std::chrono::hours(1)};
    UtcTime utc_;
};

using FakeClock = BasicFakeClock<>;

}  // namespace metrona
