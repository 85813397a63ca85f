#pragma once
// Stands in for the shortcuts runner until it is built: offers no shortcut and runs none.

#include "shortcuts/shortcuts.hpp"

namespace zeduv_lib::shortcuts {

class StandInShortcutsRunner final : public ShortcutsRunner {
public:
    std::expected<std::vector<Shortcut>, std::string> list_available() override { return std::vector<Shortcut>{}; }
};

}  // namespace zeduv_lib::shortcuts
