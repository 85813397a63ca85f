/*
 * Finds zones in the date library's database and converts between instants and wall-clock time. A
 * Zone is a bare pointer into that database. Lookups that throw become null pointers here, which
 * the factories turn into nullopt or UTC. Values pass between std::chrono and the date library's
 * local clock as plain durations since the epoch.
 */
#include "platform/calendar/zone.hpp"

#include <cstdlib>
#include <exception>

#include <date/tz.h>

namespace platform::calendar {

namespace chr = std::chrono;

namespace {

const date::time_zone* find(std::string_view name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

const date::time_zone* utc_zone() {
    static const date::time_zone* const tz = find("Etc/UTC") ? find("Etc/UTC") : find("UTC");
    return tz;
}

// A `TZ` value as a zone of the database: ":Europe/Helsinki", "Europe/Helsinki", or a file under
// a zoneinfo folder ("/usr/share/zoneinfo/Europe/Helsinki").
const date::time_zone* from_tz_variable(std::string_view value) {
    if (value.starts_with(':')) value.remove_prefix(1);
    if (value.empty()) return utc_zone();
    if (value.starts_with('/')) {
        constexpr std::string_view kFolder = "/zoneinfo/";
        // The last "/zoneinfo/" counts, and what follows it is the zone name: "Europe/Helsinki" in
        // the example above.
        const auto at = value.rfind(kFolder);
        if (at == std::string_view::npos) return nullptr;
        value.remove_prefix(at + kFolder.size());
    }
    return find(value);
}

const date::time_zone* system_zone() {
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

std::optional<Zone> Zone::named(std::string_view name) {
    if (const auto* tz = find(name)) return Zone(tz);
    return std::nullopt;
}

Zone Zone::local() {
    const date::time_zone* tz = nullptr;
    // A `TZ` that is set decides alone: if it names no known zone the result is UTC, and the
    // system's zone is not asked.
    if (const char* value = std::getenv("TZ")) tz = from_tz_variable(value);
    else tz = system_zone();
    return Zone(tz ? tz : utc_zone());
}

Zone Zone::utc() { return Zone(utc_zone()); }

std::string_view Zone::name() const { return tz_->name(); }

chr::local_seconds Zone::to_local(chr::sys_seconds t) const {
    const auto local = tz_->to_local(t);
    return chr::local_seconds{local.time_since_epoch()};
}

chr::sys_days Zone::local_date(Instant t) const {
    // Rounding down matters before 1970: one hour before the local epoch belongs to 1969-12-31,
    // not 1970-01-01.
    return chr::sys_days{chr::floor<chr::days>(to_local(t.seconds()).time_since_epoch())};
}

LocalInstants Zone::instants_at(chr::local_seconds t) const {
    const date::local_seconds local{t.time_since_epoch()};
    const date::local_info info = tz_->get_info(local);
    // The wall-clock reading taken as if it were UTC; subtracting an offset from it gives the real
    // instant.
    const chr::sys_seconds wall{t.time_since_epoch()};
    switch (info.result) {
        case date::local_info::unique: return {LocalInstants::Kind::Unique, wall - info.first.offset, {}};
        case date::local_info::ambiguous: {
            // If clocks go back from +03:00 to +02:00, a wall time of 03:30 is both 00:30 and
            // 01:30 UTC; the larger offset gives the earlier instant.
            const chr::sys_seconds a = wall - info.first.offset;
            const chr::sys_seconds b = wall - info.second.offset;
            return {LocalInstants::Kind::Ambiguous, std::min(a, b), std::max(a, b)};
        }
        // Every wall time inside the gap gives the same instant, the start of the period after it.
        default: return {LocalInstants::Kind::Skipped, info.second.begin, {}};
    }
}

}  // namespace platform::calendar
