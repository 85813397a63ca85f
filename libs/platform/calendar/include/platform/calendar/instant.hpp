#pragma once
// An instant in UTC with nanosecond precision, and its two text forms: RFC 3339 with "Z" (the
// form that crosses the command boundary) and "%F %T%.f%:z" (the form stored in the database,
// whose text order is the time order). Both write a fraction of three, six or nine digits, the
// fewest that hold the value, and none for a whole second.
//
// The seconds are kept apart from the nanoseconds, so that every date a four-digit year can name
// (and the day before or after it, once an offset is applied) is an instant, not an overflow.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/describe.hpp"

namespace platform::calendar {

class Instant {
public:
    constexpr Instant() = default;
    // `nanos` below 1,000,000,000.
    constexpr explicit Instant(std::chrono::sys_seconds seconds, std::uint32_t nanos = 0)
        : seconds_(seconds), nanos_(nanos) {}
    template <class Duration>
    static constexpr Instant from(std::chrono::sys_time<Duration> t) {
        const auto s = std::chrono::floor<std::chrono::seconds>(t);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - s);
        return Instant(s, static_cast<std::uint32_t>(ns.count()));
    }
    // The system clock's current time.
    static Instant now();
    // Midnight (UTC) of a day.
    static constexpr Instant at(std::chrono::sys_days day) { return Instant(std::chrono::sys_seconds(day)); }

    // Whole seconds, rounded down.
    constexpr std::chrono::sys_seconds seconds() const { return seconds_; }
    constexpr std::uint32_t nanos() const { return nanos_; }
    // The UTC calendar date.
    constexpr std::chrono::sys_days utc_date() const { return std::chrono::floor<std::chrono::days>(seconds_); }

    friend constexpr auto operator<=>(const Instant&, const Instant&) = default;

private:
    std::chrono::sys_seconds seconds_{};
    std::uint32_t nanos_ = 0;
};

// "2025-03-10T10:00:00.250Z". Years outside 0000-9999 carry a sign ("-0001", "+10000").
std::string rfc3339(Instant t);
// RFC 3339 text: a four-digit year (or a signed one, as written above), "T" (or "t", or a
// space), the time to the second, an optional fraction, then "Z" (or "z") or an offset
// "+HH:MM"/"-HH:MM", converted to UTC.
std::optional<Instant> parse_rfc3339(std::string_view text);

// "2025-03-10 10:00:00.250+00:00": the stored form of an instant.
std::string db_text(Instant t);
// The stored form, also with "T" in place of the space, any offset ("+HH:MM", "+HHMM", "+HH",
// "Z"), converted to UTC, or no offset at all (taken as UTC).
std::optional<Instant> parse_db_text(std::string_view text);

}  // namespace platform::calendar

// Over the command boundary an instant is its RFC 3339 text.
template <>
inline const auto platform::json::description<platform::calendar::Instant> =
    platform::json::text_form<platform::calendar::Instant, &platform::calendar::parse_rfc3339,
                              &platform::calendar::rfc3339>("DateTime", "platform::calendar",
                                                            "an RFC 3339 date and time");
