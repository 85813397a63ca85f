/*
 * Adds and subtracts durations on the two kinds of time point, with a stated result at the limits,
 * and writes durations and UTC times as text. Where a result would not fit, the monotonic side
 * stops at the end of its range, while the wall-clock side reports that there is no result.
 */
#include "metrona/time.hpp"

#include <string_view>

namespace metrona {

Duration since(Instant later, Instant earlier) {
    // A Duration has no negative values, so a reversed pair counts as zero.
    if (later <= earlier) return Duration();
    return Duration::from(later - earlier);
}

Instant later_by(Instant from, Duration d) {
    const auto room = static_cast<unsigned __int128>((Instant::max() - from).count());
    // Compared in 128 bits before the cast below, which would cut off a long duration. Past this
    // line the value fits in 64 bits.
    if (d.as_nanos() >= room) return Instant::max();
    return from + std::chrono::nanoseconds(static_cast<std::int64_t>(d.as_nanos()));
}

std::optional<UtcTime> checked_add(UtcTime t, Duration d) {
    // Widened before subtracting, because the distance from a time before the epoch to the maximum
    // can exceed 64 bits.
    const __int128 room =
        static_cast<__int128>(UtcTime::max().time_since_epoch().count()) - t.time_since_epoch().count();
    if (static_cast<__int128>(d.as_nanos()) > room) return std::nullopt;
    return t + std::chrono::nanoseconds(static_cast<std::int64_t>(d.as_nanos()));
}

namespace {

// `whole` followed by the digits of `fraction` (of `width` digits) without trailing zeros.
std::string with_fraction(std::uint64_t whole, std::uint32_t fraction, int width, std::string_view unit) {
    std::string out = fmt::format("{}", whole);
    if (fraction != 0) {
        // Padding keeps the leading zeros that carry the place value: 50,000,000 of width 9
        // becomes 050000000, then 05, so one whole second gives 1.05s. The trimming loop ends
        // because the fraction is not zero.
        std::string digits = fmt::format("{:0{}}", fraction, width);
        while (digits.back() == '0') digits.pop_back();
        out += '.';
        out += digits;
    }
    out += unit;
    return out;
}

}  // namespace

// Uses the largest unit that leaves a whole part of at least one: 1,500,000 ns is 1.5ms and 999 ns
// stays 999ns. Zero is written 0ns.
std::string to_string(Duration d) {
    const std::uint32_t n = d.subsec_nanos();
    if (d.secs() > 0) return with_fraction(d.secs(), n, 9, "s");
    if (n >= 1'000'000) return with_fraction(n / 1'000'000, n % 1'000'000, 6, "ms");
    if (n >= 1'000) return with_fraction(n / 1'000, n % 1'000, 3, "\u00b5s");
    return fmt::format("{}ns", n);
}

std::string to_string(UtcTime t) {
    using namespace std::chrono;
    // floor rounds towards the past, so the time of day is not negative before 1970 either: one
    // nanosecond before the epoch falls on 1969-12-31 at 23:59:59.999999999.
    const auto day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss hms(floor<seconds>(t - day));
    const auto nanos = static_cast<std::uint32_t>((t - floor<seconds>(t)).count());
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    if (nanos != 0) {
        // Takes the shortest of three, six or nine digits that loses nothing, keeping zeros inside
        // the group: 250 ms is .250 and 250 µs is .000250.
        if (nanos % 1'000'000 == 0) out += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) out += fmt::format(".{:06}", nanos / 1'000);
        else out += fmt::format(".{:09}", nanos);
    }
    out += 'Z';
    return out;
}

}  // namespace metrona
