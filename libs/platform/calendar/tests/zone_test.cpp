// Zones of the system's database: local time of instants, the instants of a local time across
// clock changes, and which zone `TZ` names.
#include "platform/calendar/zone.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace {

namespace cal = platform::calendar;
using namespace std::chrono;
using Kind = cal::LocalInstants::Kind;

// A name the database lacks fails the test here, and UTC stands in so that the calling test can
// run on instead of reading an empty optional.
cal::Zone zone(std::string_view name) {
    auto z = cal::Zone::named(name);
    EXPECT_TRUE(z) << name;
    return z.value_or(cal::Zone::utc());
}

sys_seconds utc(sys_days day, seconds since_midnight) { return day + since_midnight; }
// Carries the day count of a sys_days over to local_days, so the same calendar date is read off a
// wall clock with no offset applied.
local_seconds wall(sys_days day, seconds since_midnight) { return local_days{day.time_since_epoch()} + since_midnight; }

TEST(Zone, LocalTimeUsesTheOffsetInForceAtTheInstant) {
    const cal::Zone havana = zone("America/Havana");
    const struct {
        sys_seconds t;
        local_seconds local;
    } cases[] = {
        // Before and after the jump over midnight on 9 March 2025 (UTC-5 becomes UTC-4).
        {utc(2025y / March / 9, 4h + 30min), wall(2025y / March / 8, 23h + 30min)},
        {utc(2025y / March / 9, 5h), wall(2025y / March / 9, 1h)},
        // Midnight shown twice on 2 November 2025 (UTC-4 becomes UTC-5 at 01:00).
        {utc(2025y / November / 2, 4h), wall(2025y / November / 2, 0h)},
        {utc(2025y / November / 2, 5h), wall(2025y / November / 2, 0h)},
        {utc(2025y / November / 2, 6h), wall(2025y / November / 2, 1h)},
    };
    for (const auto& c : cases) EXPECT_EQ(havana.to_local(c.t), c.local) << c.t.time_since_epoch().count();
    // The last nanosecond before the jump still has UTC-5: 04:59:59.999999999 UTC is 23:59:59 on 8
    // March, so the fraction must not be rounded up into the next day.
    EXPECT_EQ(havana.local_date(cal::Instant(utc(2025y / March / 9, 4h + 59min + 59s), 999'999'999)),
              sys_days(2025y / March / 8));
    // Helsinki is at UTC+2 on this date, so 23:30 UTC is already 01:30 of the next day.
    EXPECT_EQ(zone("Europe/Helsinki").local_date(cal::Instant(utc(2025y / March / 9, 23h + 30min))),
              sys_days(2025y / March / 10));
    // Far dates convert with the zone's earliest and latest rules.
    EXPECT_EQ(havana.local_date(cal::Instant(utc(1y / January / 1, 0s))), sys_days(0y / December / 31));
    EXPECT_EQ(havana.local_date(cal::Instant(utc(9999y / December / 31, 23h))), sys_days(9999y / December / 31));
}

TEST(Zone, InstantsOfALocalTime) {
    const cal::Zone havana = zone("America/Havana");
    const struct {
        local_seconds local;
        Kind kind;
        sys_seconds first, second;
    } cases[] = {
        {wall(2025y / March / 10, 0h), Kind::Unique, utc(2025y / March / 10, 4h), {}},
        {wall(2025y / March / 9, 0h), Kind::Skipped, utc(2025y / March / 9, 5h), {}},
        {wall(2025y / March / 9, 0h + 59min), Kind::Skipped, utc(2025y / March / 9, 5h), {}},
        {wall(2025y / March / 9, 1h), Kind::Unique, utc(2025y / March / 9, 5h), {}},
        {wall(2025y / November / 2, 0h), Kind::Ambiguous, utc(2025y / November / 2, 4h), utc(2025y / November / 2, 5h)},
    };
    // Both skipped rows, 00:00 and 00:59, expect the same instant, 05:00 UTC, where the clock
    // jumps. The ambiguous row expects the earlier instant first, the one still at UTC-4.
    for (const auto& c : cases) {
        const auto got = havana.instants_at(c.local);
        SCOPED_TRACE(c.local.time_since_epoch().count());
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.first, c.first);
        // Rows of the other kinds leave `second` at its default, so nothing is asked of it there.
        if (c.kind == Kind::Ambiguous) {
            EXPECT_EQ(got.second, c.second);
        }
    }
}

// Restores TZ when it goes.
struct TzVariable {
    std::optional<std::string> saved;
    TzVariable() {
        if (const char* v = getenv("TZ")) saved = v;
    }
    ~TzVariable() {
        // An unset variable and an empty one are kept apart: an empty value is put back as empty,
        // an absent one is removed again.
        if (saved) setenv("TZ", saved->c_str(), 1);
        else unsetenv("TZ");
    }
};

TEST(Zone, LocalZoneFollowsTheTzVariableOnEveryCall) {
    TzVariable restore;
    const struct {
        std::string_view tz, name;
    } cases[] = {
        {"Europe/Helsinki", "Europe/Helsinki"},
        {":America/Havana", "America/Havana"},
        {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"", "Etc/UTC"},
        {"No/Such_Zone", "Etc/UTC"},
    };
    for (const auto& c : cases) {
        // The variable changes within one process with no reset between rows, so an answer
        // remembered from the first row would fail the second.
        setenv("TZ", std::string(c.tz).c_str(), 1);
        EXPECT_EQ(cal::Zone::local().name(), c.name) << c.tz;
    }
    // Falling back to UTC belongs to `local` alone; `named` reports the same unknown name as
    // nullopt.
    EXPECT_EQ(cal::Zone::named("No/Such_Zone"), std::nullopt);
}

}  // namespace
