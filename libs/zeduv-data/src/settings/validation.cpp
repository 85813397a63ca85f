/*
 * Provides the basic checks that the settings' validators call, and the wording of their errors.
 * Each check returns at once when skipping or when the value is good; otherwise it records an
 * error under the value's full path and, if repairing, changes the value in place. The report
 * always comes before the repair, so the message shows the value as it was found.
 */
#include "zeduv_data/settings/validation.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace zeduv_data::settings {

std::string SettingsValidationError::text() const { return field + " " + message; }

std::string SettingsError::text() const {
    if (const auto* violation = std::get_if<SettingsValidationError>(&value)) return violation->text();
    return std::get<File>(value).message;
}

// With "scheduler" and "interval" in `path_`, the member "minutes" is reported as
// "scheduler.interval.minutes".
void Check::report(std::string_view member, std::string message) {
    std::string field;
    for (const auto& name : path_) {
        field += name;
        field += '.';
    }
    field += member;
    errors_.push_back({std::move(field), std::move(message)});
}

void Check::range(std::string_view member, std::uint32_t& value, std::uint32_t low, std::uint32_t high) {
    if (skipping() || (value >= low && value <= high)) return;
    report(member, fmt::format("must be between {} and {}, was {}", low, high, value));
    // The value is known to be out of range here, so one that is not below `low` must be above
    // `high`. For 1 to 100, 0 becomes 1 and 120 becomes 100.
    if (repair_) value = value >= low ? high : low;
}

void Check::finite_range(std::string_view member, double& value, double low, double high, double fallback) {
    if (skipping()) return;
    // Has to come before the comparisons: NaN fails both of them, and the clamp at the end would
    // turn it into `high`.
    if (!std::isfinite(value)) {
        report(member, fmt::format("must be a finite number, was {}", message_number(value)));
        if (repair_) value = fallback;
        return;
    }
    if (value >= low && value <= high) return;
    report(member, fmt::format("must be between {} and {}, was {}", message_number(low), message_number(high),
                               message_number(value)));
    if (repair_) value = value < low ? low : high;
}

// There is no upper bound; under repair, 0 or -5 with a minimum of 1 becomes 1.
void Check::at_least(std::string_view member, std::int32_t& value, std::int32_t minimum) {
    if (skipping() || value >= minimum) return;
    report(member, fmt::format("must be at least {}, was {}", minimum, value));
    if (repair_) value = minimum;
}

std::string message_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision is the shortest text that reads back to the value;
    // the longest (5e-324) needs well under 400 characters.
    char buffer[400];
    // `to_chars` writes no terminating null, so the string ends at the pointer it returns. 8.0
    // gives "8" and 0.7 gives "0.7".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}  // namespace zeduv_data::settings
