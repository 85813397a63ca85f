#pragma once
// What a window's page keeps of itself while its view is released: a hidden window gives its page
// up after a while (made again on the next show), and the page hands its state (the settings
// window's section, collapsed groups and unsaved edits) to the core before that, to read it back
// when it starts again. Kept in memory for the life of the program, one text per window, filed
// under the window the call came from.

#include "ipc/command_table.hpp"

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>

namespace zeduv_lib::page_state {

// The most a page may keep; a page state is a few hundred bytes.
inline constexpr std::size_t kMaxStateBytes = 64 * 1024;

class PageStates {
public:
    // Replaces the window's state; an over-long state is refused and the kept one stays.
    std::expected<void, std::string> save(const std::string& label, std::string state);
    std::optional<std::string> load(const std::string& label) const;

private:
    std::map<std::string, std::string, std::less<>> states_;
};

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

}  // namespace zeduv_lib::page_state
