#pragma once
// Semantic versions (major.minor.patch, an optional pre-release after "-" and build data after
// "+") and their precedence: build data is ignored, a pre-release ranks below its release, and
// pre-release identifiers compare numerically when both are numbers, else as text.

#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform::update_client {

struct Version {
    unsigned long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers after "-"

    static std::expected<Version, std::string> parse(std::string_view text);
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return std::is_eq(*this <=> other); }
};

}  // namespace platform::update_client
