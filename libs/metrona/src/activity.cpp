/*
 * Turns an activity's schedule into the target it waits for, checks schedules, and renders
 * schedules, targets, states and errors as text. For a random interval, target_of goes through
 * draw to a generator kept per thread, so each call gives a new period. A schedule should pass
 * validate before it reaches target_of, because draw needs a lower bound strictly below the upper
 * one.
 */
#include "metrona/activity.hpp"
#include "metrona/scheduler.hpp"

#include <random>

namespace metrona {

namespace {

// Per-thread, seeded from the operating system; its draws are not used for anything secret.
std::mt19937_64& generator() {
    // The seed is computed once per thread, on its first call, so no lock is needed. random_device
    // yields 32 bits at a time, hence two draws for 64.
    thread_local std::mt19937_64 g{[] {
        std::random_device rd;
        return (std::uint64_t{rd()} << 32) | rd();
    }()};
    return g;
}

// Uniform on [0, n) for n > 0, also beyond 64 bits (periods of more than 584 years).
unsigned __int128 uniform_below(unsigned __int128 n) {
    auto& g = generator();
    if (n <= UINT64_MAX) return std::uniform_int_distribution<std::uint64_t>(0, static_cast<std::uint64_t>(n - 1))(g);
    // Rejection sampling over 128 random bits: accept only below the largest multiple of n.
    const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    // Computes 2^128 mod n without forming 2^128, which does not fit. In 8 bits with n = 100: 255
    // % 100 + 1 = 56, so the limit is 199 and 0 to 199 covers each remainder twice. The outer % n
    // matters when n divides the range: for n = 128 it turns 128 into 0, and every draw is
    // accepted.
    const unsigned __int128 limit = max - (max % n + 1) % n;
    for (;;) {
        const unsigned __int128 r = (static_cast<unsigned __int128>(g()) << 64) | g();
        if (r <= limit) return r % n;
    }
}

}  // namespace

namespace detail {
bool coin_flip() { return (generator()() & 1) != 0; }
}  // namespace detail

// The result lies in [min, max): 600 s and 601 s give at least 600 s and at most one nanosecond
// less than 601 s. The width is unsigned, so min must be below max.
Duration draw(Duration min, Duration max) {
    const unsigned __int128 lo = min.as_nanos();
    return Duration::from_nanos128(lo + uniform_below(max.as_nanos() - lo));
}

ActivationTarget target_of(const ActivitySchedule& schedule) {
    if (const auto* fixed = std::get_if<FixedInterval>(&schedule)) return Secs{fixed->duration};
    if (const auto* random = std::get_if<RandomInterval>(&schedule)) return Secs{draw(random->min, random->max)};
    return Date{std::get<Scheduled>(schedule).date};
}

std::string debug_text(const ActivitySchedule& schedule) {
    if (const auto* fixed = std::get_if<FixedInterval>(&schedule))
        return fmt::format("FixedInterval {{ duration: {} }}", fixed->duration);
    if (const auto* random = std::get_if<RandomInterval>(&schedule))
        return fmt::format("RandomInterval {{ min: {}, max: {} }}", random->min, random->max);
    return fmt::format("Scheduled {{ date: {} }}", to_string(std::get<Scheduled>(schedule).date));
}

std::string debug_text(const ActivationTarget& target) {
    if (const auto* secs = std::get_if<Secs>(&target)) return fmt::format("Secs({})", secs->duration);
    return fmt::format("Date({})", to_string(std::get<Date>(target).date));
}

std::string debug_text(const ActivityState& state) {
    using Kind = ActivityState::Kind;
    switch (state.kind()) {
        case Kind::Idle: return "Idle";
        case Kind::Running: return "Running";
        case Kind::Snoozed: return fmt::format("Snoozed({})", state.delay());
        // The held state is rendered by the same function, giving for example Disabled(Idle).
        case Kind::Disabled: return fmt::format("Disabled({})", debug_text(*state.held()));
        case Kind::Completed: return "Completed";
        case Kind::Gc: return "Gc";
    }
    return {};
}

std::string_view debug_text(ActivitySpecError) { return "IntervalRangeOverflow"; }

std::string_view debug_text(SchedulerError e) {
    return e == SchedulerError::ActivityAlreadyRegistered ? "ActivityAlreadyRegistered" : "ActorStopped";
}

std::string_view MetronaError::text() const {
    return case_ == Case::ActivitySpecError ? "An error with the validation of the ActivitySpec."
                                            : "An error happend in the scheulder.";
}

std::string MetronaError::debug_text() const {
    // The namespace must be named here, since inside the class the member debug_text hides the
    // free functions.
    if (case_ == Case::ActivitySpecError) return fmt::format("ActivitySpecError({})", metrona::debug_text(spec_));
    return fmt::format("ScheulerError({})", metrona::debug_text(scheduler_));
}

std::expected<void, ActivitySpecError> validate(const ActivitySchedule& schedule) {
    // Equal bounds are refused too, because [5 s, 5 s) holds no value to draw. Fixed intervals,
    // even of zero, and dates already past are accepted.
    if (const auto* random = std::get_if<RandomInterval>(&schedule); random && !(random->min < random->max))
        return std::unexpected(ActivitySpecError::IntervalRangeOverflow);
    return {};
}

}  // namespace metrona
