#include "zeduv_data/data/stats/streak_criteria.hpp"

#include <array>
#include <cctype>

namespace zeduv_data::data::stats::aggregation {

namespace {
constexpr std::array<std::string_view, 7> kFullNames = {"monday", "tuesday", "wednesday", "thursday",
                                                        "friday", "saturday", "sunday"};
constexpr std::array<std::string_view, 7> kShortNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

bool equal_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    }
    return true;
}
}  // namespace

std::string_view weekday_short_name(Weekday day) { return kShortNames[static_cast<std::size_t>(day)]; }

std::optional<Weekday> parse_weekday(std::string_view text) {
    for (std::size_t i = 0; i < kFullNames.size(); ++i) {
        const auto full = kFullNames[i];
        if (equal_ignoring_case(text, full.substr(0, 3)) || equal_ignoring_case(text, full)) {
            return static_cast<Weekday>(i);
        }
    }
    return std::nullopt;
}

}  // namespace zeduv_data::data::stats::aggregation
