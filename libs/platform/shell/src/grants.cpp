/*
 * Decides whether a window may run a plugin command and whether a URL may be opened, giving
 * success or an error text, with URL patterns matched by wildcard.
 */
#include "platform/shell/grants.hpp"

#include <algorithm>

namespace platform::shell {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

std::expected<void, std::string> check_command(const Grants& grants, std::string_view window_label,
                                               std::string_view command) {
    // Only names that start with the prefix are checked; other commands pass here for every
    // window.
    if (!command.starts_with(kPluginPrefix)) return {};
    if (auto it = grants.commands.find(command); it != grants.commands.end()) {
        if (std::ranges::find(it->second, window_label) != it->second.end()) return {};
    }
    return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative wildcard match with backtracking to the last '*'.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the last '*' take one more character and retries: for a*c on abcc the first c
            // matches too early, so mark moves to 3 and the last c ends the match.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::expected<void, std::string> check_open_url(const Grants& grants, std::string_view url) {
    for (const auto& pattern : grants.open_url_allow) {
        if (glob_match(pattern, url)) return {};
    }
    return std::unexpected("Not allowed to open url " + std::string(url));
}

}  // namespace platform::shell
