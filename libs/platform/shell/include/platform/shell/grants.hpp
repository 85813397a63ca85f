#pragma once
// Which window may call which plugin command. Plugin commands are named
// "plugin:<service>|<command>"; the program's own commands (no prefix) are open to every window.

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

struct Grants {
    // Command key ("plugin:window|close") → the exact window labels that may call it.
    std::map<std::string, std::vector<std::string>, std::less<>> commands;
    // Glob patterns ("https://*") that an address must match for the link opener.
    std::vector<std::string> open_url_allow;
};

// Decides one call: allowed, or refused with "Command <key> not allowed by ACL".
std::expected<void, std::string> check_command(const Grants& grants, std::string_view window_label,
                                               std::string_view command);

// Decides an address for the link opener: allowed, or refused with "Not allowed to open url <url>".
std::expected<void, std::string> check_open_url(const Grants& grants, std::string_view url);

// Every "plugin:" key the shell itself serves: what a window can be granted.
std::span<const std::string_view> builtin_commands();

// Whole-text glob match where '*' stands for any run of characters (also none).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace platform::shell
