#pragma once
// Time zones from the system's zone database: the computer's local zone (honouring `TZ`) or a
// named zone, converting instants to local wall-clock time and back. A calendar day is a
// `std::chrono::sys_days` holding the local date.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar/instant.hpp"

namespace date {
class time_zone;
}

namespace platform::calendar {

// The instants at which a zone's clocks show a given local time.
struct LocalInstants {
    enum class Kind { Unique, Ambiguous, Skipped };
    Kind kind = Kind::Unique;
    // Unique: the instant. Ambiguous: the earlier instant. Skipped: the first instant after the
    // gap (when the clocks jumped).
    std::chrono::sys_seconds first{};
    // Ambiguous: the later instant.
    std::chrono::sys_seconds second{};
};

class Zone {
public:
    // A zone of the database by name ("America/Havana"); none when the database has no such zone.
    static std::optional<Zone> named(std::string_view name);
    // The computer's zone at this moment: `TZ` when set (a name, optionally after ":", or a path
    // under a zoneinfo folder; empty means UTC), else the system's configured zone; UTC when
    // neither names a zone of the database.
    static Zone local();
    static Zone utc();

    std::string_view name() const;

    // Wall-clock time of an instant, to the second, with the offset in force at that instant.
    std::chrono::local_seconds to_local(std::chrono::sys_seconds t) const;
    // The local calendar date of an instant.
    std::chrono::sys_days local_date(Instant t) const;
    // Which instants show the wall-clock time `t`.
    LocalInstants instants_at(std::chrono::local_seconds t) const;

private:
    explicit Zone(const date::time_zone* tz) : tz_(tz) {}
    const date::time_zone* tz_;
};

}  // namespace platform::calendar
