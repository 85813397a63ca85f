/*
 * Decides whether a breathing pattern can be used, testing each phase by itself and then the
 * length of the whole cycle.
 */
#include "zeduv_data/data/breathing_patterns.hpp"

#include <cmath>

#include <fmt/format.h>

namespace zeduv_data::data {

std::expected<void, std::string> BreathCyclePattern::validate() const {
    for (double phase : {inhale, hold_in, exhale, hold_out}) {
        // NaN fails every comparison, so it is caught by the first test; -0.0 passes.
        if (!(phase >= 0) || !std::isfinite(phase) || phase > kMaxPhaseSeconds)
            return std::unexpected(
                fmt::format("Pattern phases must be between 0 and {} seconds.", static_cast<int>(kMaxPhaseSeconds)));
    }
    // Four phases of 0 pass the loop, so the sum is tested too; one phase above 0 is enough.
    if (!(cycle_seconds() > 0))
        return std::unexpected(std::string("A pattern needs at least one phase longer than 0 seconds."));
    return {};
}

double BreathCyclePattern::cycle_seconds() const { return inhale + hold_in + exhale + hold_out; }

}  // namespace zeduv_data::data
