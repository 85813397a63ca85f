/*
 * Renders engine ids and pauses as short log text, testing for the alternatives that carry data
 * and falling through to a fixed word.
 */
#include "scheduler/records.hpp"

#include <fmt/format.h>

namespace zeduv_lib::scheduler {

std::string debug_text(const Ritual& ritual) {
    if (const auto* i = std::get_if<RitualInterval>(&ritual)) return fmt::format("Interval({})", i->reminder);
    if (const auto* s = std::get_if<RitualSnoozed>(&ritual)) return fmt::format("Snoozed({})", s->reminder);
    return "EndPause";
}

std::string debug_text(const Pause& pause) {
    if (const auto until = pause.until()) return fmt::format("Until({})", metrona::to_string(*until));
    return "Indefinite";
}

// An endless pause reads "Some(Indefinite)", which keeps it distinct from "None", no pause.
std::string debug_text(const std::optional<Pause>& pause) {
    return pause ? fmt::format("Some({})", debug_text(*pause)) : std::string("None");
}

}  // namespace zeduv_lib::scheduler
