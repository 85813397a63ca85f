#include "scheduler/host.hpp"

#include <ctime>

namespace zeduv_lib::scheduler {

SystemLocalClock::SystemLocalClock() {
    // Reads the time zone (TZ or /etc/localtime) once, before any thread asks for the hour.
    ::tzset();
}

unsigned SystemLocalClock::local_hour_at(metrona::UtcTime t) const {
    const std::time_t at =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
    std::tm local{};
    if (::localtime_r(&at, &local) == nullptr) return 0;
    return static_cast<unsigned>(local.tm_hour);
}

}  // namespace zeduv_lib::scheduler
