#pragma once
// The engine's time values: a non-negative duration at nanosecond resolution, a point on the
// monotonic clock and a UTC timestamp, with the texts log lines show them in ("1800s", "1.5s",
// "250ms", "0ns"; "2025-03-01T09:30:00Z").

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace metrona {

// A span of time: whole seconds (unsigned 64-bit) and a nanosecond part below one second.
class Duration {
public:
    static constexpr std::uint32_t kNanosPerSec = 1'000'000'000;

    constexpr Duration() = default;
    // `nanos` may exceed one second; the excess carries into the seconds.
    constexpr Duration(std::uint64_t secs, std::uint64_t nanos)
        : secs_(secs + nanos / kNanosPerSec), nanos_(static_cast<std::uint32_t>(nanos % kNanosPerSec)) {}

    static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }
    static constexpr Duration from_millis(std::uint64_t ms) { return {ms / 1000, (ms % 1000) * 1'000'000}; }
    static constexpr Duration from_nanos(std::uint64_t ns) { return {0, ns}; }
    // A standard duration; a negative one is zero.
    template <class Rep, class Period>
    static constexpr Duration from(std::chrono::duration<Rep, Period> d) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        return ns <= 0 ? Duration() : from_nanos(static_cast<std::uint64_t>(ns));
    }

    constexpr std::uint64_t secs() const { return secs_; }
    constexpr std::uint32_t subsec_nanos() const { return nanos_; }
    constexpr unsigned __int128 as_nanos() const {
        return static_cast<unsigned __int128>(secs_) * kNanosPerSec + nanos_;
    }
    static constexpr Duration from_nanos128(unsigned __int128 ns) {
        return {static_cast<std::uint64_t>(ns / kNanosPerSec), static_cast<std::uint64_t>(ns % kNanosPerSec)};
    }
    // As a standard duration, capped at the largest one it can hold.
    constexpr std::chrono::nanoseconds to_chrono() const {
        constexpr auto kMax = static_cast<unsigned __int128>(std::chrono::nanoseconds::max().count());
        const auto ns = as_nanos();
        return std::chrono::nanoseconds(static_cast<std::int64_t>(ns > kMax ? kMax : ns));
    }

    // Sums stop at the largest duration; differences at zero.
    friend constexpr Duration operator+(Duration a, Duration b) {
        const std::uint64_t nanos = std::uint64_t{a.nanos_} + b.nanos_;
        const std::uint64_t carry = nanos / kNanosPerSec;
        std::uint64_t secs = a.secs_ + b.secs_;
        if (secs < a.secs_ || secs + carry < secs) return Duration(UINT64_MAX, kNanosPerSec - 1);
        return Duration(secs + carry, nanos % kNanosPerSec);
    }
    friend constexpr Duration operator-(Duration a, Duration b) {
        if (a <= b) return Duration();
        return from_nanos128(a.as_nanos() - b.as_nanos());
    }
    Duration& operator+=(Duration b) { return *this = *this + b; }

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
    friend constexpr std::strong_ordering operator<=>(const Duration&, const Duration&) = default;

private:
    std::uint64_t secs_ = 0;
    std::uint32_t nanos_ = 0;
};

// The seconds since the machine started, on a clock that stands still while it sleeps; only
// differences between two readings mean anything.
using Instant = std::chrono::steady_clock::time_point;

// A moment in UTC, to the nanosecond.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The counted time from `earlier` to `later`; zero when `later` is not later.
Duration since(Instant later, Instant earlier);

// `d` after `from`, or the last instant the clock can hold when that is further.
Instant later_by(Instant from, Duration d);

// `t` plus `d`, when the result is a moment UtcTime can hold.
std::optional<UtcTime> checked_add(UtcTime t, Duration d);

// "1800s", "90s", "1.5s", "250ms", "1.5µs", "0ns": the largest unit that keeps the number at one or
// above (seconds, milliseconds, microseconds, nanoseconds), fractional digits only as far as
// they are not zero.
std::string to_string(Duration d);

// "2025-03-01T09:30:00Z", with a fraction of 3, 6 or 9 digits only when the nanoseconds are not
// zero: "2025-03-01T09:30:00.250Z".
std::string to_string(UtcTime t);

}  // namespace metrona

template <>
struct fmt::formatter<metrona::Duration> : fmt::formatter<std::string_view> {
    auto format(metrona::Duration d, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(metrona::to_string(d), ctx);
    }
};
